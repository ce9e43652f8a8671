// Live reload: the watched files of the show, what each is for, and loading one again with the
// last good version kept when the new one does not load.
#include "reload.h"

#include "driver.h"
#include "edit.h"
#include "show.h"
#include "timeline.h"

#include "Bass/bass.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/shaders.h"
#include "Korvane/txman.h"
#include "ife/ife_main.h"

#include <algorithm>

namespace {

struct Reload {
    std::string SHOWPATH;                // DEMO_RELOADSTART: resolved; "" for the built-in show
    std::vector<DemoReloadError> ERRORS; // set and cleared by each reload
    std::vector<uint8_t> MUSIC;          // the playing music's bytes; the stream reads them
} reload;

std::string shaderFile(int32_t program, int32_t part) {
    return DEMO_SHADERFILES[program][part];
}

void setError(const std::string& file, const std::string& why) {
    // A broken file's bytes may stand in the message; they are shown as '?'.
    std::string message = why + "; the last good version stays";
    for (char& c : message)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    SYS_DbgPrintf("[reload] %s\n", message.c_str());
    for (DemoReloadError& e : reload.ERRORS)
        if (e.FILE == file) {
            e.MESSAGE = message;
            return;
        }
    reload.ERRORS.push_back({file, message});
}

void clearError(const std::string& file) {
    std::erase_if(reload.ERRORS, [&](const DemoReloadError& e) { return e.FILE == file; });
}

// The scene NAME with its textures from FOLDER into OUT, or false with why (OUT then empty).
bool loadScene(KVN_SCENE& out, const std::string& name, const std::string& folder,
               std::string& why) {
    out = KVN_SCENE{};
    KVN_LOAD(out, name);
    const std::vector<std::string>& problems = KVN_LOADPROBLEMS();
    if (!problems.empty()) {
        why = problems[0];
        if (problems.size() > 1) why += " (and " + std::to_string(problems.size() - 1) + " more)";
        KVN_FREE(out);
        return false;
    }
    KVN_LOADTEXTURES(out, folder);
    return true;
}

void releaseScene(KVN_SCENE& scene) {
    KVN_RELEASETEXTURES(scene);
    KVN_FREE(scene);
}

// Seeks the playing music to the show's time and holds it while the preview is paused.
void placeMusic() {
    BASSSETMUSICPOSITION(BASS_ChannelSeconds2Bytes(BASSPLAYEDMUSIC, DEMO_EDITTIME() / 1000.0));
    if (DEMO_EDITSTATE.PAUSED) BASS_Pause();
}

// Plays the music NAME from memory in place of the current one; false with why when it cannot be
// read or played (the current one then plays on). Without sound nothing can be played, so
// nothing is checked.
bool loadMusic(const std::string& name, std::string& why) {
    std::vector<uint8_t> bytes;
    if (FILEREAD(name, bytes) != SYS_FILE_OK || bytes.empty()) {
        why = name + ": cannot be read";
        return false;
    }
    if (BASSNOSOUND) return true;
    BASSFREEMUSICLIST();
    if (BASSPLAYMUSIC(BASSADDMUSICFROMMEM(bytes.data(), uint32_t(bytes.size())))) {
        reload.MUSIC.swap(bytes); // the old stream is gone, so its bytes may go
        placeMusic();
        return true;
    }
    why = name + ": cannot be played as music";
    BASSFREEMUSICLIST();
    if (!reload.MUSIC.empty())
        BASSPLAYMUSIC(BASSADDMUSICFROMMEM(reload.MUSIC.data(), uint32_t(reload.MUSIC.size())));
    placeMusic();
    return false;
}

bool sameFile(const std::string& a, const std::string& b) {
    return RESOLVEPATH(a) == RESOLVEPATH(b);
}

// Returns how many files and folders are watched.
int32_t watchAll() {
    WATCHCLEAR();
    const DemoShow& show = DEMO_SHOW;
    std::vector<std::string> files;
    if (!reload.SHOWPATH.empty()) files.push_back(reload.SHOWPATH);
    for (const std::vector<DemoShowFile>* list : {&show.SCENES, &show.OVERLAYS})
        for (const DemoShowFile& f : *list)
            files.push_back(f.NAME);
    if (!show.MUSIC.NAME.empty()) files.push_back(show.MUSIC.NAME);
    for (int32_t program = 0; program < 2; program++)
        for (int32_t part = 0; part < 2; part++)
            files.push_back(shaderFile(program, part));
    int32_t watched = 0;
    for (const std::string& f : files)
        watched += WATCHPATH(f, false);
    for (const std::string& folder : {show.SCENETEXTURES.NAME, show.OVERLAYTEXTURES.NAME})
        watched += WATCHPATH(folder, true);
    return watched;
}

bool inFolder(const std::string& path, const std::string& folder) {
    const std::string f = RESOLVEPATH(folder) + "/";
    return path.compare(0, f.size(), f) == 0;
}

// Whether PATH is a file the show uses or may use (an image in a texture folder).
bool usedByShow(const std::string& path) {
    const DemoShow& show = DEMO_SHOW;
    const auto named = [&](const std::vector<DemoShowFile>& files) {
        return std::any_of(files.begin(), files.end(),
                           [&](const DemoShowFile& f) { return sameFile(f.NAME, path); });
    };
    bool shader = false;
    for (int32_t program = 0; program < 2; program++)
        for (int32_t part = 0; part < 2; part++)
            shader = shader || sameFile(shaderFile(program, part), path);
    return path == reload.SHOWPATH || named(show.SCENES) || named(show.OVERLAYS) || shader ||
           (!show.MUSIC.NAME.empty() && sameFile(show.MUSIC.NAME, path)) ||
           inFolder(path, show.SCENETEXTURES.NAME) || inFolder(path, show.OVERLAYTEXTURES.NAME);
}

bool loadOverlay(ife_interface& out, const std::string& name, const std::string& folder,
                 std::string& why) {
    return IFE_TRYLOAD(out, name, folder, why);
}

// Scenes and overlays: how one is loaded and released.
template <typename T> struct AssetKind {
    const char* WHAT;
    bool (*LOAD)(T&, const std::string& name, const std::string& folder, std::string& why);
    void (*RELEASE)(T&);
};
constexpr AssetKind<KVN_SCENE> SCENEKIND = {"scene", loadScene, releaseScene};
constexpr AssetKind<ife_interface> OVERLAYKIND = {"overlay", loadOverlay, IFE_FREE};

// The slots of one kind for a new version of the show: what it names as the old one did (with the
// same texture folder) is taken over, the rest loaded.
template <typename T> struct Rebuild {
    AssetKind<T> KIND;
    std::vector<T> SLOTS;
    std::vector<int32_t> FROM; // the old slot taken over; -1 loaded
    size_t LOADED = 0;         // slots looked at so far

    // New assets first, so that textures the old ones share are counted up, not loaded again.
    bool load(const std::vector<DemoShowFile>& files, const std::vector<DemoShowFile>& oldFiles,
              const std::string& folder, bool sameFolder, std::string& why) {
        SLOTS.resize(files.size());
        FROM.assign(files.size(), -1);
        for (size_t i = 0; i < files.size(); i++)
            for (size_t j = 0; j < oldFiles.size() && sameFolder; j++)
                if (sameFile(files[i].NAME, oldFiles[j].NAME)) FROM[i] = int32_t(j);
        for (; LOADED < files.size(); LOADED++) {
            std::string problem;
            if (FROM[LOADED] < 0 &&
                !KIND.LOAD(SLOTS[LOADED], files[LOADED].NAME, folder, problem)) {
                why = std::string(KIND.WHAT) + " " + files[LOADED].NAME + ": " + problem;
                return false;
            }
        }
        return true;
    }
    // Kept (OK): the old assets taken over, the others released, CURRENT replaced; else the new
    // loads released and CURRENT left as it was.
    void settle(bool ok, std::vector<T>& current) {
        std::vector<bool> kept(current.size());
        for (size_t i = 0; i < SLOTS.size(); i++) {
            if (FROM[i] >= 0) {
                kept[size_t(FROM[i])] = true;
                SLOTS[i] = current[size_t(FROM[i])];
            } else if (!ok && i < LOADED) {
                KIND.RELEASE(SLOTS[i]);
            }
        }
        if (!ok) return;
        for (size_t j = 0; j < current.size(); j++)
            if (!kept[j]) KIND.RELEASE(current[j]);
        current = std::move(SLOTS);
    }
};

// The show file again. Any new asset that does not load keeps the whole old show.
bool reloadShow(std::string& why) {
    DemoShow fresh;
    why = DEMO_READSHOW(reload.SHOWPATH, fresh);
    if (!why.empty()) return false;
    DemoShow& old = DEMO_SHOW;
    Rebuild<KVN_SCENE> scenes{SCENEKIND, {}, {}, 0};
    Rebuild<ife_interface> overlays{OVERLAYKIND, {}, {}, 0};
    std::string problem;
    bool ok =
        scenes.load(fresh.SCENES, old.SCENES, fresh.SCENETEXTURES.NAME,
                    sameFile(fresh.SCENETEXTURES.NAME, old.SCENETEXTURES.NAME), problem) &&
        overlays.load(fresh.OVERLAYS, old.OVERLAYS, fresh.OVERLAYTEXTURES.NAME,
                      sameFile(fresh.OVERLAYTEXTURES.NAME, old.OVERLAYTEXTURES.NAME), problem);
    if (ok && !sameFile(fresh.MUSIC.NAME, old.MUSIC.NAME)) {
        if (fresh.MUSIC.NAME.empty()) {
            BASSFREEMUSICLIST();
            BASS_StreamFree(BASSPLAYEDMUSIC);
            reload.MUSIC.clear();
        } else {
            ok = loadMusic(fresh.MUSIC.NAME, problem);
            problem = "music " + problem;
        }
    }
    scenes.settle(ok, DEMO_ASSETS.SCENES);
    overlays.settle(ok, DEMO_ASSETS.OVERLAYS);
    if (!ok) {
        why = fresh.PATH + ": " + problem;
        return false;
    }
    fresh.LOADING = old.LOADING; // the loading screen was shown once and is not loaded again
    old = std::move(fresh);
    // Errors of files the show no longer uses go with them.
    std::erase_if(reload.ERRORS, [](const DemoReloadError& e) { return !usedByShow(e.FILE); });
    watchAll();
    if (DEMO_EDITTIME() >= DEMO_SHOW.END) DEMO_EDITSEEK(DEMO_SHOW.END - 1);
    return true;
}

// The asset of FILES that is PATH loaded again into its slot of CURRENT; false (with why) when
// PATH is none of them (why empty) or does not load.
template <typename T>
bool reloadAsset(const AssetKind<T>& kind, const std::vector<DemoShowFile>& files,
                 std::vector<T>& current, const std::string& folder, const std::string& path,
                 bool& found, std::string& why) {
    for (size_t i = 0; i < files.size(); i++) {
        if (!sameFile(files[i].NAME, path)) continue;
        found = true;
        T fresh{};
        if (!kind.LOAD(fresh, files[i].NAME, folder, why)) {
            why = path + ": " + why;
            return false;
        }
        kind.RELEASE(current[i]);
        current[i] = fresh;
        return true;
    }
    return false;
}

bool reloadShader(int32_t program, std::string& why) {
    GLhandleARB& slot = program == 0 ? DEMO_ASSETS.SHADER_SATURATE : DEMO_ASSETS.SHADER_BLUR;
    const GLhandleARB fresh =
        LOADSHADERCHECKED(shaderFile(program, 0), shaderFile(program, 1), why);
    if (!fresh) return false;
    if (slot && glDeleteObjectARB) glDeleteObjectARB(slot);
    slot = fresh;
    return true;
}

// Loads PATH again as what the show uses it for; false with why when the last good version stays.
// used says whether the show uses it at all.
bool reloadAs(const std::string& path, bool& used, std::string& why) {
    const DemoShow& show = DEMO_SHOW;
    DemoAssets& a = DEMO_ASSETS;
    used = true;
    if (!reload.SHOWPATH.empty() && path == reload.SHOWPATH) return reloadShow(why);
    bool found = false;
    bool ok =
        reloadAsset(SCENEKIND, show.SCENES, a.SCENES, show.SCENETEXTURES.NAME, path, found, why);
    if (!found)
        ok = reloadAsset(OVERLAYKIND, show.OVERLAYS, a.OVERLAYS, show.OVERLAYTEXTURES.NAME, path,
                         found, why);
    if (found) return ok;
    if (!show.MUSIC.NAME.empty() && sameFile(show.MUSIC.NAME, path))
        return loadMusic(show.MUSIC.NAME, why);
    for (int32_t program = 0; program < 2; program++)
        for (int32_t part = 0; part < 2; part++)
            if (sameFile(shaderFile(program, part), path)) {
                const bool ok = reloadShader(program, why);
                if (!ok) why = path + ": " + why;
                return ok;
            }
    const int32_t textures = TXMAN_RELOAD(path);
    used = textures != 0;
    if (textures < 0) why = path + ": cannot be loaded as an image";
    return textures >= 0;
}

} // namespace

