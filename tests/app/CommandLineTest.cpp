// The command line as argv rows: what each asks for, the bytes of file names, `--`, Qt's own
// options, repeated options, mistakes, and that Qt taking its options out changes nothing.
#include "app/CommandLine.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using app::CommandLine;

namespace {

/// argv as main() receives it: the program's name first, then `words`.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& words) : m_storage{"sonavire"}
    {
        m_storage.insert(m_storage.end(), words.begin(), words.end());
        for (std::string& word : m_storage)
            m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
        argc = static_cast<int>(m_storage.size());
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    char** argv() { return m_pointers.data(); }
    CommandLine parse() { return CommandLine::parse(argc, m_pointers.data()); }

    int argc = 0;

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

struct LineCase {
    const char* what;
    std::vector<std::string> words;
    std::function<void(CommandLine&)> expected; ///< applied to a default CommandLine
    bool textOnly;
};

const LineCase kLineCases[] = {
    {"nothing", {}, [](CommandLine&) {}, false},
    {"every switch",
     {"--no-calibration", "--all-exercises", "--progress", "--sound-settings"},
     [](CommandLine& l) { l.noCalibration = l.allExercises = l.progress = l.soundSettings = true; },
     false},
    {"values with = and as the next word",
     {"--midi-output=synth", "--soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2", "--audio-driver=alsa", "--audio-file",
      "out.wav", "--midi-log=midi.log"},
     [](CommandLine& l) {
         l.midiOutput = "synth";
         l.soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
         l.audioDriver = "alsa";
         l.audioFile = "out.wav";
         l.midiLog = "midi.log";
     },
     false},
    {"an empty value is given, not absent", {"--audio-file="}, [](CommandLine& l) { l.audioFile = ""; }, false},
    {"a score as the next word",
     {"--score", "Frère Jacques.mxl"},
     [](CommandLine& l) { l.score = "Frère Jacques.mxl"; },
     false},
    {"the window on no score", {"--score="}, [](CommandLine& l) { l.score = ""; }, false},
    {"Latin-1 file name, as the bytes given",
     {"--midi-log=/tmp/caf\xE9.log"},
     [](CommandLine& l) { l.midiLog = "/tmp/caf\xE9.log"; },
     false},
    {"bytes that are no UTF-8 at all",
     {"--soundfont", "\xFF\xFE\x80 \xC0\xAF.sf2"},
     [](CommandLine& l) { l.soundfont = "\xFF\xFE\x80 \xC0\xAF.sf2"; },
     false},
    {"an encoded surrogate and a cut character",
     {"--audio-file=\xED\xB2\x80-\xE2\x82.wav"},
     [](CommandLine& l) { l.audioFile = "\xED\xB2\x80-\xE2\x82.wav"; },
     false},
    {"UTF-8 with a character beyond the 16-bit plane",
     {"--midi-log=caf\xC3\xA9 \xF0\x90\x82\x80.log"},
     [](CommandLine& l) { l.midiLog = "caf\xC3\xA9 \xF0\x90\x82\x80.log"; },
     false},
    {"repeated: the last value wins",
     {"--midi-log=a.log", "--midi-output", "none", "--midi-log", "b.log", "--midi-output=synth", "--all-exercises",
      "--all-exercises"},
     [](CommandLine& l) {
         l.midiLog = "b.log";
         l.midiOutput = "synth";
         l.allExercises = true;
     },
     false},
    {"-- alone ends the options", {"--all-exercises", "--"}, [](CommandLine& l) { l.allExercises = true; }, false},
    {"after --, an option is a word", {"--", "--help"}, [](CommandLine& l) { l.unexpected = {"--help"}; }, true},
    {"a value that looks like an option",
     {"--midi-log", "--help", "--soundfont", "--"},
     [](CommandLine& l) {
         l.midiLog = "--help";
         l.soundfont = "--";
     },
     false},
    {"Qt's options, one dash or two, with and without values",
     {"-platform", "offscreen", "-display", ":5", "-reverse", "--qwindowtitle", "T", "-style=fusion",
      "--all-exercises"},
     [](CommandLine& l) { l.allExercises = true; },
     false},
    {"the program's options with one dash",
     {"-all-exercises", "-midi-log", "m.log"},
     [](CommandLine& l) {
         l.allExercises = true;
         l.midiLog = "m.log";
     },
     false},
    {"help", {"-h"}, [](CommandLine& l) { l.help = true; }, true},
    {"version", {"--version"}, [](CommandLine& l) { l.version = true; }, true},
    {"listing",
     {"--list-midi-outputs", "--soundfont=x.sf2"},
     [](CommandLine& l) {
         l.listOutputs = true;
         l.soundfont = "x.sf2";
     },
     true},
    {"a word that is no option, shown readable",
     {"--all-exercises", "caf\xFF"},
     [](CommandLine& l) {
         l.allExercises = true;
         l.unexpected = {QString::fromUtf8("caf\xEF\xBF\xBD")};
     },
     true},
};

TEST(CommandLine, EachRowGivesItsOptionsWithTheBytesAsGiven)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.what);
        Argv argv(c.words);
        CommandLine expected;
        c.expected(expected);
        const CommandLine line = argv.parse();
        EXPECT_EQ(line.error, QString());
        EXPECT_EQ(line.help, expected.help);
        EXPECT_EQ(line.midiOutput, expected.midiOutput);
        EXPECT_EQ(line.soundfont, expected.soundfont);
        EXPECT_EQ(line.audioFile, expected.audioFile);
        EXPECT_EQ(line.midiLog, expected.midiLog);
        EXPECT_EQ(line.unexpected, expected.unexpected);
        EXPECT_TRUE(line == expected); // and every other field
        EXPECT_EQ(line.textOnly(), c.textOnly);
    }
}

