// Sonavire's entry point: the options, the MIDI output, Midi before any window, the end order.
#include "app/CommandLine.h"
#include "app/DiagnosticsRouter.h"
#include "app/EndSignals.h"
#include "app/TuningOptions.h"
#include "exercise/Env.h"
#include "exercise/Preferences.h"
#include "exercise/RecordFile.h"
#include "sound/choice/OutputSelection.h"
#include "sound/choice/OutputSwitch.h"
#include "sound/midi/MidiLogDevice.h"
#include "sound/midi/Umidi.h"
#include "sound/report/LibraryMessages.h"
#include "sound/report/Words.h"
#include "sound/synth/AudioDrivers.h"
#include "ui/App.h"
#include "ui/Desktop.h"
#include "ui/PartitionWindow.h"
#include "ui/PracticeWindow.h"
#include "ui/SingWindow.h"
#include "ui/SoundSettings.h"
#include "ui/TuningSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QPixmapCache>
#include <QPointer>
#include <QStandardPaths>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

// The default soundfont's calibration, computed when the program was built: beside the
// executable as installed (bin/../share) and as built (app/../share), else in the data folder
// the build was configured for.
std::vector<std::filesystem::path> calibrationTables()
{
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        folders.push_back(executable.parent_path().parent_path() / "share" / "sonavire" / "calibration");
    folders.push_back(std::filesystem::path(SONAVIRE_DATADIR) / "sonavire" / "calibration");
    return folders;
}

/// What the command line gives, else the saved sound settings.
sound::SynthConfig synthConfig(const app::CommandLine& line, const exercise::Preferences& saved)
{
    sound::SynthConfig config;
    config.soundfont = line.soundfont.value_or(saved.soundfont.toStdString());
    config.audioDriver = line.audioDriver.value_or(saved.audioDriver.toStdString());
    config.audioFile = line.audioFile.value_or(std::string());
    config.calibration = !line.noCalibration;
    // Qt's generic cache folder needs no application object: the early start may ask before
    // there is one. $XDG_CACHE_HOME, else ~/.cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        config.calibrationCache = std::filesystem::path(cache.toStdString()) / "sonavire" / "calibration";
    config.calibrationTables = calibrationTables();
    return config;
}

sound::OutputOptions requestedOutput(const app::CommandLine& line, const exercise::Preferences& saved)
{
    return {line.midiOutput.value_or(saved.midiOutput.toStdString()), synthConfig(line, saved),
            !line.midiOutput.has_value()};
}

bool sameOutput(const sound::OutputOptions& a, const sound::OutputOptions& b)
{
    return a.midiOutput == b.midiOutput && a.saved == b.saved && a.synth.soundfont == b.synth.soundfont
           && a.synth.audioDriver == b.synth.audioDriver && a.synth.audioFile == b.synth.audioFile
           && a.synth.calibration == b.synth.calibration && a.synth.calibrationCache == b.synth.calibrationCache
           && a.synth.calibrationTables == b.synth.calibrationTables;
}

// Even TimGM6mb takes some 60 ms to load: every soundfont loads in the background, the window
// comes up meanwhile, and messages sent before it is there wait for it in order.
sound::OutputBackends outputBackends(const sound::Diagnostics& diagnostics)
{
    sound::OutputBackends backends = sound::systemBackends();
    backends.makeSynth = [diagnostics](const sound::SynthConfig& config) -> std::unique_ptr<sound::MidiDevice> {
        return std::make_unique<sound::FluidSynthDevice>(config, 0, diagnostics);
    };
    return backends;
}

// The embedded synthesizer takes tens of milliseconds to start: for a run with the main window
// it starts on a thread of its own while Qt connects to the display, and is still waited for
// before any window.
class EarlyOutput {
public:
    EarlyOutput(const app::CommandLine& early, const exercise::Preferences& saved,
                const sound::Diagnostics& diagnostics)
    {
        if (early.textOnly() || early.progress || early.soundSettings || early.tuningSettings)
            return;
        m_request = requestedOutput(early, saved);
        m_choice = std::async(std::launch::async, [request = m_request, diagnostics] {
            return sound::selectOutput(request, outputBackends(diagnostics));
        });
    }

    sound::OutputChoice take(const sound::OutputOptions& request, const sound::Diagnostics& diagnostics)
    {
        // Qt may have taken options of its own out of the command line; then the early start may
        // not be what was asked, and its output is closed before the right one opens.
        if (m_choice.valid() && !sameOutput(m_request, request))
            m_choice.get();
        return m_choice.valid() ? m_choice.get() : sound::selectOutput(request, outputBackends(diagnostics));
    }

private:
    sound::OutputOptions m_request;
    std::future<sound::OutputChoice> m_choice;
};

