// What the command line asks for, read the same way before Qt starts and after.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace app {

/// The options given. A value keeps the bytes it was given, so that a file name that is not
/// UTF-8 reaches the file system as it is. An option given twice takes its last value. `--`
/// ends the options. Qt's own options (-platform, -display, ...) are accepted, with one dash or
/// two, and left to Qt; the program's options may also be written with one dash.
/// A new option is one field here and one row in CommandLine.cpp's table.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool listOutputs = false;
    std::optional<std::string> midiOutput;
    std::optional<std::string> soundfont;
    std::optional<std::string> audioDriver;
    std::optional<std::string> audioFile;
    std::optional<std::string> midiLog;
    bool noCalibration = false;
    bool allExercises = false;
    bool progress = false;
    bool soundSettings = false;
    bool sing = false;
    bool practice = false;
    bool tuningSettings = false;
    std::optional<std::string> a4;
    std::optional<std::string> temperament;
    /// --score=FILE: the window "Sonavire — Partition" alone on that score (empty: on none).
    std::optional<std::string> score;

    /// Why the options could not be read, in Qt's words (French once Qt's French texts are
    /// loaded); empty when they were read.
    QString error;
    /// The words that are not options (the program takes none), as the user would read them.
    QStringList unexpected;

    /// The arguments, argv[0] first. Needs no application object. The fields stay at their
    /// defaults when `error` is set.
    static CommandLine parse(int argc, const char* const* argv);

    /// --help, --version, --list-midi-outputs and anything the program cannot read only print
    /// and leave: no display is needed.
    bool textOnly() const;

    bool operator==(const CommandLine&) const = default;
};

/// Prints the options' help on stdout and ends the program with status 0, as Qt's own parser
/// does. Needs the application object (the usage line names the program as it was started).
[[noreturn]] void showHelp();

} // namespace app
