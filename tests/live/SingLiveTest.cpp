// The singing window through a private PulseAudio server: rendered notes played into a null sink
// whose monitor feeds the test's microphone (a source of its own, the window's input), as a
// user's microphone would deliver them; the verdicts,
// the answer record's rows, and what the window says when there is no server or it goes away.
// The same through a JACK server with its dummy back end, a client of the test playing the notes
// into the port the window listens to.
#include "tests/support/LiveServers.h"
#include "tests/support/SungMaterial.h"

#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "exercise/SingTakes.h"
#include "exercise/SingTexts.h"
#include "listen/Inputs.h"
#include "listen/JackCapture.h"
#include "listen/PulseCapture.h"
#include "listen/VoiceShift.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "sound/synth/FluidSynthDevice.h"
#include "sound/synth/PitchMeter.h"
#include "tests/support/LiveRecording.h"
#include "ui/SingWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>

namespace {

/// What the singing window is given in these tests: waits that let Qt's events run, a fixed
/// clock and the answer record in `work`.
exercise::Env windowEnv(const QTemporaryDir& work)
{
    exercise::Env env;
    env.sleep = [](int ms) { QTest::qWait(ms); };
    env.timeOfDayMsUtc = [] { return 12345u; };
    env.localNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600); };
    env.locale = QLocale::c();
    env.historyPath = work.filePath("history.csv");
    env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
    return env;
}

/// What the window says of an input's failure.
std::string words(const listen::AudioInput& input)
{
    return exercise::CaptureFailureText(input.failure()).toStdString();
}

QString labelText(const QWidget& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

/// The test's players (pacat) keep a quarter of a second queued. Given 20 ms, a busy machine now
/// and then starved one, and what the window heard had a gap in one of its voices (the note, or
/// the loudspeaker's reference beside it) that no singer's microphone gives.
const QString kPlayerLatency = QStringLiteral("--latency-msec=250");

bool writeRaw(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto bytes = static_cast<qint64>(samples.size() * sizeof(float));
    return file.write(reinterpret_cast<const char*>(samples.data()), bytes) == bytes;
}

class SingLive : public testsupport::PulseMicrophoneTest {
protected:
    void SetUp() override
    {
        PulseMicrophoneTest::SetUp();
        if (setUpStopped())
            return;
        env = windowEnv(work);
    }

    std::unique_ptr<ui::SingWindow> openWindow()
    {
        auto window = std::make_unique<ui::SingWindow>(midi, env, std::make_unique<listen::PulseCapture>(),
                                                       std::vector<listen::InputSource>{},
                                                       work.filePath("config/sonavire.conf"));
        window->show();
        return window;
    }

    /// Plays the samples into the null sink, as a singer into the microphone, and lets the
    /// window listen until it stops listening or the time runs out.
    void sing(ui::SingWindow& window, const std::vector<float>& samples)
    {
        const QString path = work.filePath("note.raw");
        ASSERT_TRUE(writeRaw(path, samples));
        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start("pacat", {"--server=" + server.address(), "--device=test", "--raw", "--format=float32le",
                               "--rate=48000", "--channels=1", kPlayerLatency, path});
        ASSERT_TRUE(player.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        const qint64 limitMs = static_cast<qint64>(samples.size() * 1000 / 48000) + 4000;
        while (window.listening() && waited.elapsed() < limitMs)
            QTest::qWait(10);
        player.waitForFinished(5000);
    }

    sound::RecordingDevice device;
    exercise::Env env;
    TMidi midi{device, [](int) {}, [](const std::string&) {}};
};

/// The whole cents of a verdict "Vous êtes N cents trop haut/bas", signed; nullopt for another text.
std::optional<int> verdictCents(const QString& verdict)
{
    for (const auto& [side, sign] :
         {std::pair{QStringLiteral(" cents trop haut"), 1}, {QStringLiteral(" cents trop bas"), -1}}) {
        if (verdict.startsWith(QStringLiteral("Vous êtes ")) && verdict.endsWith(side))
            return sign * verdict.mid(10, verdict.size() - 10 - side.size()).toInt();
    }
    return std::nullopt;
}

TEST_F(SingLive, NotesSungIntoTheServerAreJudgedAndRecorded)
{
    auto window = openWindow();
    const struct {
        const char* what;
        double cents; ///< off the target
        double octaveShift;
        bool referenceLeaks; ///< the reference heard at -20 dB all along, no headphones
        material::NoteShape shape;
    } cases[] = {
        {"pure tone 9 cents sharp", 9.0, 1.0, false, {.harmonics = 1}},
        {"voice-like an octave below, 15 cents flat, vibrato, room noise",
         -15.0,
         0.5,
         false,
         {.harmonics = 8, .vibratoCents = 30.0, .snrDb = 20.0}},
        {"4 cents sharp, the reference leaking", 4.0, 1.0, true, {.harmonics = 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(window->listening()) << labelText(*window, "InputWarning").toStdString();
        const exercise::SingQuestion q = window->exercise().question();
        material::NoteShape shape = c.shape;
        shape.hz = q.targetHz * c.octaveShift * std::exp2(c.cents / 1200.0);
        if (c.referenceLeaks)
            shape.referenceHz = q.referenceHz;
        sing(*window, material::makeNote(shape).samples);
        ASSERT_FALSE(window->listening()) << "no verdict; status: " << labelText(*window, "Status").toStdString();
        // The verdict's whole cents, within one of the cents sung: a busy machine's player may
        // leave a gap that shortens the part read, and the reading moves by a fraction of a cent.
        const QString verdict = labelText(*window, "Verdict");
        const QString side = c.cents > 0 ? QStringLiteral(" cents trop haut") : QStringLiteral(" cents trop bas");
        ASSERT_TRUE(verdict.startsWith(QStringLiteral("Vous êtes ")) && verdict.endsWith(side))
            << verdict.toStdString();
        const int shown = verdict.mid(10, verdict.size() - 10 - side.size()).toInt();
        EXPECT_NEAR(shown, std::fabs(c.cents), 1.0) << verdict.toStdString();
    }
    QFile history(env.historyPath);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const exercise::HistoryData data = exercise::ParseHistory(history.readAll());
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), std::size(cases));
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.rows[i].exercise, exercise::AnswerExercise::Singing);
        EXPECT_NEAR(data.rows[i].deviationCents, cases[i].cents, 1.0);
    }
}

