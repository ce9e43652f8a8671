// Init/exit registry, log routines and string conversion.
#include "Modules/base_local.h"
#include "support/test_support.h"

#include "Modules/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each procedure appends its tag here, so a test can read the order they ran in; clear it before
// running.
std::vector<std::string> calls;

void procA() {
    calls.push_back("A");
}
void procB() {
    calls.push_back("B");
}
void proc1() {
    calls.push_back("1");
}
void proc2() {
    calls.push_back("2");
}
void proc4() {
    calls.push_back("4");
}

// Builds the name from CHARS and LEN, so the result has exactly the stored length.
std::string nameAt(const SYS_TEXITLISTENTRY* list, int level) {
    return std::string(list[level].NAME.CHARS, list[level].NAME.LEN);
}

// A death test's child appends its log to this file, for the parent to read.
std::string childLogPath() {
    // Built once, on the first call, from TEMPDIR().
    static std::string path = TEMPDIR() + "/child.log";
    return path;
}

// Opens and closes the file for each piece of text, so every write is on disk before SYS_SYSEXIT
// ends the child.
void logToChildFile() {
    SYS_DbgSetSink(
        [](const char* text, void*) {
            if (FILE* f = fopen(childLogPath().c_str(), "a")) {
                fputs(text, f);
                fclose(f);
            }
        },
        nullptr);
}

// The registry tests run the init procedures for real; the bindings' own ones (window manager,
// GL) would open the display, which a forked death-test child must not share, so they go.
class Registry : public testing::Test {
  protected:
    // Each test starts from KVN_TEST_START, drops the display-opening init procedures and deletes
    // any child log left by an earlier test.
    void SetUp() override {
        KVN_TEST_START();
        for (const char* name :
             {"Window manager ...", "GL unit ...", "GLU unit ...", "Texture loader ..."})
            SYS_REMOVEINITPROC(name);
        std::remove(childLogPath().c_str());
    }
};

} // namespace

TEST_F(Registry, SameLevelKeepsTheLastRegistrationOnly) {
    LogCapture log;
    // Both go to level 20: the second replaces the first in that slot, so only B runs.
    SYS_REGISTERINITPROC("Proc A", 20, procA);
    SYS_REGISTERINITPROC("Proc B", 20, procB);
    EXPECT_EQ(nameAt(SYS_INITLIST(), 20), "Proc B");
    calls.clear();
    SYS_SYSINIT();
    EXPECT_FALSE(log.contains("[init] call : Proc A"));
    EXPECT_TRUE(log.contains("[init] -------------------------\n[init] call : Proc B\n"));
    EXPECT_EQ(calls, std::vector<std::string>{"B"});
    // Clears level 20 so later tests in the process don't run procB.
    SYS_REMOVEINITPROC("Proc B");
}

TEST_F(Registry, InitRunsUpwardAndExitRunsDownwardWhateverTheRegistrationOrder) {
    KVN_TEST_START();
    // Registered out of level order; init runs them by rising level (11, 12, 14) and exit by
    // falling level (14, 12, 11).
    SYS_REGISTERINITPROC("four", 14, proc4);
    SYS_REGISTERINITPROC("one", 11, proc1);
    SYS_REGISTERINITPROC("two", 12, proc2);
    SYS_REGISTEREXITPROC("exit four", 14, proc4);
    SYS_REGISTEREXITPROC("exit one", 11, proc1);
    SYS_REGISTEREXITPROC("exit two", 12, proc2);
    LogCapture log;
    calls.clear();
    SYS_SYSINIT();
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "2", "4"}));
    // rfind at position 0 checks that the log starts with the heading; the last 15 bytes are
    // exactly "[init] --- end\n".
    EXPECT_EQ(log.text().rfind("[init] --- subsystems\n", 0), 0u);
    EXPECT_EQ(log.text().substr(log.text().size() - 15), "[init] --- end\n");
    // SYS_SYSEXIT ends the process, so it runs in a death-test child whose log reaches the parent
    // only through the child file.
    EXPECT_EXIT(
        {
            logToChildFile();
            SYS_SYSEXIT(0);
        },
        testing::ExitedWithCode(0), "");
    std::string exitLog = READFILE(childLogPath());
    EXPECT_EQ(
        exitLog.rfind("[exit] --- subsystems\n[exit] call : exit four\n[exit] call : exit two\n"
                      "[exit] call : exit one\n",
                      0),
        0u)
        << exitLog;
    // Releasing the base library comes last, after every registered exit procedure.
    const std::string tail = "[exit] call : Release base lib ...\n[exit]\n";
    ASSERT_GE(exitLog.size(), tail.size());
    EXPECT_EQ(exitLog.substr(exitLog.size() - tail.size()), tail);
    // Removal is by name; this clears all six slots so later tests don't run them.
    for (const char* n : {"four", "one", "two"})
        SYS_REMOVEINITPROC(n);
    for (const char* n : {"exit four", "exit one", "exit two"})
        SYS_REMOVEEXITPROC(n);
}

