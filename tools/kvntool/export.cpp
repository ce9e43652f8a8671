// kvntool export: a scene file written as glTF or GLB (gltf.cpp), or as OBJ or PLY through Assimp.
//
// For OBJ and PLY each drawable object becomes a mesh under a node placed at the object's pivot
// where it stands at frame 0 (so an import bakes it back to the same vertices); materials carry
// their colours, shininess, opacity and texture file name. OBJ is Y-up by convention, PLY is
// written as stored.
#include "kvntool.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_math.h"
#include "Korvane/kvn_textures.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An output kind, chosen by the extension of OUT. yUp decides whether Exporter::out turns engine
// vectors to Y-up.
struct Format {
    const char* extension;
    const char* id; // the library's exporter; null: written by WRITEGLTF
    bool yUp;
};

// Entries without an id go to WRITEGLTF. The yUp flags of the glTF entries are never read here,
// because only the library path builds an Exporter.
const Format FORMATS[] = {
    {".gltf", nullptr, true},
    {".glb", nullptr, true},
    {".obj", "obj", true},
    {".ply", "ply", false},
};

// Holds references to the scene and the format, so it must not outlive either. Here both live
// through the whole of KVNTOOL_EXPORT.
struct Exporter {
    const KVN_SCENE& s;
    const Format& format;

    aiVector3D out(const KVN_VECTOR& v) const {
        // Positions, pivots and normals all pass through here, so every vector in the written file
        // follows one axis convention.
        const KVN_VECTOR w = format.yUp ? ZUPTOYUP(v) : v;
        return {w.X, w.Y, w.Z};
    }
};

// The texture TEXTNAME of the texture folder FOLDER as a path from the folder of OUT, so the
// written file finds its images where they are.
std::string texturePath(const std::string& textname, const std::string& folder,
                        const std::string& out) {
    // Backslashes become slashes so that a stored name with either separator can be joined to
    // FOLDER on any platform.
    std::string name = textname;
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path file = fs::absolute(RESOLVEPATH((fs::path(folder) / name).string()));
    const fs::path from = fs::absolute(fs::path(out)).parent_path();
    // Both sides are made absolute and normalised first, so that lexically_relative compares paths
    // of the same form.
    return file.lexically_normal().lexically_relative(from.lexically_normal()).generic_string();
}