// A trained voice's wide vibrato is judged at its centre, a slowly wandering note by its mean over
// the whole held part, as the microphone delivers them.
TEST_F(SingLive, AWideVibratoAndAWanderingNoteAreJudgedAndRecorded)
{
    auto window = openWindow();
    const struct {
        const char* what;
        double cents; ///< the vibrato's centre, or the wander's middle, off the target
        material::NoteShape shape;
        bool againstHeldMean; ///< judged by the held part's mean pitch, not the centre
        double toleranceCents;
    } cases[] = {
        {"+-100 c vibrato at 5.5 Hz, 12 cents flat",
         -12.0,
         {.harmonics = 8, .vibratoCents = 100.0, .vibratoHz = 5.5},
         false,
         1.5},
        {"+-8 c wander at 2 Hz, 7 cents sharp",
         7.0,
         {.harmonics = 8, .wanderCents = 8.0, .wanderHz = 2.0, .seed = 5},
         true,
         1.0},
    };
    std::vector<double> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(window->listening()) << labelText(*window, "InputWarning").toStdString();
        material::NoteShape shape = c.shape;
        shape.hz = window->exercise().question().targetHz * std::exp2(c.cents / 1200.0);
        const material::Note note = material::makeNote(shape);
        // The wander's two swings do not fit the held part whole: their mean there moves it.
        const double sungHz = c.againstHeldMean ? note.heldMeanHz : note.centreHz;
        expected.push_back(c.cents + 1200.0 * std::log2(sungHz / shape.hz));
        sing(*window, note.samples);
        ASSERT_FALSE(window->listening()) << "no verdict; status: " << labelText(*window, "Status").toStdString();
        ASSERT_TRUE(verdictCents(labelText(*window, "Verdict")).has_value())
            << labelText(*window, "Verdict").toStdString();
    }
    QFile history(env.historyPath);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const exercise::HistoryData data = exercise::ParseHistory(history.readAll());
    EXPECT_EQ(data.unreadable, 0);
    ASSERT_EQ(data.rows.size(), std::size(cases));
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(data.rows[i].exercise, exercise::AnswerExercise::Singing);
        EXPECT_NEAR(data.rows[i].deviationCents, expected[i], cases[i].toleranceCents);
    }
}

