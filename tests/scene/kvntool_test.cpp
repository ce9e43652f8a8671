// kvntool end to end: the program run on scene files written by the engine.
#include "scene_fixture.h"
#include "support/test_support.h"

#include "kvntool_run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

// The top-level help must name all eight commands, and each command's own help must carry a usage
// line that begins with that command's name.
TEST(Kvntool, HelpOnTheToolAndEachCommand) {
    ToolRun r = kvntool("--help");
    EXPECT_EQ(0, r.status);
    for (const char* c : {"info", "check", "dump", "cfg", "apply", "resave", "import", "export"}) {
        EXPECT_NE(std::string::npos, r.out.find(c)) << r.out;
        ToolRun h = kvntool(std::string(c) + " --help");
        EXPECT_EQ(0, h.status) << c;
        EXPECT_NE(std::string::npos, h.out.find(std::string("usage: kvntool ") + c)) << h.out;
    }
    // Exit status 2 marks a usage error: no command at all, an unknown command, or check given
    // without its file.
    EXPECT_EQ(2, kvntool("").status);
    EXPECT_EQ(2, kvntool("frobnicate x").status);
    EXPECT_EQ(2, kvntool("check").status);
}

TEST(Kvntool, InfoCheckResaveDumpCfgApply) {
    const std::string dir = TEMPDIR();
    const std::string file = dir + "/full.kvn";
    // The full scene is saved by the engine and written to disk, so every command below reads a
    // file produced by the same saver.
    ASSERT_TRUE(WRITEFILE(file, SAVEANDFREE(FULLSCENE())));

    ToolRun info = kvntool("info " + file);
    EXPECT_EQ(0, info.status) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("scene NUMOFCHUNKS")) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("object VERTEX")) << info.out;
    // For the full scene, info prints the chunk names and the totals: 3 materials, 3 objects and 5
    // triangles.
    EXPECT_NE(std::string::npos, info.out.find("materials 3, objects 3, triangles 5")) << info.out;

    ToolRun check = kvntool("check " + file);
    EXPECT_EQ(0, check.status) << check.out;
    EXPECT_NE(std::string::npos, check.out.find("well-formed")) << check.out;

    // Load and save again: the same bytes.
    ToolRun resave = kvntool("resave " + file + " " + dir + "/again.kvn");
    EXPECT_EQ(0, resave.status) << resave.out;
    // A resave must reproduce the input byte for byte, so any field that the load or the save
    // drops or reorders shows up here.
    EXPECT_EQ(READFILE(file), READFILE(dir + "/again.kvn"));

    // From the one prefix "geo", dump writes geov for vertices and geof for faces; each starts
    // with the object name and a blank line, with CRLF line ends.
    ToolRun dump = kvntool("dump " + file + " " + dir + "/geo");
    EXPECT_EQ(0, dump.status) << dump.out;
    // The first vertex of obj0 is printed with four decimals at the origin, and its first triangle
    // uses corners 0 1 2.
    EXPECT_EQ(0u, READFILE(dir + "/geov").find("obj0\r\n \r\n0 0.0000 0.0000 0.0000\r\n"));
    EXPECT_EQ(0u, READFILE(dir + "/geof").find("obj0\r\n \r\n0 0 1 2\r\n"));

    ToolRun cfg = kvntool("cfg " + file + " " + dir + "/full.cfg");
    EXPECT_EQ(0, cfg.status) << cfg.out;
    EXPECT_NE(std::string::npos, READFILE(dir + "/full.cfg").find("camerafov=0.7854"));

    ASSERT_TRUE(WRITEFILE(dir + "/edit.cfg", "camerafov=1.5\nmaterial(mat1).utile=9\n"));
    ToolRun apply = kvntool("apply " + file + " " + dir + "/edit.cfg " + dir + "/edited.kvn");
    EXPECT_EQ(0, apply.status) << apply.out;
    KVN_SCENE s{};
    FREEATEND freeS{s};
    KVN_LOAD(s, dir + "/edited.kvn");
    // Exact float comparison holds here because 1.5 and 9 are both exactly representable.
    EXPECT_EQ(1.5f, s.CAMFOV);
    EXPECT_EQ(9.0f, s.MATERIAL[1].UTILE);
    EXPECT_EQ(2.0f, s.MATERIAL[0].UTILE);
}

