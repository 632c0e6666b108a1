// The built program's informational options, run as a user would run them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QStringList& arguments)
{
    QProcess process;
    process.start(SONAVIRE_BINARY, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(Program, HelpListsEveryOption)
{
    const ProgramRun run = runProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* option : {"--help", "--version", "--list-midi-outputs", "--midi-output", "--soundfont",
                               "--audio-driver", "--audio-file", "--midi-log", "--no-calibration",
                               "--all-exercises"}) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(run.out.contains(option)) << run.out.toStdString();
    }
}

TEST(Program, ListingOutputsExitsCleanlyAndNamesTheSynthesizerWhenItCanPlay)
{
    const ProgramRun plain = runProgram({"--list-midi-outputs"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProgramRun toFile = runProgram({"--list-midi-outputs", "--audio-file=" + dir.filePath("out.wav")});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.startsWith("synth\t")) << toFile.out.toStdString();
}

// A machine with nothing that can sound: no sound card, no sequencer, no JACK, as here with
// --audio-driver=alsa and no card, or a soundfont that cannot load.
TEST(Program, ListingNoOutputSaysSoInFrenchAndLeavesTheLibrariesQuiet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile original("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!original.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no TimGM6mb soundfont";
    // Its header and first chunks pass the check; the sample data is cut.
    QFile cut(dir.filePath("cut.sf2"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(original.read(original.size() / 2));
    cut.close();
    const ProgramRun run = runProgram({"--list-midi-outputs", "--soundfont=" + cut.fileName(),
                                       "--audio-file=" + dir.filePath("out.wav")});
    // Without any sound server: no JACK server may be started on the way (libjack would).
    const ProgramRun plain = runProgram({"--list-midi-outputs", "--audio-driver=jack"});
    EXPECT_FALSE(plain.err.contains("jackd 0.")) << plain.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    if (run.out.startsWith("synth"))
        GTEST_SKIP() << "the cut soundfont loaded";
    if (!run.out.contains('\t')) {  // no system port either
        EXPECT_TRUE(run.out.contains(QString::fromUtf8("Aucune sortie MIDI n'est disponible"))) << run.out.toStdString();
    }
    for (const char* raw : {"ALSA lib", "MidiOutAlsa", "MidiOutJack", "CRITICAL **", "jack server", "jackd 0."}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(run.err.contains(QString::fromLatin1(raw))) << run.err.toStdString();
    }
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("sonavire : synthétiseur : chargement de la police de sons")))
        << run.err.toStdString();
}

TEST(Program, UnknownOptionIsRefused)
{
    for (const QStringList& arguments : {QStringList{"--no-such-option"}, QStringList{"-platform", "offscreen", "--no-such-option"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains("no-such-option")) << run.err.toStdString();
    }
}

// Qt's own options, with a single dash as Qt writes them, are accepted beside the program's.
// (A whole window run with -platform and -display is in the end-to-end tests.)
TEST(Program, QtOptionsAreAccepted)
{
    const ProgramRun run = runProgram({"-platform", "offscreen", "--version", "-reverse"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.isEmpty());
}

} // namespace

namespace {

// A pitch standard or a temperament the program cannot use stops it before any window, with a
// French sentence that says which option and why.
TEST(Program, BadTuningOptionsAreRefusedInFrench)
{
    struct Case {
        QStringList arguments;
        const char* said;
    };
    const Case cases[] = {
        {{"--a4=500"}, "--a4 : « 500 » n'est pas un diapason de 380 à 480 Hz au dixième près."},
        {{"--a4=442.25"}, "--a4 : « 442.25 » n'est pas un diapason"},
        {{"--temperament=meantone"}, "--temperament : Tempérament inconnu « meantone »"},
        {{"--temperament=/nulle/part.scl"},
         "--temperament : Impossible de lire le fichier « /nulle/part.scl » : il n'existe pas."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(c.arguments + QStringList{"--midi-output=none"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
    }
    const ProgramRun help = runProgram({"--help"});
    for (const char* option : {"--tuning-settings", "--a4", "--temperament"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

// Saved tuning values the program cannot use are told to the window the run opens (and to the
// terminal), never taken silently, whichever window it is.
TEST(Program, SavedTuningValuesThatCannotBeUsedAreTold)
{
    for (const char* window : {"--practice", "--progress"}) {
        SCOPED_TRACE(window);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("config/sonavire")));
        QFile settings(dir.filePath("config/sonavire/sonavire.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[accord]\nla_hz=1e9\ntemperament=../../etc/passwd\n");
        settings.close();
        // The program's own folders in the test's; a window without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"data", "config", "cache"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()), dir.filePath(folder));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(SONAVIRE_BINARY, {window, "--audio-file=" + dir.filePath("out.wav")});
        ASSERT_TRUE(process.waitForStarted(10000));
        QString err;
        for (int waited = 0; waited < 20000 && !err.contains("etc/passwd"); waited += 100) {
            process.waitForReadyRead(100);
            err += QString::fromUtf8(process.readAllStandardError());
        }
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
        EXPECT_TRUE(
            err.contains(QString::fromUtf8("réglages d'accord : Le LA enregistré « 1e9 » n'est pas un diapason de "
                                           "380 à 480 Hz au dixième près : le LA 440 Hz est pris à la place.")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8("Le tempérament enregistré « ../../etc/passwd » n'est ni un "
                                                   "tempérament connu")))
            << err.toStdString();
    }
}

// The windows opened alone that sound nothing end on a termination signal as their close button
// would, with status 0 as every other window alone; a dialog writes none of its settings then.
// All three at once, so that the wait for their windows is paid once.
TEST(Program, WindowsAloneEndCleanlyOnATerminationSignal)
{
    const struct {
        const char* window;
        int signal;
        const char* what;
    } cases[] = {
        {"--progress", SIGTERM, "--progress, SIGTERM"},
        {"--tuning-settings", SIGHUP, "--tuning-settings, SIGHUP (logout)"},
        {"--sound-settings", SIGINT, "--sound-settings, SIGINT (Ctrl-C)"},
    };
    struct Run {
        QTemporaryDir dir;
        QProcess process;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const auto& c : cases) {
        auto& run = *runs.emplace_back(std::make_unique<Run>());
        ASSERT_TRUE(run.dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"data", "config", "cache"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                       run.dir.filePath(folder));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.process.setProcessEnvironment(env);
        run.process.start(SONAVIRE_BINARY, {c.window, "--audio-file=" + run.dir.filePath("out.wav")});
        ASSERT_TRUE(run.process.waitForStarted(10000)) << c.what;
    }
    // Running, with their windows up, until told to stop.
    EXPECT_FALSE(runs.back()->process.waitForFinished(3000));
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(::kill(static_cast<pid_t>(runs[i]->process.processId()), cases[i].signal), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QProcess& process = runs[i]->process;
        if (!process.waitForFinished(20000)) {
            ADD_FAILURE() << "the program did not end";
            process.kill();
            process.waitForFinished();
            continue;
        }
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(process.exitCode(), 0) << err;
        EXPECT_FALSE(QFile::exists(runs[i]->dir.filePath("config/sonavire/sonavire.conf")))
            << "settings written as the window closed";
    }
}

} // namespace