TEST_F(SingLive, WithTheReferenceHeldTheNoteIsJudgedThroughItOrSaidIndiscernable)
{
    auto window = openWindow();
    auto* held = window->findChild<QCheckBox*>(QStringLiteral("ReferenceHeld"));
    ASSERT_NE(held, nullptr);
    held->setChecked(true);

    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "the octave above the reference" : "the target, 6 cents sharp");
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(window->listening()) << labelText(*window, "InputWarning").toStdString();
        const exercise::SingQuestion q = window->exercise().question();
        // No headphones: the loudspeaker's reference reaches the microphone as loud as the
        // voice, all along: a stream of its own, started before the window listens again.
        std::vector<float> reference(static_cast<std::size_t>(48000 * 12));
        for (std::size_t n = 0; n < reference.size(); ++n) {
            double x = 0.0;
            for (int k = 1; k <= 6; ++k)
                x += std::sin(2.0 * M_PI * k * q.referenceHz * static_cast<double>(n) / 48000.0) / k;
            reference[n] = static_cast<float>(0.12 * x);
        }
        const QString referencePath = work.filePath("reference.raw");
        ASSERT_TRUE(writeRaw(referencePath, reference));
        QProcess loudspeaker;
        loudspeaker.start("pacat", {"--server=" + server.address(), "--device=test", "--raw", "--format=float32le",
                                    "--rate=48000", "--channels=1", kPlayerLatency, referencePath});
        ASSERT_TRUE(loudspeaker.waitForStarted());
        QTest::keyClick(window.get(), Qt::Key_Space);
        ASSERT_TRUE(window->listening());
        ASSERT_TRUE(window->exercise().referenceSounding());

        material::NoteShape shape{.harmonics = 6, .leadMs = 300, .steadyMs = 1500};
        // A unison or an octave asked is sung under the reference: above it, it would hide.
        const double target = q.intervalIndex % 12 == 0 ? q.referenceHz / 2.0 : q.targetHz;
        shape.hz = hidden ? 2.0 * q.referenceHz : target * std::exp2(6.0 / 1200.0);
        const QString path = work.filePath("note.raw");
        ASSERT_TRUE(writeRaw(path, material::makeNote(shape).samples));
        QProcess player;
        player.start("pacat", {"--server=" + server.address(), "--device=test", "--raw", "--format=float32le",
                               "--rate=48000", "--channels=1", kPlayerLatency, path});
        ASSERT_TRUE(player.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (window->listening() && !labelText(*window, "Status").startsWith(QStringLiteral("Indiscernable"))
               && waited.elapsed() < 6000)
            QTest::qWait(10);
        player.waitForFinished(5000);
        loudspeaker.kill();
        loudspeaker.waitForFinished(2000);
        if (hidden) {
            EXPECT_TRUE(window->listening());
            EXPECT_TRUE(labelText(*window, "Status").startsWith(QStringLiteral("Indiscernable : ")))
                << labelText(*window, "Status").toStdString();
            EXPECT_EQ(labelText(*window, "Verdict"), QString());
        } else {
            ASSERT_FALSE(window->listening()) << "no verdict; status: " << labelText(*window, "Status").toStdString();
            const QString verdict = labelText(*window, "Verdict");
            EXPECT_TRUE(verdict == QStringLiteral("Vous êtes 6 cents trop haut")
                        || verdict == QStringLiteral("Vous êtes 5 cents trop haut")
                        || verdict == QStringLiteral("Vous êtes 7 cents trop haut"))
                << verdict.toStdString();
            EXPECT_FALSE(window->exercise().referenceSounding());
        }
    }
    window->close();
    EXPECT_FALSE(window->exercise().referenceSounding());

    QFile history(env.historyPath);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const exercise::HistoryData data = exercise::ParseHistory(history.readAll());
    ASSERT_EQ(data.rows.size(), 1u) << "one verdict, no row for the note that could not be told apart";
    EXPECT_EQ(data.rows[0].exercise, exercise::AnswerExercise::Singing);
    EXPECT_TRUE(data.rows[0].simultaneous);
    EXPECT_NEAR(data.rows[0].deviationCents, 6.0, 1.0);
}