bool DEMO_RELOADSTART(const std::string& SHOWPATH) {
    reload.SHOWPATH = SHOWPATH.empty() ? "" : RESOLVEPATH(SHOWPATH);
    reload.ERRORS.clear();
    // The preview's clock as DEMO_EDITRUN starts it, so the music from memory goes on in place.
    DEMO_EDITSTATE.ANCHOR = DEMO.FROM;
    DEMO_EDITSTATE.ANCHORTIMER = 0;
    if (!DEMO_SHOW.MUSIC.NAME.empty() && !BASSNOSOUND) {
        std::string why;
        if (!loadMusic(DEMO_SHOW.MUSIC.NAME, why)) SYS_DbgPrintf("[reload] %s\n", why.c_str());
    }
    const int32_t watched = watchAll();
    SYS_DbgPrintf("[reload] watching %d files and folders of the show\n", watched);
    return SYS_WatchAdd != nullptr;
}

int32_t DEMO_RELOADCHANGES() {
    const std::vector<std::string> changed = WATCHCHANGES();
    for (const std::string& path : changed)
        DEMO_RELOADFILE(path);
    return int32_t(changed.size());
}

void DEMO_RELOADFILE(const std::string& PATH) {
    const int32_t start = SYS_TimerGet();
    bool used = false;
    std::string why;
    const bool ok = reloadAs(PATH, used, why);
    if (!used) return;
    if (!ok) {
        FILE* f = OPENFILE(PATH, "rb");
        if (f) fclose(f);
        return setError(PATH, f ? why : PATH + ": cannot be opened (removed?)");
    }
    clearError(PATH);
    SYS_DbgPrintf("[reload] %s: reloaded in %d ms\n", PATH.c_str(), SYS_TimerGet() - start);
}

const std::vector<DemoReloadError>& DEMO_RELOADERRORS() {
    return reload.ERRORS;
}

void DEMO_RELOADSTOP() {
    WATCHCLEAR();
    if (!reload.MUSIC.empty() && !BASSNOSOUND) {
        BASSFREEMUSICLIST();
        BASS_StreamFree(BASSPLAYEDMUSIC);
    }
    reload = Reload{};
}
