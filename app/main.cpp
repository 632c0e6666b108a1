// Sonavire's entry point: the options, the MIDI output, Midi before any window, the end order.
#include "exercise/Env.h"
#include "sound/AudioDrivers.h"
#include "sound/MidiLogDevice.h"
#include "sound/OutputSelection.h"
#include "sound/Umidi.h"
#include "ui/App.h"
#include "ui/Desktop.h"
#include "ui/SoundSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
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
    QCommandLineOption soundSettings{"sound-settings",
                                     "Ouvre seulement la boîte de dialogue « Son » : sortie MIDI, banque de "
                                     "sons et pilote audio, gardés pour les démarrages suivants."};

    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription("Sonavire : apprendre à accorder les intervalles à l'oreille.");
        parser.addOptions({help, version, listOutputs, midiOutput, soundfont, audioDriver, audioFile, midiLog,
                           noCalibration, allExercises, soundSettings});
    }
};

/// An option given on the command line, else the saved sound setting.
std::string chosen(const QCommandLineParser& parser, const QCommandLineOption& option, const QString& saved)
{
    return (parser.isSet(option) ? parser.value(option) : saved).toStdString();
}

sound::SynthConfig synthConfig(const QCommandLineParser& parser, const Options& options,
                               const ui::SoundSettings& saved)
{
    sound::SynthConfig config;
    config.soundfont = chosen(parser, options.soundfont, saved.soundfont);
    config.audioDriver = chosen(parser, options.audioDriver, saved.audioDriver);
    config.audioFile = parser.value(options.audioFile).toStdString();
    config.calibration = !parser.isSet(options.noCalibration);
    return config;
}

// What the command line asks for, read once before Qt starts.
struct EarlyParse {
    /// --help, --version, --list-midi-outputs and a mistyped option only print and leave: they
    /// need no display, so they run under a QCoreApplication and work on a machine without one.
    bool onlyText = true;
    /// --sound-settings: the dialog alone, no MIDI output.
    bool soundSettingsOnly = false;
    /// The MIDI output a window run will use.
    sound::OutputOptions output;
};

EarlyParse parseEarly(int argc, char** argv, const Options& options, const ui::SoundSettings& saved)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    options.addTo(parser);
    EarlyParse early;
    // The error itself is reported by the real parse, once Qt's French texts are loaded.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty())
        return early;
    early.onlyText = parser.isSet(options.help) || parser.isSet(options.version) || parser.isSet(options.listOutputs);
    early.soundSettingsOnly = parser.isSet(options.soundSettings);
    early.output = {chosen(parser, options.midiOutput, saved.midiOutput), synthConfig(parser, options, saved)};
    return early;
}

bool sameOutput(const sound::OutputOptions& a, const sound::OutputOptions& b)
{
    return a.midiOutput == b.midiOutput && a.synth.soundfont == b.synth.soundfont
        && a.synth.audioDriver == b.synth.audioDriver && a.synth.audioFile == b.synth.audioFile
        && a.synth.calibration == b.synth.calibration;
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

void showNoDeviceMessage(const std::string& text)
{
    ui::showNoDeviceMessage(QString::fromStdString(text));
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    const Options options;
    DiagnosticsRouter diagnostics;
    // The sound settings saved by the "Son" dialog; the command line overrides each of them.
    const ui::SoundSettings saved = ui::loadSoundSettings();
    const EarlyParse early = parseEarly(argc, argv, options, saved);
    // The embedded synthesizer takes tens of milliseconds to start: it starts on a thread of its
    // own while Qt connects to the display, and is still waited for before any window.
    std::future<sound::OutputChoice> earlyOutput;
    if (!early.onlyText && !early.soundSettingsOnly)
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

    const sound::SynthConfig synth = synthConfig(parser, options, saved);
    if (parser.isSet(options.listOutputs)) {
        for (const sound::OutputEntry& output : sound::listOutputs(synth))
            std::printf("%s\t%s\n", output.id.c_str(), output.name.c_str());
        return 0;
    }

    if (parser.isSet(options.soundSettings)) {
        ui::SoundDialog dialog(sound::listOutputs(synth), ui::standardSoundfonts(), sound::audioDrivers());
        dialog.exec();
        return 0;
    }

    const sound::OutputOptions request{chosen(parser, options.midiOutput, saved.midiOutput), synth};
    // Qt may have taken options of its own out of the command line; then the early start may not
    // be what was asked, and its output is closed before the right one opens.
    if (earlyOutput.valid() && !sameOutput(early.output, request))
        earlyOutput.get();
    sound::OutputChoice output = earlyOutput.valid() ? earlyOutput.get() : sound::selectOutput(request, outputBackends(diagnostics.sink()));
    if (!output.warning.empty())
        printError(QString::fromStdString(output.warning));
    sound::MidiDevice* device = output.device.get();
    std::unique_ptr<sound::MidiLogDevice> log;
    if (parser.isSet(options.midiLog)) {
        log = std::make_unique<sound::MidiLogDevice>(*device, parser.value(options.midiLog).toStdString(),
                                                     [&sinceStart] { return sinceStart.elapsed(); },
                                                     diagnostics.sink());
        if (!log->isOpen()) {
            printError(QString::fromStdString(log->error()));
            return 1;
        }
        device = log.get();
    }

    const exercise::Env env = exercise::realEnv();
    // Before any window, so that a missing output is the first thing the user hears about.
    auto Midi = std::make_unique<TMidi>(*device, env.sleep, showNoDeviceMessage, diagnostics.sink());

    const int status = ui::runApplication(*Midi, env, parser.isSet(options.allExercises),
                                          [&diagnostics](QWidget* window) { diagnostics.setWindow(window); });

    Midi->Shutdown();
    Midi.reset();
    return status;
}