aiMaterial* exportMaterial(const KVN_MATERIAL& k, const std::string& texture) {
    // Allocated with new. The aiScene takes it into mMaterials and frees it when the unique_ptr
    // releases the scene.
    auto* m = new aiMaterial;
    const aiString name(k.NAME.str());
    m->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D diffuse(k.DIFFUSE.R, k.DIFFUSE.G, k.DIFFUSE.B);
    const aiColor3D ambient(k.AMBIENT.R, k.AMBIENT.G, k.AMBIENT.B);
    const aiColor3D specular(k.SPECULAR.R, k.SPECULAR.G, k.SPECULAR.B);
    // The diffuse colour is stored both as the classic diffuse and as the base colour, so readers
    // of either material model find it. Alpha stays 1, and transparency travels separately as
    // opacity.
    const aiColor4D base(k.DIFFUSE.R, k.DIFFUSE.G, k.DIFFUSE.B, 1.0f); // the writer adds opacity
    m->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    m->AddProperty(&base, 1, AI_MATKEY_BASE_COLOR);
    m->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    m->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    const float shine = float(k.SHINE);
    // For example, a TRANSPARENCY of 0.25 gives an opacity of 0.75.
    const float opacity = 1.0f - k.TRANSPARENCY;
    m->AddProperty(&shine, 1, AI_MATKEY_SHININESS);
    m->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    // The same relative path fills both the diffuse and the base-colour texture slots, for the
    // same two kinds of reader.
    if (!texture.empty()) {
        const aiString tex(texture);
        m->AddProperty(&tex, AI_MATKEY_TEXTURE_DIFFUSE(0));
        m->AddProperty(&tex, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
    }
    return m;
}

// The object's mesh, its vertices relative to PLACE.
aiMesh* exportMesh(const Exporter& ex, const KVN_OBJECT& o, const KVN_VECTOR& pivot) {
    // Every array is made with new[] because the aiMesh frees them with delete[] when the scene is
    // destroyed.
    auto* m = new aiMesh;
    m->mName = o.NAME.str();
    m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // The caller replaces this index with 0 when the scene has no materials of its own.
    m->mMaterialIndex = unsigned(o.MATERIAL);
    m->mNumVertices = unsigned(o.VERTICES);
    m->mVertices = new aiVector3D[o.VERTICES];
    for (int32_t i = 0; i < o.VERTICES; i++)
        m->mVertices[i] = ex.out(VECSUB(o.VERTEX[i], pivot));
    if (o.NORMALS) {
        m->mNormals = new aiVector3D[o.VERTICES];
        for (int32_t i = 0; i < o.VERTICES; i++)
            m->mNormals[i] = ex.out(o.VERTEXNORMAL[i]);
    }
    if (o.TEXTURE) {
        // The engine's v runs down the image; the formats' v runs up.
        m->mNumUVComponents[0] = 2;
        m->mTextureCoords[0] = new aiVector3D[o.VERTICES];
        for (int32_t i = 0; i < o.VERTICES; i++)
            m->mTextureCoords[0][i] = {o.TEXCOORD[i].U, 1.0f - o.TEXCOORD[i].V, 0.0f};
    }
    m->mNumFaces = unsigned(o.FACES);
    m->mFaces = new aiFace[o.FACES];
    // Every face is a triangle, matching mPrimitiveTypes.
    for (int32_t f = 0; f < o.FACES; f++) {
        aiFace& face = m->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices =
            new unsigned[3]{unsigned(o.FACE[f].A), unsigned(o.FACE[f].B), unsigned(o.FACE[f].C)};
    }
    return m;
}

aiNode* addNode(aiNode* parent, const std::string& name) {
    auto* n = new aiNode(name);
    n->mParent = parent;
    // aiNode has no append, so each call builds an array one entry longer, copies the old
    // children, adds N and deletes the old array. On the first call mChildren is null, and
    // delete[] on null does nothing.
    auto** children = new aiNode*[parent->mNumChildren + 1];
    for (unsigned i = 0; i < parent->mNumChildren; i++)
        children[i] = parent->mChildren[i];
    children[parent->mNumChildren++] = n;
    delete[] parent->mChildren;
    parent->mChildren = children;
    return n;
}

const Format* formatOf(const std::string& path) {
    // The extension is lowercased so that OUT.OBJ or out.Glb are recognised. A path without an
    // extension matches nothing and gives null.
    std::string e = fs::path(path).extension().string();
    for (char& c : e)
        c = char(tolower((unsigned char)c));
    for (const Format& f : FORMATS)
        if (e == f.extension) return &f;
    return nullptr;
}

} // namespace