// The application object, and Qt's own texts (option errors, the usage line, button labels) in
// French when installed. A run that only prints needs no display: it runs under a
// QCoreApplication and works on a machine without one.
struct QtStart {
    QtStart(int& argc, char** argv, bool textOnly)
        : app(textOnly ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv))
    {
        QCoreApplication::setApplicationName("sonavire");
        QCoreApplication::setApplicationVersion(SONAVIRE_VERSION);
        if (!textOnly) {
            ui::setApplicationIdentity();
            // The style keeps each control's painted bevel and gradient in Qt's pixmap cache, one
            // per size and state: over half an hour of every window it filled its 10 MB default
            // (9.1 MB given back by clearing it). 2 MB holds the controls of the windows open at once.
            QPixmapCache::setCacheLimit(2 * 1024);
        }
        if (qtTexts.load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts);
    }

    std::unique_ptr<QCoreApplication> app;
    QTranslator qtTexts;
};

void printError(const QString& text) { sound::printDiagnostic({sound::Audience::Log, "", text.toStdString()}); }

/// The runs that only print: their exit status; nothing for a run with a window.
std::optional<int> printOnly(const app::CommandLine& line, const exercise::Preferences& saved)
{
    if (!line.error.isEmpty()) {
        printError(line.error);
        return 1;
    }
    if (line.help)
        app::showHelp();
    if (line.version)
        QCommandLineParser().showVersion();
    if (!line.unexpected.isEmpty()) {
        printError("argument inattendu « " + line.unexpected.constFirst() + " »");
        return 1;
    }
    if (!line.listOutputs)
        return std::nullopt;
    const std::vector<sound::OutputEntry> outputs = sound::listOutputs(synthConfig(line, saved));
    for (const sound::OutputEntry& output : outputs)
        std::printf("%s\t%s\n", output.id.c_str(), output.name.c_str());
    if (outputs.empty())
        std::printf("Aucune sortie MIDI n'est disponible : ni le synthétiseur intégré ni un port MIDI du système.\n");
    return 0;
}

/// The "Son" dialog alone; `shown` is told the dialog while it is open.
int runSoundDialog(QPointer<QWidget>* shown = nullptr)
{
    ui::SoundDialog dialog(ui::soundChoicesNow());
    if (shown)
        *shown = &dialog;
    dialog.exec();
    return 0;
}

// A termination signal (logout, Ctrl-C, kill) closes the main window as the window system
// would: the quit button's steps, then the end after the event loop with its 16 all-notes-off.
// A window or dialog alone closes as its close button would (a dialog as "Annuler": nothing
// unsaved is written). Before the window exists there is nothing to save: the signal does what
// it always does.
bool closeMainWindow(QWidget* mainWindow, int signal)
{
    if (mainWindow)
        return mainWindow->close();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return true;
}

/// What the saved tuning held that could not be used, in a box over the first window of the run
/// (and on stderr).
void reportTuningWarnings(const app::TuningRun& tuning, app::DiagnosticsRouter& diagnostics)
{
    if (!tuning.warnings.isEmpty())
        diagnostics.report({sound::Audience::User, "réglages d'accord", tuning.warnings.join(u'\n').toStdString()});
}

// The sound of a run: the chosen output (which "Son" replaces while the program runs), the
// message log when asked for, Midi on them, and the run's clock and files.
class RunSound {
public:
    RunSound(const app::CommandLine& line, app::DiagnosticsRouter& diagnostics, const QElapsedTimer& sinceStart)
        : m_line(line),
          m_diagnostics(diagnostics),
          m_sinceStart(sinceStart),
          m_env(exercise::realEnv(diagnostics.sink()))
    {
    }
    RunSound(const RunSound&) = delete;
    RunSound& operator=(const RunSound&) = delete;
    ~RunSound() { end(); }