struct MistakeCase {
    std::vector<std::string> words;
    const char* named; ///< what the error text names
};

TEST(CommandLine, MistakesAreRefusedNamingTheWordAndOnlyPrint)
{
    const MistakeCase cases[] = {
        {{"--no-such-option"}, "no-such-option"},
        {{"-platform", "offscreen", "--no-such-option"}, "no-such-option"},
        {{"--midi-log"}, "midi-log"}, // a value is missing
        {{"--help=yes"}, "help"}, // a switch takes none
        {{"-hv"}, "hv"}, // one dash is one long word, as Qt's own are
        {{"--all-exercises", "--x\xFF"}, "x\xEF\xBF\xBD"}, // readable, not raw bytes
    };
    for (const MistakeCase& c : cases) {
        Argv argv(c.words);
        const CommandLine line = argv.parse();
        SCOPED_TRACE(line.error.toStdString());
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.named)));
        EXPECT_TRUE(line.textOnly());
        EXPECT_FALSE(line.allExercises) << "nothing is taken from a command line that was not understood";
    }
}

// main() reads the command line before QApplication exists and again after it has taken Qt's
// options out of argv: both readings must ask for the same run.
TEST(CommandLine, QtTakingItsOptionsOutChangesNothing)
{
    const std::vector<std::string> rows[] = {
        {"-platform", "offscreen", "--midi-log=caf\xE9.log", "--all-exercises"},
        {"--midi-log", "m.log", "--platform", "offscreen", "-reverse", "-qwindowtitle", "T", "--no-calibration"},
        {"-platform", "offscreen", "-qwindowgeometry", "100x100", "--soundfont", "x.sf2"},
    };
    for (const std::vector<std::string>& words : rows) {
        Argv argv(words);
        SCOPED_TRACE(words.front() + " " + words[1]);
        const int before = argv.argc;
        const CommandLine early = argv.parse();
        ASSERT_TRUE(early.error.isEmpty()) << early.error.toStdString();
        CommandLine real;
        {
            QGuiApplication app(argv.argc, argv.argv());
            real = CommandLine::parse(argv.argc, argv.argv());
        }
        EXPECT_LT(argv.argc, before) << "Qt took nothing out";
        EXPECT_TRUE(real == early);
        EXPECT_EQ(real.midiLog, early.midiLog);
    }
}

} // namespace