int KVNTOOL_EXPORT(const CLI_TOOL& tool, char** args) {
    CLI_ARGS split;
    std::string why = CLI_SPLIT(args, {}, {"--textures"}, split);
    if (why.empty()) why = CLI_COUNT("IN.kvn OUT.(gltf|glb|obj|ply)", split.POSITIONAL);
    if (!why.empty()) return CLI_BADUSAGE(tool, why);
    // When --textures is given more than once, the last one counts.
    std::string folder = split.OPTIONS.empty() ? "" : split.OPTIONS.back().second;
    std::vector<const char*> argv;
    for (const std::string& p : split.POSITIONAL)
        argv.push_back(p.c_str());
    const Format* format = formatOf(argv[1]);
    if (!format)
        return CLI_BADUSAGE(tool, std::string(argv[1]) +
                                      ": the output must end in .gltf, .glb, .obj or .ply");
    // By default, textures are looked for in a folder named textures beside the input file.
    if (folder.empty()) folder = (fs::path(argv[0]).parent_path() / "textures").string();
    KVN_SCENE s{};
    if (!load(s, argv[0])) {
        fprintf(stderr, "kvntool export: cannot read %s\n", argv[0]);
        return 1;
    }
    // For glTF and GLB, WRITEGLTF does all the work and .glb selects the binary form. The scene is
    // freed before the outcome is reported.
    if (!format->id) {
        GltfWritten done;
        const std::string problem =
            WRITEGLTF(s, folder, argv[1], !strcmp(format->extension, ".glb"), done);
        KVN_FREE(s);
        if (!problem.empty()) {
            fprintf(stderr, "kvntool export: %s %s\n", argv[0], problem.c_str());
            return 1;
        }
        printf("%s: %d objects, %d materials, %d images, %d lights%s, %d animation channels\n",
               argv[1], done.objects, done.materials, done.images, done.lights,
               done.camera ? ", camera" : "", done.channels);
        if (done.missingImages)
            printf("dropped: %d textures that could not be read or turned into PNG\n",
                   done.missingImages);
        return 0;
    }
    const Exporter ex{s, *format};
    auto sc = std::make_unique<aiScene>();
    // A scene without a name gives its root node the name "scene".
    sc->mRootNode = new aiNode(s.NAME.LEN ? s.NAME.str() : "scene");
    // There is always at least one material, so every mesh's mMaterialIndex points at a real
    // entry. When the scene has none, a default KVN_MATERIAL stands in and every mesh is set to
    // index 0.
    sc->mNumMaterials = unsigned(std::max(s.MATERIALS, 1));
    sc->mMaterials = new aiMaterial*[sc->mNumMaterials];
    if (s.MATERIALS == 0) sc->mMaterials[0] = exportMaterial(KVN_MATERIAL{}, "");
    for (int32_t i = 0; i < s.MATERIALS; i++) {
        const KVN_MATERIAL& k = s.MATERIAL[i];
        // A texture is named only when the material is textured, has a texture name, and that name
        // differs from KVN_FRAMEBUFFER_TEXTNAME.
        const bool textured =
            k.TEXTURED && k.TEXTNAME.LEN && k.TEXTNAME.str() != KVN_FRAMEBUFFER_TEXTNAME;
        sc->mMaterials[i] =
            exportMaterial(k, textured ? texturePath(k.TEXTNAME.str(), folder, argv[1]) : "");
    }

    std::vector<aiMesh*> meshes;
    int skipped = 0;
    // Objects that KVN_OBJECTUSABLE rejects, or that have no faces, are counted and left out. The
    // count is reported after a successful write.
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        const KVN_OBJECT& o = s.OBJ[i];
        if (!KVN_OBJECTUSABLE(s, i) || o.FACES <= 0) {
            skipped++;
            continue;
        }
        // The node stands at POS plus the frame-0 offset, while mesh vertices are stored relative
        // to POS. Before axis conversion: with POS = (1, 0, 0) and an offset of (0, 2, 0), a
        // vertex at (1, 0, 3) is stored as (0, 0, 3) under a node at (1, 2, 0), ending at (1, 2,
        // 3). Without position keys the offset stays zero.
        KVN_VECTOR at{0, 0, 0};
        if (o.POSKEYS > 0) GETOBJECTPOS(at, s, i, 0.0f);
        aiNode* node = addNode(sc->mRootNode, o.NAME.str());
        const aiVector3D t = ex.out(VECADD(o.POS, at));
        node->mTransformation = aiMatrix4x4(1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1);
        node->mNumMeshes = 1;
        // The index the mesh will have in mMeshes, which is its place in meshes.
        node->mMeshes = new unsigned[1]{unsigned(meshes.size())};
        aiMesh* m = exportMesh(ex, o, o.POS);
        if (s.MATERIALS == 0) m->mMaterialIndex = 0;
        meshes.push_back(m);
    }
    // When nothing is drawable, the export fails before the writer is handed an empty scene. The
    // unique_ptr still frees what was built.
    if (meshes.empty()) {
        fprintf(stderr, "kvntool export: %s has no object to export\n", argv[0]);
        KVN_FREE(s);
        return 1;
    }
    sc->mNumMeshes = unsigned(meshes.size());
    // From here on, the scene's mesh array owns the meshes.
    sc->mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), sc->mMeshes);

    Assimp::Exporter writer;
    // Assimp chooses the writer by the format id, not by OUT's extension.
    const bool ok = writer.Export(sc.get(), format->id, argv[1]) == AI_SUCCESS;
    if (ok) {
        const std::string left =
            skipped ? ", " + std::to_string(skipped) + " objects without geometry left out" : "";
        printf("%s: %u objects, %u materials%s\n", argv[1], sc->mNumMeshes, sc->mNumMaterials,
               left.c_str());
    } else
        fprintf(stderr, "kvntool export: cannot write %s: %s\n", argv[1], writer.GetErrorString());
    // The scene's data is freed whether or not the write succeeded, once nothing reads it any
    // more.
    KVN_FREE(s);
    return ok ? 0 : 1;
}