TEST_F(SingLive, AServerGoingAwayIsSaidAndTheQuestionGoesOnWhenItIsBack)
{
    auto window = openWindow();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    QTest::qWait(500);
    ASSERT_FALSE(window->waitingForInput()) << labelText(*window, "InputWarning").toStdString();
    server.kill();
    QElapsedTimer waited;
    waited.start();
    while (!window->waitingForInput() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_TRUE(window->waitingForInput());
    EXPECT_TRUE(window->listening()) << "the question stays open";
    EXPECT_TRUE(labelText(*window, "InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")))
        << labelText(*window, "InputWarning").toStdString();

    // Back: the message goes, and the note sung then is judged.
    ASSERT_TRUE(server.start(work.filePath("pulse"))) << server.log().toStdString();
    ASSERT_TRUE(server.addMicrophone());
    waited.restart();
    while (window->waitingForInput() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_FALSE(window->waitingForInput());
    EXPECT_EQ(labelText(*window, "InputWarning"), QString());
    const exercise::SingQuestion q = window->exercise().question();
    sing(*window, material::makeNote({.hz = q.targetHz * std::exp2(-8.0 / 1200.0), .harmonics = 6}).samples);
    ASSERT_FALSE(window->listening()) << "no verdict; status: " << labelText(*window, "Status").toStdString();
    EXPECT_EQ(verdictCents(labelText(*window, "Verdict")).value_or(99), -8)
        << labelText(*window, "Verdict").toStdString();
}

// The microphone unplugged mid-question: the server's default input is then the null sink's
// monitor, what the loudspeakers play. The window says so within two seconds, judges nothing
// played into the loudspeakers meanwhile, and goes on once the microphone is back. A microphone
// suspended is said the same way.
TEST_F(SingLive, AMicrophoneTakenAwayIsSaidAndTheLoudspeakersAreNeverJudged)
{
    auto window = openWindow();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    QTest::qWait(300);
    ASSERT_FALSE(window->waitingForInput()) << labelText(*window, "InputWarning").toStdString();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(server.removeMicrophone());
    while (!window->waitingForInput() && since.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_LT(since.elapsed(), 2000) << "said within two seconds";
    EXPECT_TRUE(labelText(*window, "InputWarning").startsWith(QStringLiteral("Aucune entrée audio")))
        << labelText(*window, "InputWarning").toStdString();

    // The desktop plays a note in tune: nothing is judged.
    const exercise::SingQuestion q = window->exercise().question();
    sing(*window, material::makeNote({.hz = q.targetHz, .harmonics = 6}).samples);
    EXPECT_TRUE(window->listening());
    EXPECT_TRUE(window->waitingForInput());
    EXPECT_EQ(labelText(*window, "Verdict"), QString());

    // Plugged in again: the message goes, the note sung is judged.
    ASSERT_TRUE(server.addMicrophone());
    since.restart();
    while (window->waitingForInput() && since.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_FALSE(window->waitingForInput());
    EXPECT_EQ(labelText(*window, "InputWarning"), QString());

    // Suspended (a card taken away): said, and gone once resumed.
    ASSERT_TRUE(server.suspendMicrophone(true));
    since.restart();
    while (!window->waitingForInput() && since.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_LT(since.elapsed(), 2000) << "said within two seconds";
    EXPECT_TRUE(labelText(*window, "InputWarning").startsWith(QStringLiteral("L'entrée audio ne donne plus de son")))
        << labelText(*window, "InputWarning").toStdString();
    ASSERT_TRUE(server.suspendMicrophone(false));
    since.restart();
    while (window->waitingForInput() && since.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_FALSE(window->waitingForInput());

    sing(*window, material::makeNote({.hz = q.targetHz * std::exp2(5.0 / 1200.0), .harmonics = 6}).samples);
    ASSERT_FALSE(window->listening()) << "no verdict; status: " << labelText(*window, "Status").toStdString();
    EXPECT_EQ(verdictCents(labelText(*window, "Verdict")).value_or(99), 5)
        << labelText(*window, "Verdict").toStdString();
}

// With no microphone at all, the server's default input is an output's monitor: never listened
// to unless chosen by name in "Son".
TEST_F(SingLive, AMonitorIsListenedToOnlyWhenChosen)
{
    ASSERT_TRUE(server.removeMicrophone());
    auto window = openWindow();
    QTest::keyClick(window.get(), Qt::Key_Return);
    QElapsedTimer since;
    since.start();
    while (!window->waitingForInput() && since.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_TRUE(labelText(*window, "InputWarning").startsWith(QStringLiteral("Aucun micro")))
        << labelText(*window, "InputWarning").toStdString();
    window.reset();

    ASSERT_TRUE(ui::saveInputName(QStringLiteral("test.monitor"), work.filePath("config/sonavire.conf")));
    window = openWindow();
    QTest::keyClick(window.get(), Qt::Key_Return);
    const exercise::SingQuestion q = window->exercise().question();
    sing(*window, material::makeNote({.hz = q.targetHz * std::exp2(9.0 / 1200.0), .harmonics = 6}).samples);
    ASSERT_FALSE(window->listening()) << labelText(*window, "InputWarning").toStdString() << " / "
                                      << labelText(*window, "Status").toStdString();
    EXPECT_EQ(verdictCents(labelText(*window, "Verdict")).value_or(99), 9)
        << labelText(*window, "Verdict").toStdString();
}

/// The pitch over time of a stretch of a recording, every 10 ms, in cents from aroundHz.
std::vector<double> pitchTrack(std::span<const float> samples, double rateHz, double aroundHz)
{
    std::vector<double> cents;
    constexpr std::size_t window = 2048;
    for (std::size_t at = 0; at + window <= samples.size(); at += 480) {
        const sound::PitchReading r = sound::measurePitch(samples.subspan(at, window), rateHz, aroundHz);
        if (r.frequencyHz > 0)
            cents.push_back(1200.0 * std::log2(r.frequencyHz / aroundHz));
    }
    return cents;
}

/// Where the clip starts in the recording, to 5 ms, searched from `earlyFrames` before `around` to
/// `lateFrames` after it: the lag where the recording's loudness, 5 ms by 5 ms, best follows the
/// clip's over its whole length (Pearson's correlation). The whole take's rise and fall place it;
/// within a held note every cycle of the vibrato looks alike, and the samples alone would match it
/// a cycle or two off. The replay may start late (the window shifts the voice before it plays),
/// never much early.
std::size_t locate(const std::vector<float>& recording, const std::vector<float>& clip, std::size_t readBegin,
                   std::size_t around, std::size_t earlyFrames, std::size_t lateFrames)
{
    constexpr std::size_t kStep = 240;
    const auto loudness = [](const std::vector<float>& x) {
        std::vector<double> levels(x.size() / kStep);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            double sum = 0;
            for (std::size_t j = i * kStep; j < (i + 1) * kStep; ++j)
                sum += static_cast<double>(x[j]) * x[j];
            levels[i] = std::sqrt(sum / kStep);
        }
        return levels;
    };
    const std::vector<double> heard = loudness(recording);
    const std::vector<double> played = loudness(clip);
    const std::size_t n = played.size();
    double meanPlayed = 0;
    for (const double v : played)
        meanPlayed += v / static_cast<double>(n);
    std::size_t best = around / kStep;
    double bestScore = -2.0;
    for (std::size_t k = around > earlyFrames ? (around - earlyFrames) / kStep : 0;
         k <= (around + lateFrames) / kStep && k + n <= heard.size(); ++k) {
        double meanHeard = 0;
        for (std::size_t i = 0; i < n; ++i)
            meanHeard += heard[k + i] / static_cast<double>(n);
        double dot = 0, a = 0, b = 0;
        for (std::size_t i = 0; i < n; ++i) {
            dot += (heard[k + i] - meanHeard) * (played[i] - meanPlayed);
            a += (heard[k + i] - meanHeard) * (heard[k + i] - meanHeard);
            b += (played[i] - meanPlayed) * (played[i] - meanPlayed);
        }
        const double score = a > 0 && b > 0 ? dot / std::sqrt(a * b) : -1.0;
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    // Then to the frame, within a step of that, by the samples themselves from where the take
    // was read: a held note's cycles are all alike, but none lies within 5 ms of another.
    const std::size_t from = std::min(readBegin, clip.size());
    const std::size_t length = std::min<std::size_t>(clip.size() - from, 24000);
    std::size_t frame = best * kStep;
    double frameScore = -1.0;
    for (std::size_t lag = best * kStep > kStep ? best * kStep - kStep : 0; lag <= (best + 1) * kStep; ++lag) {
        if (lag + from + length > recording.size())
            break;
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            dot += static_cast<double>(recording[lag + from + i]) * clip[from + i];
            energy += static_cast<double>(recording[lag + from + i]) * recording[lag + from + i];
        }
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > frameScore) {
            frameScore = score;
            frame = lag;
        }
    }
    return frame;
}

/// Half the spread between the 10th and the 90th percentile: about the depth of a vibrato.
double vibratoDepth(std::vector<double> cents)
{
    if (cents.size() < 10)
        return 0;
    std::sort(cents.begin(), cents.end());
    return (cents[cents.size() * 9 / 10] - cents[cents.size() / 10]) / 2.0;
}

// The singer's voice played back through the program's own output (the embedded synthesizer
// rendering into a WAV file): "Votre voix" as it was sung, 15 cents sharp with its ±30-cent
// vibrato; "Votre voix, juste" on the target, the same vibrato.
TEST_F(SingLive, TheVoiceIsReplayedAsSungAndOnTargetThroughTheProgramsOutput)
{
    const QString wav = work.filePath("output.wav");
    sound::FluidSynthDevice synth({"", "", wav.toStdString(), false});
    TMidi output{synth, [](int ms) { QTest::qWait(ms); }, [](const std::string&) {}};
    if (output.OpenResult != 0)
        GTEST_SKIP() << "no General MIDI soundfont (timgm6mb-soundfont)";
    ASSERT_NE(output.samplePlayer(), nullptr);
    QElapsedTimer clock;
    clock.start(); // the WAV file's first frame, within a few milliseconds
    ui::SingWindow window(output, env, std::make_unique<listen::PulseCapture>(), {},
                          work.filePath("config/sonavire.conf"));
    window.show();
    // Not the unison or the octave: the reference's release then lies apart from the voice.
    do {
        QTest::keyClick(&window, Qt::Key_Return);
    } while (window.exercise().question().intervalIndex % 12 == 0);
    ASSERT_TRUE(window.listening());
    const exercise::SingQuestion q = window.exercise().question();
    sing(window, material::makeNote({.hz = q.targetHz * std::exp2(15.0 / 1200.0),
                                     .harmonics = 8,
                                     .vibratoCents = 30.0,
                                     .snrDb = 40.0,
                                     .steadyMs = 1500})
                     .samples);
    ASSERT_FALSE(window.listening()) << labelText(window, "Status").toStdString();
    ASSERT_EQ(verdictCents(labelText(window, "Verdict")).value_or(99), 15)
        << labelText(window, "Verdict").toStdString();
    const exercise::SungTake take = *window.exercise().takes().latest();
    const double rate = take.take.sampleRateHz;

    const qint64 asSungMs = clock.elapsed();
    QTest::keyClick(&window, Qt::Key_V);
    const qint64 onTargetMs = clock.elapsed();
    QTest::keyClick(&window, Qt::Key_J);
    QTest::qWait(200);
    synth.close();

    const std::optional<live::Recording> recording = live::readWav(wav.toStdString());
    ASSERT_TRUE(recording.has_value());
    std::vector<double> centres, depths;
    for (const auto& [what, pressedMs, expectedCents] :
         {std::tuple{"as sung", asSungMs, take.verdict.deviationCents}, std::tuple{"on target", onTargetMs, 0.0}}) {
        SCOPED_TRACE(what);
        // The reference sounds 800 ms, then the voice: found in the recording by its own samples
        // (made again as the window made them), then read over the part the verdict read.
        const std::vector<float> clip
            = listen::replayOf(take.take.samples, rate, recording->rateHz,
                               pressedMs == onTargetMs ? exercise::CorrectionRatio(take.verdict) : 1.0);
        const auto expectedAt
            = static_cast<std::size_t>((static_cast<double>(pressedMs) / 1000.0 + 0.8) * recording->rateHz);
        // Up to 1.5 s late: on a loaded machine the shift onto the target takes its time.
        const std::size_t at = locate(recording->mono, clip, take.take.readBegin, expectedAt, 9600, 72000);
        const std::size_t from = at + take.take.readBegin + 4800;
        const std::size_t to = std::min(recording->mono.size(), at + take.take.readEnd - 4800);
        ASSERT_LT(from + 24000, to) << "half a second of the voice in the recording: " << recording->mono.size()
                                    << " frames recorded, pressed at " << pressedMs << " ms, read "
                                    << take.take.readBegin << " to " << take.take.readEnd;
        // Whole cycles of the vibrato (5.5 Hz): its centre is their mean whatever phase they start at.
        const auto cycle = static_cast<std::size_t>(std::lround(recording->rateHz / 5.5));
        const std::span<const float> voice(recording->mono.data() + from, (to - from) / cycle * cycle);
        // Every instant counting the same, as the verdict reads a vibrato.
        const std::vector<double> track = pitchTrack(voice, recording->rateHz, q.targetHz);
        ASSERT_GT(track.size(), 30u);
        double centre = 0;
        for (const double c : track)
            centre += c;
        centre /= static_cast<double>(track.size());
        // This tracker reads both replays alike a little sharp of the verdict's reading (+0.77 c as
        // sung, +0.78 to +0.95 c on target, one run in several up to +1.09 c under load); their
        // difference, below, cancels it and is held to half a cent.
        EXPECT_NEAR(centre, expectedCents, 1.5);
        centres.push_back(centre);
        const double depth = vibratoDepth(track);
        EXPECT_NEAR(depth, 28.5, 6.0) << "the ±30-cent vibrato kept";
        depths.push_back(depth);
    }
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_NEAR(centres[0] - centres[1], take.verdict.deviationCents, 0.5)
        << "brought onto the target by the verdict's cents";
    EXPECT_NEAR(depths[0], depths[1], 1.5) << "the same vibrato";
}

// The "Son" dialog lists the inputs when it opens: a server that answers nothing gives no list
// instead of holding it (before, this call never returned).
TEST_F(SingLive, AFrozenServerGivesNoInputList)
{
    EXPECT_FALSE(listen::PulseCapture::listSources(true).empty()) << "the null sink's monitor";
    server.freeze();
    EXPECT_TRUE(listen::PulseCapture::listSources(true).empty());
    server.thaw();
}

/// A JACK client of the test playing prepared samples on its port "out" when told to, then
/// silence. The samples are swapped only while the process callback does not read them.
class JackTonePlayer {
public:
    ~JackTonePlayer()
    {
        if (m_client != nullptr) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    /// The server accepts clients a moment after it starts.
    bool open(const char* name)
    {
        return testsupport::waitUntil(
                   [&] {
                       m_client = jack_client_open(name, JackNoStartServer, nullptr);
                       return m_client != nullptr;
                   },
                   testsupport::kServerTimeoutMs)
               && (m_port = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
               && jack_set_process_callback(m_client, process, this) == 0 && jack_activate(m_client) == 0;
    }
    std::string portName() const { return jack_port_name(m_port); }
    jack_client_t* client() const { return m_client; }
    void play(std::vector<float> samples)
    {
        testsupport::waitUntil([&] { return !m_playing.load(std::memory_order_acquire); }, 10'000);
        m_samples = std::move(samples);
        m_at = 0;
        m_playing.store(true, std::memory_order_release);
    }
    bool playing() const { return m_playing.load(std::memory_order_acquire); }

private:
    static int process(jack_nframes_t frames, void* data)
    {
        auto& p = *static_cast<JackTonePlayer*>(data);
        auto* out = static_cast<float*>(jack_port_get_buffer(p.m_port, frames));
        std::fill(out, out + frames, 0.0F);
        if (!p.m_playing.load(std::memory_order_acquire))
            return 0;
        const std::size_t count = std::min<std::size_t>(frames, p.m_samples.size() - p.m_at);
        std::copy_n(p.m_samples.begin() + static_cast<std::ptrdiff_t>(p.m_at), count, out);
        p.m_at += count;
        if (p.m_at >= p.m_samples.size())
            p.m_playing.store(false, std::memory_order_release);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::vector<float> m_samples;
    std::size_t m_at = 0;
    std::atomic<bool> m_playing{false};
};

class SingJackLive : public testsupport::JackServerTest {
protected:
    void SetUp() override
    {
        JackServerTest::SetUp();
        if (setUpStopped())
            return;
        ASSERT_TRUE(tone.open("sing-tone")) << server.output().toStdString();
        env = windowEnv(work);
        configPath = work.filePath("config/sonavire.conf");
    }

    JackTonePlayer tone;
    sound::RecordingDevice device;
    exercise::Env env;
    TMidi midi{device, [](int) {}, [](const std::string&) {}};
    QString configPath;
};

// The input chosen in "Son" is the tone player's port: each note played into it is judged.
TEST_F(SingJackLive, NotesPlayedIntoTheChosenPortAreJudgedThenTheServerGoingAwayIsSaid)
{
    ASSERT_TRUE(ui::saveInputName(QString::fromStdString(tone.portName()), configPath));
    const listen::InputServer jack = listen::inputServerFor("jack");
    ui::SingWindow window(midi, env, listen::makeInput(jack), {}, configPath);
    window.show();
    for (const double cents : {7.0, -12.0}) {
        SCOPED_TRACE(cents);
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_TRUE(window.listening()) << labelText(window, "InputWarning").toStdString();
        const exercise::SingQuestion q = window.exercise().question();
        tone.play(material::makeNote({.hz = q.targetHz * std::exp2(cents / 1200.0), .harmonics = 6}).samples);
        QElapsedTimer waited;
        waited.start();
        while (window.listening() && waited.elapsed() < 6000)
            QTest::qWait(10);
        ASSERT_FALSE(window.listening()) << "no verdict; status: " << labelText(window, "Status").toStdString();
        const std::optional<int> shown = verdictCents(labelText(window, "Verdict"));
        ASSERT_TRUE(shown.has_value()) << labelText(window, "Verdict").toStdString();
        EXPECT_NEAR(*shown, cents, 1.0) << labelText(window, "Verdict").toStdString();
    }
    EXPECT_TRUE(labelText(window, "Input").contains(QString::fromStdString(tone.portName())));

    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(window.listening());
    server.halt();
    QElapsedTimer waited;
    waited.start();
    while (!window.waitingForInput() && waited.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_TRUE(window.waitingForInput());
    EXPECT_TRUE(window.listening()) << "the question waits for its input";
    EXPECT_TRUE(labelText(window, "InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")))
        << labelText(window, "InputWarning").toStdString();
    // The next question waits as well, the server still said gone.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::qWait(600);
    EXPECT_TRUE(window.waitingForInput());
    EXPECT_TRUE(labelText(window, "InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")))
        << labelText(window, "InputWarning").toStdString();
}

TEST_F(SingJackLive, TheFirstPhysicalCapturePortByDefaultAndAMissingPortIsSaid)
{
    listen::JackCapture capture;
    ASSERT_TRUE(capture.start("")) << words(capture);
    EXPECT_EQ(capture.sampleRateHz(), 48000.0);
    const char** physical
        = jack_get_ports(tone.client(), nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
    ASSERT_NE(physical, nullptr);
    const std::string first = physical[0];
    jack_free(physical);
    const jack_port_t* ours = jack_port_by_name(tone.client(), capture.portName().c_str());
    ASSERT_NE(ours, nullptr) << capture.portName();
    // Another client's port: its connections are asked of the server.
    const char** connections = jack_port_get_all_connections(tone.client(), ours);
    ASSERT_NE(connections, nullptr);
    EXPECT_EQ(std::string(connections[0]), first);
    jack_free(connections);
    EXPECT_EQ(listen::JackCapture::listSources().front().name, first);

    EXPECT_FALSE(capture.start("nulle:part"));
    EXPECT_EQ(capture.state(), listen::InputState::NoDevice);
    EXPECT_TRUE(words(capture).starts_with("Aucune entrée audio")) << words(capture);
    EXPECT_NE(words(capture).find("nulle:part"), std::string::npos) << words(capture);

    // A port listened to, then gone with its client: said as an input that went away.
    jack_client_t* other = jack_client_open("sing-gone", JackNoStartServer, nullptr);
    ASSERT_NE(other, nullptr);
    jack_port_t* port = jack_port_register(other, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(jack_activate(other), 0);
    ASSERT_TRUE(capture.start(jack_port_name(port))) << words(capture);
    jack_client_close(other);
    EXPECT_TRUE(testsupport::waitUntil([&] { return capture.state() == listen::InputState::NoDevice; }, 5000))
        << words(capture);
    EXPECT_NE(words(capture).find("a disparu"), std::string::npos) << words(capture);
}

} // namespace
