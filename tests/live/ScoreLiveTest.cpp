// A phrase sung from a score through a private PulseAudio server: a MIDI file and a MusicXML file opened in
// "Sonavire — Partition", the phrase played into a null sink whose monitor is the window's input, the rows of the
// answer record and their targets checked.
#include "tests/support/PulseServer.h"
#include "tests/support/ScoreFixtures.h"
#include "tests/support/SungPhrase.h"

#include "exercise/AnswerHistory.h"
#include "exercise/HistoryFile.h"
#include "listen/PulseCapture.h"
#include "sound/RecordingDevice.h"
#include "sound/Umidi.h"
#include "ui/PartitionWindow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::PulseServer;

constexpr double kC4 = 261.6255653005986;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ScoreLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"pulseaudio", "pactl", "pacat"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is missing (pulseaudio, pulseaudio-utils)";
        }
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(server.start(work.filePath("pulse"))) << server.log().toStdString();
        qputenv("PULSE_SERVER", server.address().toUtf8());
        env.sleep = [](int ms) { QTest::qWait(ms); };
        env.localNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(14, 3, 27), Qt::OffsetFromUTC, 3600); };
        env.locale = QLocale::c();
        env.historyPath = work.filePath("history.csv");
        env.answers = std::make_shared<exercise::HistoryFile>(env.historyPath);
    }
    void TearDown() override { qunsetenv("PULSE_SERVER"); }

    /// Opens the score, Return, the phrase sung into the server, Return once it is over; the rows
    /// the take left in the record.
    std::vector<exercise::AnswerRow> singFrom(const QString& scorePath, bool justIntonation,
                                              const std::vector<double>& sungHz)
    {
        ui::PartitionWindow window(midi, env, std::make_unique<listen::PulseCapture>(), exercise::Tuning(),
                                   work.path());
        window.show();
        EXPECT_TRUE(window.openFile(scorePath)) << window.findChild<QLabel*>("Status")->text().toStdString();
        window.findChild<QComboBox*>("Mode")->setCurrentIndex(justIntonation ? 0 : 1);
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_TRUE(window.taking()) << window.findChild<QLabel*>("Status")->text().toStdString();

        material::PhraseShape shape;
        shape.hz = sungHz;
        shape.noteMs = 450;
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
        if (window.taking())
            QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_FALSE(window.taking());
        QFile file(env.historyPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<exercise::AnswerRow> rows = exercise::ParseHistory(file.readAll()).rows;
        std::vector<exercise::AnswerRow> fresh(rows.begin() + static_cast<std::ptrdiff_t>(m_seen), rows.end());
        m_seen = rows.size();
        return fresh;
    }

    QTemporaryDir work;
    PulseServer server;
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