    /// The output (the one started early when it is what was asked), the message log, then Midi.
    /// False when the log cannot be opened (said on stderr). `listening`: the no-device box of the
    /// listening exercise keeps its own words; a singer is told that nothing sounds.
    bool start(const sound::OutputOptions& request, EarlyOutput& earlyOutput, bool listening)
    {
        sound::OutputChoice output = earlyOutput.take(request, m_diagnostics.sink());
        if (output.warning)
            m_diagnostics.report(
                {output.fellBack ? sound::Audience::User : sound::Audience::Log, "", {}, output.warning});
        const auto reselect = [&diagnostics = m_diagnostics](const sound::OutputOptions& options) {
            return sound::selectOutput(options, outputBackends(diagnostics.sink()));
        };
        m_live = std::make_unique<sound::OutputSwitch>(std::move(output), request, reselect);
        sound::MidiDevice* device = m_live.get();
        if (m_line.midiLog) {
            m_log = std::make_unique<sound::MidiLogDevice>(
                *device, *m_line.midiLog, [&sinceStart = m_sinceStart] { return sinceStart.elapsed(); },
                m_diagnostics.sink());
            if (!m_log->isOpen()) {
                printError(QString::fromStdString(sound::describe(m_log->failure())));
                return false;
            }
            device = m_log.get();
        }
        const auto noDevice = [this, listening](const std::string& text) {
            const QString words = listening ? QString::fromStdString(text) : ui::noSoundText();
            m_openSoundSettings = ui::showNoDeviceMessage(words, m_live->options());
        };
        m_midi = std::make_unique<TMidi>(*device, m_env.sleep, noDevice, m_diagnostics.sink());
        return true;
    }

    TMidi& midi() { return *m_midi; }
    sound::OutputSwitch& output() { return *m_live; }
    const exercise::Env& env() const { return m_env; }
    /// Asked for in the no-device box.
    bool openSoundSettings() const { return m_openSoundSettings; }

    /// Midi's end: the 16 channels silenced, the output closed.
    void end()
    {
        if (!m_midi)
            return;
        m_midi->Shutdown();
        m_midi.reset();
    }

private:
    const app::CommandLine& m_line;
    app::DiagnosticsRouter& m_diagnostics;
    const QElapsedTimer& m_sinceStart;
    std::unique_ptr<sound::OutputSwitch> m_live;
    std::unique_ptr<sound::MidiLogDevice> m_log;
    exercise::Env m_env;
    bool m_openSoundSettings = false;
    std::unique_ptr<TMidi> m_midi;
};

/// Midi on the chosen output before any window, the windows, then Midi's end. `tuning` is the
/// world of every window the run opens.
int runExercise(const app::CommandLine& line, const exercise::TuningChoice& tuning, const sound::OutputOptions& request,
                bool allExercises, EarlyOutput& earlyOutput, app::DiagnosticsRouter& diagnostics,
                const QElapsedTimer& sinceStart)
{
    RunSound sound(line, diagnostics, sinceStart);
    // Before any window, so that a missing output is the first thing the user hears about.
    const bool listening = !line.sing && !line.practice;
    if (!sound.start(request, earlyOutput, listening))
        return 1;
    TMidi& Midi = sound.midi();
    const exercise::Env& env = sound.env();
    // Asked for in the box: the main window opens "Son" over itself, a window alone before it.
    const bool openSoundSettings = sound.openSoundSettings();
    if (openSoundSettings && !listening)
        runSoundDialog();

    QPointer<QWidget> mainWindow;
    const app::EndSignals endSignals([&mainWindow](int signal) { return closeMainWindow(mainWindow, signal); });
    const auto windowChanged = [&](QWidget* window) {
        mainWindow = window;
        diagnostics.setWindow(window);
    };
    const std::string& audioDriver = sound.output().options().synth.audioDriver;
    const int status
        = line.score
              ? ui::runPartitionWindow(Midi, env, exercise::PathFromLocal(QByteArray::fromStdString(*line.score)),
                                       tuning.tuning, windowChanged, audioDriver)
          : line.sing     ? ui::runSingWindow(Midi, env, windowChanged, audioDriver, tuning.tuning)
          : line.practice ? ui::runPracticeWindow(Midi, env, tuning.tuning, windowChanged)
                          : ui::runApplication(Midi, env, line.allExercises || allExercises, &sound.output(),
                                               openSoundSettings, windowChanged, tuning);
    sound.end();
    return status;
}