TEST(Kvntool, CheckFlagsAFaceListStoredAsSingleBytes) {
    // Twelve single bytes are one triangle's worth, but not of the face list's element type.
    const std::string dir = TEMPDIR();
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEANDFREE(SMALLSCENE()));
    // The element count of 12 and the 12-byte payload agree with each other, so only the element
    // type is wrong; check must exit with status 1 and must not say well-formed.
    c[size_t(FINDCHUNK(c, 52))] = PLAINCHUNK(1, 52, 12, 0, I32(0) + I32(1) + I32(2));
    ASSERT_TRUE(WRITEFILE(dir + "/bytes.kvn", ENCODECHUNKS(c)));
    ToolRun r = kvntool("check " + dir + "/bytes.kvn");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("element type 1 where the face list takes type 9"))
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("well-formed")) << r.out;
}

TEST(Kvntool, CheckRefusesAGigabyteFaceListInLittleMemory) {
    // A one-triangle scene whose face list claims 89,478,485 triangles of zeros in a few dozen
    // kilobytes.
    const std::string dir = TEMPDIR();
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEANDFREE(SMALLSCENE()));
    const std::string zeros = ZEROFRAME(1073741820);
    // ZEROFRAME's 1073741820 bytes are 89478485 twelve-byte triangles; the count and size agree
    // with each other but not with the object's triangle count of 1.
    c[size_t(FINDCHUNK(c, 52))] =
        TCHUNK{9, 52, 89478485, 1073741820, int32_t(zeros.size()), 0, zeros};
    ASSERT_TRUE(WRITEFILE(dir + "/bomb.kvn", ENCODECHUNKS(c)));
    // A file under 64000 bytes pairs a small input with a gigabyte claim, so the memory limit
    // below tests the claim and not the file size.
    EXPECT_LT(READFILE(dir + "/bomb.kvn").size(), 64000u);
    ToolRun r = kvntool("check " + dir + "/bomb.kvn");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("face list has 89478485 entries for a count of 1; chunk skipped"))
        << r.out;
    // The largest process this test waited for: unpacking the claim would take a gigabyte.
    struct rusage u;
    // RUSAGE_CHILDREN gives the largest peak resident size among the waited-for children, in
    // kilobytes on Linux; staying under 256 MiB shows that check skipped the chunk without
    // unpacking it.
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &u));
    EXPECT_LT(u.ru_maxrss, 256 * 1024) << "KiB";
}

TEST(Kvntool, CheckReportsEveryProblem) {
    const std::string dir = TEMPDIR();
    std::vector<TCHUNK> c = PARSECHUNKS(SAVEANDFREE(SMALLSCENE()));
    c[size_t(FINDCHUNK(c, 87))].PAYLOAD = I32(3);                   // wrong NUMOFCHUNKS
    // The payload is left unpacked while the chunk is marked as packed, so chunk 52 cannot be read
    // and the object ends up without a face list.
    c[size_t(FINDCHUNK(c, 52))].PAYLOAD = I32(0) + I32(1) + I32(7); // packed flag stays: damage
    c[size_t(FINDCHUNK(c, 52))].PACKED = 12;
    // Four trailing bytes with no chunk marker make the fourth problem.
    std::string bytes = ENCODECHUNKS(c) + "xyzw";
    ASSERT_TRUE(WRITEFILE(dir + "/bad.kvn", bytes));
    ToolRun r = kvntool("check " + dir + "/bad.kvn");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("chunk 52 at byte")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("object 0 (tri): no face list chunk")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("4 bytes without a chunk marker skipped")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("NUMOFCHUNKS says 3 but the file holds")) << r.out;
    // Four problems are expected: chunk 52, the missing face list, the stray bytes and the chunk
    // count, so check goes on past the first problem.
    EXPECT_NE(std::string::npos, r.out.find("4 problem(s)")) << r.out;

    // A file that is not there gives status 1, not the usage status 2.
    ToolRun missing = kvntool("check " + dir + "/none.kvn");
    EXPECT_EQ(1, missing.status);
    ToolRun resave = kvntool("resave " + dir + "/none.kvn " + dir + "/out.kvn");
    EXPECT_EQ(1, resave.status);
    EXPECT_NE(std::string::npos, resave.out.find("not found")) << resave.out;
}