TEST_F(Registry, NamesAreCutTo32BytesAndRemovalFindsTheFirstSlotEvenWhenRemoved) {
    KVN_TEST_START();
    // 40 bytes starting "abcde"; the table stores only the first 32.
    std::string longName(40, 'x');
    longName.replace(0, 5, "abcde");
    SYS_REGISTERINITPROC(longName, 25, procA);
    EXPECT_EQ(nameAt(SYS_INITLIST(), 25), longName.substr(0, 32));
    {
        LogCapture log;
        SYS_SYSINIT();
        EXPECT_TRUE(log.contains("[init] call : " + longName.substr(0, 32) + "\n"));
    }
    SYS_REMOVEINITPROC(longName); // the full 40 bytes match after the cut
    EXPECT_EQ(SYS_INITLIST()[25].VALID, 0);

    // A removed slot still matches by name, so a second removal stops there and leaves a later
    // slot of the same name alone.
    SYS_REGISTERINITPROC(longName, 26, procB);
    // The cleared slot at 25 still matches first, so level 26 stays valid.
    SYS_REMOVEINITPROC(longName);
    EXPECT_EQ(SYS_INITLIST()[26].VALID, 1);
    // An unknown name matches no slot, so the table is unchanged.
    SYS_REMOVEINITPROC("no such name"); // nothing happens
    EXPECT_EQ(SYS_INITLIST()[26].VALID, 1);
    // Leave no valid slot behind for later tests in this process.
    SYS_REGISTERINITPROC("tmp26", 26, procB);
    SYS_REMOVEINITPROC("tmp26");
}

TEST_F(Registry, LevelOutsideTheTableIsRefusedWithALogLine) {
    LogCapture log;
    // The table holds levels 0 to 31; 32 and -1 are refused with a log line instead of being
    // stored.
    SYS_REGISTEREXITPROC("bad level", 32, procA);
    SYS_REGISTEREXITPROC("negative level", -1, procA);
    EXPECT_TRUE(log.contains("level 32 of bad level is outside 0..31"));
    EXPECT_TRUE(log.contains("level -1 of negative level is outside 0..31"));
}

TEST_F(Registry, ExitFromAnInitProcedureRunsEveryExitProcedure) {
    KVN_TEST_START();
    // The expected stderr text comes from the level-10 exit procedure, so exit procedures run even
    // when SYS_SYSEXIT is called from inside SYS_SYSINIT.
    EXPECT_EXIT(
        {
            logToChildFile();
            SYS_REGISTERINITPROC("quitter", 9, [] { SYS_SYSEXIT(0); });
            SYS_REGISTERINITPROC("never", 10, procA);
            SYS_REGISTEREXITPROC("exit never", 10, [] { fputs("exit never ran\n", stderr); });
            SYS_SYSINIT();
        },
        testing::ExitedWithCode(0), "exit never ran");
    std::string exitLog = READFILE(childLogPath());
    EXPECT_NE(exitLog.find("[init] call : quitter\n[exit] --- subsystems\n"), std::string::npos)
        << exitLog;
    // Init stops at the exiting procedure, so the level-10 init procedure never runs.
    EXPECT_EQ(exitLog.find("[init] call : never"), std::string::npos);
    EXPECT_NE(exitLog.find("[exit] call : exit never\n"), std::string::npos);
}

TEST(Log, LineBreakIsAppendedWithinTheLimit) {
    struct Case {
        std::string in;
        std::string logged;
    };
    // 255 bytes is the limit: a full line is logged without its break, while 254 bytes still gets
    // one.
    std::string max(255, 'a');
    const Case cases[] = {
        {"", "\n"},
        {"text", "text\n"},
        {max, max}, // no room left for the line break
        {std::string(254, 'b'), std::string(254, 'b') + "\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        LOG(c.in);
        EXPECT_EQ(log.text(), c.logged) << "input of " << c.in.size() << " bytes";
    }
    LogCapture log;
    // LOGPART adds no break, so two parts join on one line.
    LOGPART("no break");
    LOGPART(" here");
    EXPECT_EQ(log.text(), "no break here");
}

TEST(PasStr, BufferGrowsOnlyForLongerStrings) {
    KVN_TEST_START();
    int64_t before = 0;
    SYS_MemCount("PasStr", &before);
    // The PasStr buffer lives for the whole process, so earlier calls may already have grown it
    // past this test's sizes.
    if (before > 205) GTEST_SKIP() << "needs a fresh process (CTest runs each test alone)";
    const char* empty = PASSTR("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    int64_t bytes = 0;
    const char* p200 = PASSTR(std::string(200, 'x'));
    ASSERT_EQ(SYS_MemCount("PasStr", &bytes), 1);
    // 200 characters take a 205-byte block, 5 bytes over the string length.
    EXPECT_EQ(bytes, 205);
    EXPECT_EQ(strlen(p200), 200u);
    const char* p5 = PASSTR("hello");
    // A shorter string reuses the same block, so the pointer returned earlier now reads the new
    // text.
    EXPECT_EQ(p5, p200); // reused
    EXPECT_STREQ(p5, "hello");
    SYS_MemCount("PasStr", &bytes);
    EXPECT_EQ(bytes, 205);
    // 220 bytes don't fit, so a 225-byte block replaces the old one and the count stays at one
    // block.
    PASSTR(std::string(220, 'y'));
    EXPECT_EQ(SYS_MemCount("PasStr", &bytes), 1); // the old block went back
    EXPECT_EQ(bytes, 225);
}

TEST(ShortString, LongTextIsCutTo255Bytes) {
    // Text longer than 255 bytes is cut; the rest is dropped.
    ShortString s(std::string(300, 'z'));
    EXPECT_EQ(s.LEN, 255);
    EXPECT_EQ(s.str(), std::string(255, 'z'));
}

TEST(ParseInt32, StrictDecimalWithin32Bits) {
    struct Case {
        const char* in;
        bool ok;
        int32_t value;
    };
    // Only an optional sign followed by digits is accepted: no spaces, decimal points or hex, and
    // anything outside the int32 range fails.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+17", true, 17},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12.5", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // 12345 marks v as untouched, because a failed parse must leave it unchanged.
        int32_t v = 12345;
        EXPECT_EQ(PARSEINT32(c.in, v), c.ok) << '"' << c.in << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345) << '"' << c.in << '"';
    }
}
