// The show file reader: a table of bad show files with their one-line messages, and what a good
// file with a tempo, gaps and default offsets plans.
#include "support/test_support.h"

#include "demo/show.h"
#include "demo/timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small sound show that each bad case changes in one place.
const std::string HEAD = "end = 10000\n";
const std::string WINDOW =
    "[[window]]\nstart = 0\noverlays = [{ file = \"a.ife\", divisor = 1 }]\n";

// This wording follows "file:line:column: " whenever a byte outside ASCII stands where the parser
// expects something other than a string or comment. Each such case puts its own position in front
// of it.
const std::string OUTSIDE =
    "a character outside ASCII, which only a string or a comment may hold here";

// Parses text as though it came from a file named s.toml, into a show that is then thrown away.
// The result is the parser's message, which is empty when the text is accepted; the good-file
// tests compare against that empty string.
std::string parse(const std::string& text) {
    DemoShow show;
    return DEMO_PARSESHOW(text, "s.toml", show);
}

} // namespace

// Positions are the 1-based line and column of the offending key or value. In the tempo = 0 case
// the value follows the 8 characters "tempo = ", which gives 1:9. An unnamed window is called
// "window 1" after its place in the file. A case with an empty message pins only the line and
// leaves the wording to the parser.
TEST(DemoShowFile, BadFilesGiveOneLineWithTheirPosition) {
    const struct {
        std::string text, message;
    } cases[] = {
        {HEAD + WINDOW + "[[window]\n", ""},
        {HEAD + "musik = \"x\"\n" + WINDOW, "s.toml:2:1: unknown key \"musik\""},
        {HEAD +
             "[[window]]\nstart = 0\nscene = \"a.kvn\"\ndivisor = 2\npost = \"plain\"\nbluur = 1\n",
         "s.toml:7:1: unknown key \"bluur\" in window \"window 1\""},
        {HEAD + WINDOW + "[[window]]\nname = \"late\"\nstart = 0\n",
         "s.toml:7:9: window \"late\" starts at 0, before window \"window 1\" (windows go in time "
         "order)"},
        {HEAD + "[[window]]\nstart = 0\nend = 6000\n[[window]]\nname = \"b\"\nstart = 5000\n",
         "s.toml:7:9: window \"b\" starts at 5000, before window \"window 1\" ends (windows "
         "overlap)"},
        {HEAD + "[[window]]\nstart = 0\noverlays = [{ file = \"a.ife\", divisor = 0 }]\n",
         "s.toml:4:41: divisor of window \"window 1\" must be greater than 0"},
        {HEAD + "[[window]]\nstart = 0\nscene = \"a.kvn\"\ndivisor = -3\npost = \"plain\"\n",
         "s.toml:5:11: divisor of window \"window 1\" must be greater than 0"},
        {HEAD + "[[window]]\nstart = 10000\n",
         "s.toml:3:9: window \"window 1\" starts at 10000, past the end of the show (10000)"},
        {HEAD + "[[window]]\nstart = 0\nend = 12000\n",
         "s.toml:4:7: window \"window 1\" ends at 12000, past the end of the show (10000)"},
        {"tempo = 0\n" + HEAD + WINDOW, "s.toml:1:9: tempo must be greater than 0"},
        {HEAD + "[[window]]\nstart = \"1:0\"\n",
         "s.toml:3:9: start of window \"window 1\" \"1:0\" in bars and beats needs a tempo"},
        {"tempo = 120\n" + HEAD + "[[window]]\nstart = \"1:4\"\n",
         "s.toml:4:9: start of window \"window 1\" \"1:4\" is not \"bar:beat\" (beat below 4)"},
        {HEAD + "[[window]]\nstart = 0\nscene = \"a.kvn\"\ndivisor = 2\n",
         "s.toml:2:1: window \"window 1\" has a scene but no post"},
        {HEAD + "[[window]]\nstart = 0\nscene = \"a.kvn\"\ndivisor = 2\npost = \"sepia\"\n",
         "s.toml:6:8: post of window \"window 1\" must be \"blur\", \"tinted\" or \"plain\""},
        {HEAD + "[[window]]\nstart = 0\nscene = \"a.kvn\"\ndivisor = 2\npost = \"plain\"\n"
                "blur = 0.1\n",
         "s.toml:7:8: blur of window \"window 1\" goes with post = \"blur\""},
        {HEAD + "[[window]]\nstart = 0\npost = \"plain\"\n",
         "s.toml:4:8: post of window \"window 1\" needs a scene"},
        {HEAD + "[[window]]\nstart = 1.5\n",
         "s.toml:3:9: start of window \"window 1\" must be whole milliseconds or \"bar:beat\""},
        {HEAD, "s.toml:1:1: the show has no [[window]]"},
        {WINDOW, "s.toml:1:1: the show needs an end (end = milliseconds)"},
        {HEAD + "[[window]]\nstart = 0\noverlays = [{ divisor = 1 }]\n",
         "s.toml:4:13: an overlay of window \"window 1\" needs a file"},
        {HEAD + "music = 3\n" + WINDOW, "s.toml:2:9: music must be a string"},
        // Outside ASCII where the parser looks for white space (it would read past a table).
        {"\xC7\xA5&", "s.toml:1:1: " + OUTSIDE},
        {HEAD + "music = \"x\" \xC3\xA9\n" + WINDOW, "s.toml:2:13: " + OUTSIDE},
        {HEAD + "music = \"\"\"a\\\n  \xC3\xA9\"\"\"\n" + WINDOW, "s.toml:3:3: " + OUTSIDE},
        {HEAD + "music = \"\"\"a\\\xC3\xA9\"\"\"\n" + WINDOW, "s.toml:2:14: " + OUTSIDE},
        // A value that starts bare is looked through, quotes and all, up to its end.
        {HEAD + "music = 0'\xC3\xA9'\n" + WINDOW, "s.toml:2:11: " + OUTSIDE},
        {HEAD + "scenes = [0['x\xC6\x91' 'a.kvn']\n" + WINDOW, "s.toml:2:15: " + OUTSIDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = parse(c.text);
        // Every message, including one whose wording is the parser's own, must be a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        if (c.message.empty())
            EXPECT_EQ(error.rfind("s.toml:5:", 0), 0u) << error; // the parser's own wording
        else
            EXPECT_EQ(error, c.message);
    }
}

TEST(DemoShowFile, AFileTheShowNamesMustExist) {
    KVN_TEST_START();
    const std::string dir = TEMPDIR();
    // An empty file is enough for the first show to be accepted.
    WRITEFILE(dir + "/a.ife", "");
    const std::string show = dir + "/s.toml";
    const std::string windows =
        "[[window]]\nstart = 0\noverlays = [{ file = \"" + dir + "/a.ife\", divisor = 1 }]\n";
    DemoShow s;
    WRITEFILE(show, HEAD + "scene_textures = \"" + dir + "\"\noverlay_textures = \"" + dir +
                        "\"\n" + windows);
    EXPECT_EQ(DEMO_READSHOW(show, s), "");
    WRITEFILE(show, HEAD + "scene_textures = \"" + dir + "\"\noverlay_textures = \"" + dir +
                        "\"\n" + "music = \"" + dir + "/gone.ogg\"\n" + windows);
    EXPECT_EQ(DEMO_READSHOW(show, s), show + ":4:9: \"" + dir + "/gone.ogg\" not found");
    WRITEFILE(show, HEAD + "scene_textures = \"" + dir + "/none\"\n" + windows);
    EXPECT_EQ(DEMO_READSHOW(show, s),
              show + ":2:18: texture folder \"" + dir + "/none\" not found");
    EXPECT_EQ(DEMO_READSHOW(dir + "/missing.toml", s), dir + "/missing.toml: cannot be read");
}

// Tempo 120 gives 500 ms a beat, and with four beats a bar, 2000 ms a bar. So end "20:0" is 40000,
// the first window ends at "2:0" = 4000, and the second starts at "4:2" = 8000 + 1000 = 9000,
// which leaves a gap from 4000 to 9000.
TEST(DemoShowFile, TempoGapsAndDefaults) {
    DemoShow show;
    ASSERT_EQ(DEMO_PARSESHOW("tempo = 120\nend = \"20:0\"\nscenes = ['b.kvn']\n"
                             "[[window]]\nname = \"in\"\nstart = 0\nend = \"2:0\"\n"
                             "overlays = [{ file = \"o.ife\", divisor = 10 }]\n"
                             "[[window]]\nstart = \"4:2\"\nscene = 'a.kvn'\ndivisor = 4\n"
                             "post = \"blur\"\nblur = 0.01\n"
                             "overlays = [{ file = \"o.ife\", offset = \"5:0\", divisor = 2 }]\n",
                             "t.toml", show),
              "");
    EXPECT_EQ(show.END, 40000);
    ASSERT_EQ(show.WINDOWS.size(), 2u);
    EXPECT_EQ(show.WINDOWS[0].END, 4000);
    EXPECT_EQ(show.WINDOWS[1].START, 9000);
    EXPECT_EQ(show.WINDOWS[1].END, 40000) << "the last window lasts to the end";
    // A scene a window names after the listed ones is loaded after them.
    ASSERT_EQ(show.SCENES.size(), 2u);
    EXPECT_EQ(show.SCENES[1].NAME, "a.kvn");
    // Converting 9000 back to bars and beats gives the text the window was written with.
    EXPECT_EQ(DEMO_BARBEAT(show, 9000), "4:2");

    EXPECT_EQ(DEMO_PLAN(show, 3999).WINDOW, 0);
    EXPECT_EQ(DEMO_PLAN(show, 4000).WINDOW, -1) << "nothing in the gap";
    // This is half-way through the second window, which runs from 9000 to 40000: t = 24500. With
    // divisor 4 its frame is (24500 - 9000) / 4 = 3875. The overlay has offset "5:0" = 10000 and
    // divisor 2, so it is at (24500 - 10000) / 2 = 7250.
    const DemoPlan p = DEMO_PLAN(show, 9000 + 31000 / 2);
    EXPECT_EQ(p.WINDOW, 1);
    EXPECT_EQ(p.SCENE, 1);
    EXPECT_EQ(p.FRAME, float(15500 / 4.0)) << "the offset defaults to the window's start";
    EXPECT_FLOAT_EQ(p.BLUR, 0.005f) << "half-way down the ramp";
    ASSERT_EQ(p.OVERLAYS.size(), 1u);
    EXPECT_EQ(p.OVERLAYS[0].TIME, float((24500 - 10000) / 2.0));
    // The show's end lies outside every window, because a window's end is exclusive, just as 4000
    // was for the first window.
    EXPECT_EQ(DEMO_PLAN(show, 40000).WINDOW, -1);
}

// The text starts with a byte-order mark and a comment holding bytes outside ASCII. music is a
// multi-line basic string closed by four quotes; the first of them belongs to the string, hence
// the trailing quote in its name. loading and one overlay use single-quoted literal strings, and
// the overlay list runs over two lines with no spaces around = or the commas.
TEST(DemoShowFile, CharactersOutsideAsciiInStringsAndCommentsAreRead) {
    const std::string text = "\xEF\xBB\xBF# Caf\xC3\xA9 \xE3\x80\x80\n" + HEAD +
                             "music = \"\"\"\xC3\xA9\"\"\"\"\n"
                             "loading = '\xC3\xA1.ife'\n"
                             "[[window]]\nname=\"\xC3\x89jjel\"\nstart = 0\n"
                             "overlays = [{file=\"\xC3\xA9.ife\",divisor=1},\n"
                             "            {file='\xC3\xA1.ife',divisor=2}]\n";
    DemoShow show;
    EXPECT_EQ(DEMO_PARSESHOW(text, "s.toml", show), "");
    EXPECT_EQ(show.MUSIC.NAME, "\xC3\xA9\"");
    EXPECT_EQ(show.LOADING.NAME, "\xC3\xA1.ife");
    // There are two entries, and the first is the first overlay file the window names.
    ASSERT_EQ(show.OVERLAYS.size(), 2u);
    EXPECT_EQ(show.OVERLAYS[0].NAME, "\xC3\xA9.ife");
}
