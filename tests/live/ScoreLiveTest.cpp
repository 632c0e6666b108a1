// A phrase sung from a score through a private PulseAudio server: a MIDI file and a MusicXML file opened in
// "Sonavire — Partition", the phrase played into a null sink whose monitor is the window's input, the rows of the
// answer record and their targets checked.
#include "tests/support/LiveServers.h"
#include "tests/support/ScoreFixtures.h"
#include "tests/support/SungPhrase.h"

#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "listen/PulseCapture.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "ui/PartitionWindow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kC4 = 261.6255653005986;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ScoreLive : public testsupport::PulseMicrophoneTest {
protected:
    void SetUp() override
    {
        PulseMicrophoneTest::SetUp();
        if (setUpStopped())
            return;
        env.sleep = [](int ms) { QTest::qWait(ms); };
        env.localNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600); };
        env.locale = QLocale::c();
        env.historyPath = work.filePath("history.csv");
        env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
    }

    /// Opens the score, Return, the phrase sung into the server, Return once it is over; the rows
    /// the take left in the record.
    std::vector<exercise::AnswerRow> singFrom(const QString& scorePath, bool justIntonation,
                                              const std::vector<double>& sungHz, bool accompanied = false)
    {
        ui::PartitionWindow window(midi, env, std::make_unique<listen::PulseCapture>(), exercise::Tuning(),
                                   work.path());
        window.show();
        EXPECT_TRUE(window.openFile(scorePath)) << window.findChild<QLabel*>("Status")->text().toStdString();
        window.findChild<QComboBox*>("Mode")->setCurrentIndex(justIntonation ? 0 : 1);
        if (accompanied) {
            window.findChild<QRadioButton*>("Accompanied")->setChecked(true);
            window.findChild<QSpinBox*>("Tempo")->setValue(240); // a count-in of one second
        }
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(window.taking()) << window.findChild<QLabel*>("Status")->text().toStdString();

        material::PhraseShape shape;
        shape.hz = sungHz;
        shape.noteMs = 450;
        shape.leadMs = 600; // a breath after the first note given: its release is not listened to
        if (accompanied) {
            // In time after the count-in: quarter notes at 240 a minute, sung legato.
            shape.leadMs = 1000;
            shape.noteMs = 250;
            shape.legato = true;
        }
        const material::Phrase phrase = material::makePhrase(shape);
        const QString raw = work.filePath("phrase.raw");
        EXPECT_TRUE(writeFile(raw, QByteArray(reinterpret_cast<const char*>(phrase.samples.data()),
                                              static_cast<qsizetype>(phrase.samples.size() * sizeof(float)))));
        QProcess player;
        player.start("pacat", {"--server=" + server.address(), "--device=test", "--raw", "--format=float32le",
                               "--rate=48000", "--channels=1", "--latency-msec=250", raw});
        EXPECT_TRUE(player.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (player.state() != QProcess::NotRunning && waited.elapsed() < 10'000)
            QTest::qWait(20);
        QTest::qWait(400); // what the server still held
        if (accompanied) { // the take ends by itself after the part
            while (window.taking() && waited.elapsed() < 12'000)
                QTest::qWait(20);
        }
        if (window.taking())
            QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_FALSE(window.taking());
        SCOPED_TRACE(window.findChild<QLabel*>("Summary")->text().toStdString() + " / "
                     + window.findChild<QLabel*>("Status")->text().toStdString());
        QFile file(env.historyPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<exercise::AnswerRow> rows = exercise::ParseHistory(file.readAll()).rows;
        std::vector<exercise::AnswerRow> fresh(rows.begin() + static_cast<std::ptrdiff_t>(m_seen), rows.end());
        m_seen = rows.size();
        return fresh;
    }

    sound::RecordingDevice device;
    exercise::Env env;
    TMidi midi{device, [](int) {}, [](const std::string&) {}};
    std::size_t m_seen = 0;
};

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

} // namespace

TEST_F(ScoreLive, APureThirdSungFromAMidiFileIsExactInJustIntonation)
{
    fixtures::SmfTrack voice;
    voice.name("Voix").keySignature(0, false).note(60, 0, 480).note(64, 480, 480).note(67, 960, 480);
    const QString path = work.filePath("tierce.mid");
    ASSERT_TRUE(writeFile(path, fixtures::smfFile(1, 480, {voice})));
    const auto rows = singFrom(path, true, {kC4, kC4 * 5 / 4, kC4 * 3 / 2});
    ASSERT_EQ(rows.size(), 3u);
    for (const exercise::AnswerRow& row : rows) {
        EXPECT_EQ(row.exercise, exercise::AnswerExercise::Partition);
        EXPECT_EQ(row.temperament, QStringLiteral("juste"));
        EXPECT_NEAR(row.deviationCents, 0.0, 1.0) << row.interval.toStdString();
    }
    EXPECT_NEAR(rows[0].targetHz, kC4, 1e-3);
    EXPECT_NEAR(rows[1].targetHz, kC4 * 5 / 4, 1e-3);
    EXPECT_EQ(rows[1].interval, QStringLiteral("tierce Majeure"));
    EXPECT_NEAR(rows[2].targetHz, kC4 * 3 / 2, 1e-3);
}

TEST_F(ScoreLive, TheSamePureThirdFromMusicXmlIsFlatInEqualTemperament)
{
    const QString measure
        = QStringLiteral("<measure number=\"1\"><attributes><divisions>1</divisions>"
                         "<key><fifths>0</fifths></key></attributes>%1%2%3</measure>")
              .arg(fixtures::xmlNote("C", 4, 1), fixtures::xmlNote("E", 4, 1), fixtures::xmlNote("G", 4, 1));
    const QString path = work.filePath("tierce.musicxml");
    ASSERT_TRUE(writeFile(path, fixtures::musicXml({{QStringLiteral("Voix"), measure}})));
    const auto rows = singFrom(path, false, {kC4, kC4 * 5 / 4, kC4 * 3 / 2});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[0].deviationCents, 0.0, 1.0);
    EXPECT_NEAR(rows[1].deviationCents, -13.69, 1.0);
    EXPECT_NEAR(rows[1].targetHz, 440.0 * std::exp2(-5 / 12.0), 1e-3);
    EXPECT_NEAR(cents(rows[1].answerHz, rows[1].targetHz), rows[1].deviationCents, 0.01);
    // The pure fifth lies 0.44 Hz over the tempered one: within half a hertz, the singing
    // window's rule calls it exact.
    EXPECT_EQ(rows[2].deviationCents, 0.0);
    EXPECT_EQ(rows[1].temperament, QStringLiteral("egal"));
    EXPECT_FALSE(rows[1].harmonic);
}

TEST_F(ScoreLive, AccompaniedTheOtherPartSoundsPureUnderTheVoiceAndTheRowsSaySo)
{
    // The voice sings C E G over a held C an octave below.
    fixtures::SmfTrack voice;
    voice.name("Voix").keySignature(0, false).note(60, 0, 480).note(64, 480, 480).note(67, 960, 480);
    fixtures::SmfTrack drone;
    drone.name("Bourdon").note(48, 0, 1440, 1);
    const QString path = work.filePath("bourdon.mid");
    ASSERT_TRUE(writeFile(path, fixtures::smfFile(1, 480, {voice, drone})));
    const auto rows = singFrom(path, true, {kC4, kC4 * 5 / 4, kC4 * 3 / 2}, true);
    ASSERT_EQ(rows.size(), 3u);
    for (const exercise::AnswerRow& row : rows) {
        EXPECT_TRUE(row.simultaneous);
        EXPECT_NEAR(row.deviationCents, 0.0, 1.5) << row.interval.toStdString();
    }
    EXPECT_EQ(rows[1].interval, QStringLiteral("tierce Majeure"));
    EXPECT_NEAR(rows[1].referenceHz, kC4, 1e-3);
    // The count-in on channel 1 (four times), then the drone's note on channel 2: C3 (key 48)
    // with the bend left centred, C3 tempered being the tonic under a tempered first note.
    int countIn = 0;
    int droneOn = 0;
    for (const auto& sent : device.sent) {
        const auto status = sent.word & 0xFF;
        const auto velocity = sent.word >> 16 & 0xFF;
        if (status == 0x90 && velocity > 0)
            ++countIn;
        if (status == 0x91 && velocity > 0) {
            ++droneOn;
            EXPECT_EQ(sent.word >> 8 & 0xFF, 48u);
        }
    }
    EXPECT_EQ(countIn, 4);
    EXPECT_EQ(droneOn, 1);
}