/// The progress window alone, with no output until its practice tab opens "Entraînement du jour":
/// then the output starts as for --practice, and stays until the program ends.
int runProgress(const app::CommandLine& line, const exercise::TuningChoice& tuning, const sound::OutputOptions& request,
                EarlyOutput& earlyOutput, app::DiagnosticsRouter& diagnostics, const QElapsedTimer& sinceStart)
{
    RunSound sound(line, diagnostics, sinceStart);
    std::optional<bool> started;
    ui::AlonePractice practice;
    practice.env = sound.env();
    practice.tuning = tuning.tuning;
    practice.midi = [&]() -> TMidi* {
        if (!started) {
            started = sound.start(request, earlyOutput, false);
            if (*started && sound.openSoundSettings())
                runSoundDialog();
        }
        return *started ? &sound.midi() : nullptr;
    };
    QPointer<QWidget> shown;
    const app::EndSignals endSignals([&shown](int signal) { return closeMainWindow(shown, signal); });
    const int status = ui::runProgressWindow(
        exercise::defaultHistoryPath(), {tuning.tuning.a4Tenths(), tuning.tuning.recordName()},
        [&](QWidget* window) {
            shown = window;
            diagnostics.setWindow(window);
        },
        practice);
    sound.end();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    // Relative XDG folders are invalid: the defaults apply, never the current folder.
    exercise::DropRelativeXdgFolders();
    // Looking for JACK must never start a JACK server: libjack would start one on the first sound
    // card it guesses, taking it from the desktop's sound server, printing its own lines and
    // holding start-up for seconds. Set before any thread starts.
    qputenv("JACK_NO_START_SERVER", "1");
    // Without a session bus address, libdbus "autolaunches" one when Qt first asks for the bus
    // (the accessibility bridge, at the first label's text): it forks this many-threaded program
    // to run dbus-launch and waits for the child's answer. The child frees memory before it runs
    // dbus-launch, and one forked while another thread held the allocator's lock waited for it
    // for ever: the window's thread waited on the bus, and the window never came.
    // The session's own bus is $XDG_RUNTIME_DIR/bus where there is one; where there is none,
    // asking for it fails at once. Set before any thread starts.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + (runtime.isEmpty() ? "/run/user/" + QByteArray::number(getuid()) : runtime) + "/bus");
    }
    // A write past the file-size limit fails as a write, which the program reports, instead of
    // killing the program. For the whole run, from before any thread starts.
    std::signal(SIGXFSZ, SIG_IGN);
    // A JACK server that goes away leaves its clients' sockets closed: the library's next write
    // to one (closing the singing window's input, or the synthesizer's) fails instead of killing
    // the program, which then says the server stopped.
    std::signal(SIGPIPE, SIG_IGN);
    // glibc gives each thread that allocates an arena of its own and seldom hands what is freed
    // there to another thread: the threads that come and go (soundfont loaders, calibration
    // workers, history readers, the singing window's analysis) left arenas of freed samples
    // that no later allocation reused. Two arenas, shared by all threads, reuse them.
    mallopt(M_ARENA_MAX, 2);

    app::DiagnosticsRouter diagnostics;
    // Before any library starts: their own lines go where the program's go.
    sound::routeLibraryMessages(diagnostics.sink());
    // The settings saved by the "Son" dialog; the command line overrides the sound settings.
    const exercise::Preferences saved = exercise::loadPreferences();
    // Read before Qt starts, to choose the application object and the output started meanwhile.
    const app::CommandLine early = app::CommandLine::parse(argc, argv);
    EarlyOutput earlyOutput(early, saved, diagnostics.sink());
    const QtStart qt(argc, argv, early.textOnly());

    // Read again by the same rules: a window run's QApplication has taken Qt's own options out
    // by now, and a mistake is told in Qt's French texts.
    const app::CommandLine line = app::CommandLine::parse(argc, argv);
    if (const std::optional<int> status = printOnly(line, saved))
        return *status;
    // The dialog that a termination signal closes in a run of "Son" or "Accord" alone.
    QPointer<QWidget> shown;
    if (line.soundSettings && !line.progress) {
        const app::EndSignals endSignals([&shown](int signal) { return closeMainWindow(shown, signal); });
        return runSoundDialog(&shown);
    }
    // The pitch standard and temperament of every window of this run: the saved ones, or the
    // command line's.
    const app::TuningRun tuning = app::tuningForRun(line, exercise::preferencesPath());
    if (!tuning.choice) {
        printError(tuning.error);
        return 1;
    }
    if (line.progress) {
        reportTuningWarnings(tuning, diagnostics);
        return runProgress(line, *tuning.choice, requestedOutput(line, saved), earlyOutput, diagnostics, sinceStart);
    }
    if (line.tuningSettings) {
        const app::EndSignals endSignals([&shown](int signal) { return closeMainWindow(shown, signal); });
        return ui::runTuningSettings(*tuning.choice, tuning.warnings, exercise::preferencesPath(),
                                     [&shown](QWidget* window) { shown = window; });
    }
    reportTuningWarnings(tuning, diagnostics);
    return runExercise(line, *tuning.choice, requestedOutput(line, saved), saved.allExercises, earlyOutput, diagnostics,
                       sinceStart);
}
