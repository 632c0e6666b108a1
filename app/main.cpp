// Sonavire's entry point: the options, the MIDI output, Midi before any window, the end order.
#include "app/EndSignals.h"
#include "exercise/Env.h"
#include "exercise/HistoryFile.h"
#include "exercise/Preferences.h"
#include "sound/AudioDrivers.h"
#include "sound/LibraryMessages.h"
#include "sound/MidiLogDevice.h"
#include "sound/OutputSelection.h"
#include "sound/OutputSwitch.h"
#include "sound/Umidi.h"
#include "ui/App.h"
#include "ui/Unit1c.h"
#include "ui/Desktop.h"
#include "ui/SoundSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Options {
    QCommandLineOption help{{"h", "help"}, "Affiche cette aide et quitte."};
    QCommandLineOption version{{"v", "version"}, "Affiche la version et quitte."};
    QCommandLineOption listOutputs{"list-midi-outputs", "Affiche les sorties MIDI disponibles et quitte."};
    QCommandLineOption midiOutput{
        "midi-output",
        "La sortie MIDI : « synth » pour le synthétiseur intégré, « none » pour aucune, ou un port "
        "système par son numéro ou une partie de son nom.",
        "NOM"};
    QCommandLineOption soundfont{"soundfont", "La banque de sons General MIDI du synthétiseur intégré.",
                                 "FICHIER"};
    QCommandLineOption audioDriver{"audio-driver",
                                   "Le pilote audio du synthétiseur intégré (pulseaudio, alsa, jack...).",
                                   "NOM"};
    QCommandLineOption audioFile{"audio-file",
                                 "Le synthétiseur intégré joue dans ce fichier WAV, en temps réel, au lieu "
                                 "de la carte son.",
                                 "FICHIER.wav"};
    QCommandLineOption midiLog{"midi-log",
                               "Ajoute chaque message MIDI envoyé à ce fichier : millisecondes depuis le "
                               "départ, puis ses octets en hexadécimal.",
                               "FICHIER"};
    QCommandLineOption noCalibration{"no-calibration",
                                     "Le synthétiseur intégré joue les notes de la banque de sons telles "
                                     "quelles, sans correction de justesse."};
    QCommandLineOption allExercises{"all-exercises",
                                    "Active les quatorze boutons de question et les trois entrées de menu "
                                    "désactivés d'ordinaire."};
    QCommandLineOption progress{"progress",
                                "Ouvre seulement la fenêtre des progrès, sans sortie MIDI."};
    QCommandLineOption soundSettings{"sound-settings",
                                     "Ouvre seulement la boîte de dialogue « Son » : sortie MIDI, banque de "
                                     "sons et pilote audio, gardés pour les démarrages suivants."};

    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription("Sonavire : apprendre à accorder les intervalles à l'oreille.");
        parser.addOptions({help, version, listOutputs, midiOutput, soundfont, audioDriver, audioFile, midiLog,
                           noCalibration, allExercises, progress, soundSettings});
    }
};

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

// The command line as the program received it, for the file names: a name whose bytes are not
// UTF-8 must reach the file system with those very bytes, which a QString cannot carry.
struct RawArguments {
    int argc = 0;
    char** argv = nullptr;

    /// The bytes of the last value given to --name, as "--name=VALUE" or "--name VALUE".
    std::string value(const QCommandLineOption& option) const
    {
        const std::string name = "--" + option.names().constFirst().toStdString();
        std::string found;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--")
                break;
            if (argument == name && i + 1 < argc)
                found = argv[++i];
            else if (argument.starts_with(name + "="))
                found = argument.substr(name.size() + 1);
        }
        return found;
    }
};

/// An option given on the command line, else the saved sound setting.
std::string chosen(const QCommandLineParser& parser, const QCommandLineOption& option, const QString& saved)
{
    return (parser.isSet(option) ? parser.value(option) : saved).toStdString();
}

sound::SynthConfig synthConfig(const QCommandLineParser& parser, const Options& options, const RawArguments& raw,
                               const exercise::Preferences& saved)
{
    sound::SynthConfig config;
    config.soundfont = parser.isSet(options.soundfont) ? raw.value(options.soundfont) : saved.soundfont.toStdString();
    config.audioDriver = chosen(parser, options.audioDriver, saved.audioDriver);
    config.audioFile = raw.value(options.audioFile);
    config.calibration = !parser.isSet(options.noCalibration);
    // Qt's generic cache folder needs no application object: the early start may ask before
    // there is one. $XDG_CACHE_HOME, else ~/.cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        config.calibrationCache = std::filesystem::path(cache.toStdString()) / "sonavire" / "calibration";
    config.calibrationTables = calibrationTables();
    return config;
}

// Qt's own options, which QApplication takes out of the command line once it starts: the
// early look at the command line accepts them, with a single dash as Qt writes them.
void addQtOptions(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "geometry", "name", "title", "style",
                             "stylesheet", "session", "qmljsdebugger", "visual"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("valeur"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// What the command line asks for, read once before Qt starts.
struct EarlyParse {
    /// --help, --version, --list-midi-outputs and a mistyped option only print and leave: they
    /// need no display, so they run under a QCoreApplication and work on a machine without one.
    bool onlyText = true;
    /// --progress opens the progress window alone: no MIDI output is started.
    bool progressOnly = false;
    /// --sound-settings: the dialog alone, no MIDI output.
    bool soundSettingsOnly = false;
    /// The MIDI output a window run will use.
    sound::OutputOptions output;
};

EarlyParse parseEarly(const RawArguments& raw, const Options& options, const exercise::Preferences& saved)
{
    QStringList arguments;
    for (int i = 0; i < raw.argc; ++i)
        arguments << QFile::decodeName(raw.argv[i]);
    QCommandLineParser parser;
    options.addTo(parser);
    addQtOptions(parser);
    EarlyParse early;
    // The error itself is reported by the real parse, once Qt's French texts are loaded.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty())
        return early;
    early.onlyText = parser.isSet(options.help) || parser.isSet(options.version) || parser.isSet(options.listOutputs);
    early.progressOnly = parser.isSet(options.progress);
    early.soundSettingsOnly = parser.isSet(options.soundSettings);
    early.output = {chosen(parser, options.midiOutput, saved.midiOutput), synthConfig(parser, options, raw, saved),
                    !parser.isSet(options.midiOutput)};
    return early;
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

void printError(const QString& text)
{
    sound::printDiagnostic({sound::Audience::Log, "", text.toStdString()});
}

// Every diagnostic goes to stderr; those the user must know also come up in a message box over
// the main window, from whatever thread they come: the box is queued to the event loop. Those
// that come before the window is there wait for it.
class DiagnosticsRouter {
public:
    void report(const sound::Diagnostic& diagnostic)
    {
        sound::printDiagnostic(diagnostic);
        if (diagnostic.audience != sound::Audience::User)
            return;
        const std::lock_guard lock(m_mutex);
        if (m_window)
            post(diagnostic);
        else
            m_waiting.push_back(diagnostic);
    }

    void setWindow(QWidget* window)
    {
        const std::lock_guard lock(m_mutex);
        m_window = window;
        if (!m_window)
            return;
        for (const sound::Diagnostic& diagnostic : m_waiting)
            post(diagnostic);
        m_waiting.clear();
    }

    sound::Diagnostics sink()
    {
        return [this](const sound::Diagnostic& diagnostic) { report(diagnostic); };
    }

private:
    void post(const sound::Diagnostic& diagnostic)
    {
        QString text = QString::fromStdString(diagnostic.text);
        if (!diagnostic.source.empty())
            text = QString::fromStdString(diagnostic.source) + QStringLiteral(" : ") + text;
        QPointer<QWidget> window = m_window;
        QMetaObject::invokeMethod(
            qApp,
            [window, text] {
                if (!window)
                    return;
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sonavire"), text, QMessageBox::Ok,
                                            window);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            },
            Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    QWidget* m_window = nullptr;
    std::vector<sound::Diagnostic> m_waiting;
};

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

    const Options options;
    DiagnosticsRouter diagnostics;
    // Before any library starts: their own lines go where the program's go.
    sound::routeLibraryMessages(diagnostics.sink());
    // The settings saved by the "Son" dialog; the command line overrides the sound settings.
    const exercise::Preferences saved = exercise::loadPreferences();
    const EarlyParse early = parseEarly({argc, argv}, options, saved);
    // The embedded synthesizer takes tens of milliseconds to start: it starts on a thread of its
    // own while Qt connects to the display, and is still waited for before any window.
    std::future<sound::OutputChoice> earlyOutput;
    if (!early.onlyText && !early.progressOnly && !early.soundSettingsOnly)
        earlyOutput = std::async(std::launch::async, [&early, sink = diagnostics.sink()] {
            return sound::selectOutput(early.output, outputBackends(sink));
        });

    std::unique_ptr<QCoreApplication> app;
    if (early.onlyText)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("sonavire");
    QCoreApplication::setApplicationVersion(SONAVIRE_VERSION);
    if (!early.onlyText)
        ui::setApplicationIdentity();

    // Qt's own texts (option errors, the usage line, button labels) in French, when installed.
    QTranslator qtTexts;
    if (qtTexts.load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QCommandLineParser parser;
    options.addTo(parser);
    // A window run's QApplication took Qt's own options out already; a text-only run's
    // QCoreApplication does not know them, and they are passed over here.
    if (early.onlyText)
        addQtOptions(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(parser.errorText());
        return 1;
    }
    if (parser.isSet(options.help))
        parser.showHelp(0);
    if (parser.isSet(options.version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        printError("argument inattendu « " + parser.positionalArguments().constFirst() + " »");
        return 1;
    }

    // QApplication has taken its own options out of argc and argv by now.
    const RawArguments raw{argc, argv};
    const sound::SynthConfig synth = synthConfig(parser, options, raw, saved);
    if (parser.isSet(options.listOutputs)) {
        const std::vector<sound::OutputEntry> outputs = sound::listOutputs(synth);
        for (const sound::OutputEntry& output : outputs)
            std::printf("%s\t%s\n", output.id.c_str(), output.name.c_str());
        if (outputs.empty())
            std::printf("Aucune sortie MIDI n'est disponible : ni le synthétiseur intégré ni un port MIDI du système.\n");
        return 0;
    }

    if (parser.isSet(options.progress))
        return ui::runProgressWindow(exercise::defaultHistoryPath());
    if (parser.isSet(options.soundSettings)) {
        ui::SoundDialog dialog(ui::soundChoicesNow());
        dialog.exec();
        return 0;
    }

    const sound::OutputOptions request{chosen(parser, options.midiOutput, saved.midiOutput), synth,
                                       !parser.isSet(options.midiOutput)};
    // Qt may have taken options of its own out of the command line; then the early start may not
    // be what was asked, and its output is closed before the right one opens.
    if (earlyOutput.valid() && !sameOutput(early.output, request))
        earlyOutput.get();
    sound::OutputChoice output = earlyOutput.valid() ? earlyOutput.get() : sound::selectOutput(request, outputBackends(diagnostics.sink()));
    if (!output.warning.empty())
        diagnostics.report({output.fellBack ? sound::Audience::User : sound::Audience::Log, "", output.warning});
    // The "Son" dialog replaces the output behind this one while the program runs.
    sound::OutputSwitch live(std::move(output), request, [&diagnostics](const sound::OutputOptions& options) {
        return sound::selectOutput(options, outputBackends(diagnostics.sink()));
    });
    sound::MidiDevice* device = &live;
    std::unique_ptr<sound::MidiLogDevice> log;
    if (parser.isSet(options.midiLog)) {
        log = std::make_unique<sound::MidiLogDevice>(*device, raw.value(options.midiLog),
                                                     [&sinceStart] { return sinceStart.elapsed(); },
                                                     diagnostics.sink());
        if (!log->isOpen()) {
            printError(QString::fromStdString(log->error()));
            return 1;
        }
        device = log.get();
    }

    const exercise::Env env = exercise::realEnv(diagnostics.sink());
    // Before any window, so that a missing output is the first thing the user hears about.
    bool openSoundSettings = false;
    auto Midi = std::make_unique<TMidi>(
        *device, env.sleep,
        [&live, &openSoundSettings](const std::string& text) {
            openSoundSettings = ui::showNoDeviceMessage(QString::fromStdString(text), live.options());
        },
        diagnostics.sink());

    // A termination signal (logout, Ctrl-C, kill) closes the main window as the window system
    // would: the quit button's steps, then the end below with its 16 all-notes-off.
    const app::EndSignals endSignals([](int signal) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* form1 = qobject_cast<ui::TForm1*>(window))
                return form1->close();
        }
        // Before the main window exists there is nothing to save: the signal does what it always does.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return true;
    });

    const int status
        = ui::runApplication(*Midi, env, parser.isSet(options.allExercises) || saved.allExercises, &live,
                             openSoundSettings, [&diagnostics](QWidget* window) { diagnostics.setWindow(window); });

    Midi->Shutdown();
    Midi.reset();
    return status;
}
