// "Sonavire — Partition" offscreen: the phrases installed offered, a score's parts listed, a bad file told, a take
// judged onto the roll and into the record, the take heard back, and the accompaniment each part plays.
#include "ui/PartitionWindow.h"
#include "exercise/AnswerHistory.h"
#include "sound/audio/SamplePlayer.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/ShortMessage.h"
#include "sound/midi/Umidi.h"

#include "tests/support/SungPhrase.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kPhrases = QStringLiteral(SONAVIRE_SOURCE_DIR "/data/partitions");

struct KeptRows : exercise::AnswerSink {
    void append(const exercise::AnswerRow& row) override { rows.push_back(row); }
    std::vector<exercise::AnswerRow> rows;
};

/// An output that mixes recorded sound into its own, as the embedded synthesizer does; the test
/// pulls what it was handed.
struct ReplayingDevice : sound::RecordingDevice {
    sound::SamplePlayer* samplePlayer() override { return replays ? &player : nullptr; }
    sound::SamplePlayer player;
    bool replays = true;
};

/// A microphone that gives what the test queued, a block a read, on the window's own thread.
struct QueuedInput : listen::AudioInput {
    bool start(const std::string&) override { return true; }
    void stop() override { }
    std::size_t read(std::span<float> out) override
    {
        const std::size_t n = std::min({out.size(), std::size_t{960}, queued.size() - at});
        std::copy_n(queued.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
        at += n;
        return n;
    }
    void discard() override { at = queued.size(); }
    listen::InputState state() const override { return listen::InputState::Running; }
    listen::CaptureFailure failure() const override { return {}; }
    double sampleRateHz() const override { return 48000.0; }
    std::vector<float> queued;
    std::size_t at = 0;
};

class PartitionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.sleep = [](int) {};
        env.locale = QLocale::c();
        env.answers = rows;
    }
    QString text(const char* name) const { return window.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    ReplayingDevice device;
    TMidi midi{device, [](int) {}, [](const std::string&) {}};
    exercise::Env env;
    std::shared_ptr<KeptRows> rows = std::make_shared<KeptRows>();
    ui::PartitionWindow window{midi, env, nullptr, exercise::Tuning(), kPhrases};
};

} // namespace

TEST_F(PartitionWindowTest, OffersTheInstalledPhrasesAndListsTheParts)
{
    auto* phrases = window.findChild<QComboBox*>("Phrases");
    ASSERT_NE(phrases, nullptr);
    QStringList offered;
    for (int i = 1; i < phrases->count(); ++i)
        offered << phrases->itemText(i);
    EXPECT_EQ(offered, (QStringList{"arpeges", "frere-jacques", "gamme-do-majeur", "tierces-sur-bourdon"}));
    ASSERT_TRUE(window.openFile(kPhrases + "/frere-jacques.musicxml"));
    auto* parts = window.findChild<QListWidget*>("Parts");
    ASSERT_EQ(parts->count(), 3);
    EXPECT_EQ(parts->item(1)->text(), QStringLiteral("Voix 2 — sol 2 à la 3 (32 notes)"));
    EXPECT_TRUE(text("Title").contains(QStringLiteral("do majeur (armure du fichier)"))) << text("Title").toStdString();
}

// No score, no tempo: the box's lowest value would read as one.
TEST_F(PartitionWindowTest, TheTempoIsADashUntilAScoreGivesOne)
{
    auto* tempo = window.findChild<QSpinBox*>("Tempo");
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->text(), QStringLiteral("—"));
    EXPECT_FALSE(tempo->isEnabled());
    ASSERT_TRUE(window.openFile(kPhrases + "/gamme-do-majeur.musicxml"));
    const int bpm = static_cast<int>(std::lround(window.exercise().settings().tempoBpm));
    EXPECT_EQ(tempo->text(), QStringLiteral("%1 à la noire").arg(bpm));
    EXPECT_TRUE(tempo->isEnabled());
    tempo->setValue(tempo->minimum());
    EXPECT_EQ(tempo->text(), QStringLiteral("%1 à la noire").arg(tempo->minimum())) << "a tempo chosen, not a dash";
}

TEST_F(PartitionWindowTest, ABadFileIsToldAndTheScoreBeforeKept)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/gamme-do-majeur.musicxml"));
    QTemporaryDir dir;
    const QString bad = dir.filePath("abime.mid");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A track announced 64 bytes long that stops after two.
    static constexpr char kCut[] = "MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\x40\0\x90";
    file.write(kCut, sizeof kCut - 1);
    file.close();
    EXPECT_FALSE(window.openFile(bad));
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("« abime.mid » : le fichier MIDI est abîmé")))
        << text("Status").toStdString();
    EXPECT_TRUE(window.exercise().score().has_value());
    EXPECT_EQ(window.exercise().fileName(), QStringLiteral("gamme-do-majeur.musicxml"));
}

TEST_F(PartitionWindowTest, ATakeIsJudgedOntoTheRollAndIntoTheRecord)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/tierces-sur-bourdon.musicxml"));
    const auto targets = window.exercise().targets();
    ASSERT_EQ(targets.size(), 7u);
    EXPECT_EQ(targets[1].reason, QStringLiteral("tierce pure de do"));
    material::PhraseShape shape;
    for (const auto& t : targets)
        shape.hz.push_back(t.targetHz * std::exp2(-6 / 1200.0)); // every note 6 cents flat
    shape.noteMs = 400;
    const material::Phrase phrase = material::makePhrase(shape);
    window.judge(phrase.samples, 48000.0);
    EXPECT_TRUE(text("Summary").startsWith(QStringLiteral("7 notes sur 7 · écart moyen 6")))
        << text("Summary").toStdString();
    EXPECT_TRUE(text("Summary").contains(QStringLiteral("la tonalité n'a pas bougé"))) << text("Summary").toStdString();
    ASSERT_EQ(rows->rows.size(), 7u);
    for (const auto& row : rows->rows)
        EXPECT_NEAR(row.deviationCents, -6.0, 1.0);
    EXPECT_EQ(rows->rows[1].exercise, exercise::AnswerExercise::Partition);
}

TEST_F(PartitionWindowTest, TheAccompanimentCountsInThenPlaysTheOtherPartsPure)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/tierces-sur-bourdon.musicxml"));
    window.findChild<QRadioButton*>("Accompanied")->setChecked(true);
    auto& ex = window.exercise();
    ex.settings().tempoBpm = 60;
    const auto events = ex.accompaniment();
    const double c4 = 440.0 * std::exp2(-9 / 12.0);
    // Four clicks on the first note, one a second, then the drone on channel 2 from the fourth second.
    std::vector<int> clicks;
    std::vector<const exercise::AccompanimentEvent*> drone;
    for (const auto& e : events) {
        if (e.channel == 1 && e.on)
            clicks.push_back(e.atMs);
        if (e.channel == 2)
            drone.push_back(&e);
    }
    EXPECT_EQ(clicks, (std::vector<int>{0, 1000, 2000, 3000}));
    ASSERT_EQ(drone.size(), 8u);
    EXPECT_EQ(drone[0]->atMs, 4000);
    EXPECT_TRUE(drone[0]->on);
    EXPECT_NEAR(drone[0]->hz, c4 / 2, 1e-9); // the tonic an octave under the voice's first note
    EXPECT_EQ(drone[1]->atMs, 7999);
    EXPECT_FALSE(drone[1]->on);
    EXPECT_EQ(ex.countInMs(), 4000);
    EXPECT_EQ(ex.partMs(), 16000);
}

TEST_F(PartitionWindowTest, TheTakeIsHeardBackAsSungAfterTheFirstNote)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/gamme-do-majeur.musicxml"));
    auto* voice = window.findChild<QPushButton*>("ReplayVoice");
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->isEnabled()) << "nothing sung yet";
    material::PhraseShape shape;
    for (const auto& t : window.exercise().targets())
        shape.hz.push_back(t.targetHz * std::exp2(12 / 1200.0));
    shape.noteMs = 300;
    const material::Phrase phrase = material::makePhrase(shape);
    window.judge(phrase.samples, 48000.0);
    ASSERT_TRUE(voice->isEnabled());

    device.sent.clear();
    QTest::keyClick(&window, Qt::Key_V);
    EXPECT_EQ(text("Status"), QStringLiteral("Votre voix, telle que vous l'avez chantée…"));
    // The first note as it was given, on the reference channel, before the voice.
    const auto words = device.words();
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](std::uint32_t w) {
        return (w & 0xF0) == 0x90 && (w & 0x0F) == 0 && ((w >> 16) & 0x7F) > 0;
    }));
    // The voice handed to the output is the take itself, its level brought up, untouched in pitch.
    const std::vector<float>& take = phrase.samples;
    const std::size_t frames = take.size() + 4800;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    device.player.mixInto(left.data(), right.data(), static_cast<int>(left.size()));
    EXPECT_FALSE(device.player.playing());
    float loudest = 0.0F;
    for (const float x : take)
        loudest = std::max(loudest, std::fabs(x));
    const float gain = 0.3F / loudest;
    double error = 0;
    for (std::size_t n = 4800; n + 4800 < take.size(); ++n)
        error = std::max(error, static_cast<double>(std::fabs(left[n] - take[n] * gain)));
    EXPECT_LT(error, 1e-5);
    for (std::size_t n = take.size(); n < left.size(); ++n)
        ASSERT_EQ(left[n], 0.0F) << "nothing after the take, at " << n;

    // A score opened: the take kept was the other score's.
    ASSERT_TRUE(window.openFile(kPhrases + "/arpeges.mid"));
    EXPECT_FALSE(voice->isEnabled());
}

TEST_F(PartitionWindowTest, AnOutputThatCannotReplayTheVoiceSaysSo)
{
    device.replays = false;
    ASSERT_TRUE(window.openFile(kPhrases + "/gamme-do-majeur.musicxml"));
    material::PhraseShape shape;
    for (const auto& t : window.exercise().targets())
        shape.hz.push_back(t.targetHz);
    shape.noteMs = 300;
    window.judge(material::makePhrase(shape).samples, 48000.0);
    window.findChild<QPushButton*>("ReplayVoice")->click();
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Votre voix ne peut être rejouée que par le synthétiseur")))
        << text("Status").toStdString();
}

// Through loudspeakers the microphone hears the first note's release as listening starts, at the
// note's very pitch: it is not the singer's first note, nor one too many.
TEST_F(PartitionWindowTest, ACappellaTheFirstNotesReleaseIsNotTheVoice)
{
    auto owned = std::make_unique<QueuedInput>();
    QueuedInput& input = *owned;
    ui::PartitionWindow sung{midi, env, std::move(owned), exercise::Tuning(), kPhrases};
    ASSERT_TRUE(sung.openFile(kPhrases + "/tierces-sur-bourdon.musicxml"));
    const auto targets = sung.exercise().targets();
    QTest::keyClick(&sung, Qt::Key_Return);
    ASSERT_TRUE(sung.taking());
    // What the first note given was for stays as it was until the take is judged.
    const char* const kChoices[] = {"Parts", "Mode", "Cappella", "Accompanied", "Tempo", "Octave"};
    for (const char* name : kChoices)
        EXPECT_FALSE(sung.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;

    material::PhraseShape release;
    release.hz = {targets.front().targetHz};
    release.noteMs = 300;
    release.leadMs = 0;
    release.tailMs = 0;
    input.queued = material::makePhrase(release).samples;
    material::PhraseShape voice;
    for (const auto& t : targets)
        voice.hz.push_back(t.targetHz * std::exp2(10 / 1200.0)); // every note 10 cents sharp
    voice.noteMs = 400;
    voice.leadMs = 500;
    const std::vector<float> phrase = material::makePhrase(voice).samples;
    input.queued.insert(input.queued.end(), phrase.begin(), phrase.end());
    while (input.at < input.queued.size())
        sung.pollInput();
    QTest::keyClick(&sung, Qt::Key_Return);
    ASSERT_FALSE(sung.taking());
    for (const char* name : kChoices)
        EXPECT_TRUE(sung.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;

    const QString summary = sung.findChild<QLabel*>("Summary")->text();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("7 notes sur 7 · écart moyen 10"))) << summary.toStdString();
    ASSERT_EQ(rows->rows.size(), 7u);
    EXPECT_NEAR(rows->rows[0].deviationCents, 10.0, 1.0) << "the first note judged is the singer's";
}

// Through loudspeakers an accompanied take holds the other parts between the voice's notes.
TEST_F(PartitionWindowTest, AMicrophoneThatHearsTheAccompanimentIsTold)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/tierces-sur-bourdon.musicxml"));
    const auto targets = window.exercise().targets();
    const double drone = targets.front().targetHz / 2;
    std::vector<double> voice;
    std::vector<double> voiceAndDrone;
    for (const auto& t : targets) {
        voice.push_back(t.targetHz);
        voiceAndDrone.push_back(t.targetHz);
        voiceAndDrone.push_back(drone * 1.5); // the drone's fifth, as a piano or the bass would fill in
    }
    const struct {
        const char* what;
        std::vector<double> hz;
        bool accompanied;
        const char* says;
    } cases[] = {
        {"the voice alone, accompanied", voice, true, "Phrase entendue."},
        {"the voice and the other part", voiceAndDrone, true, "le micro entend sans doute l'accompagnement"},
        {"notes too many a cappella", voiceAndDrone, false, "Phrase entendue."},
        {"nothing", {}, true, "Aucune note entendue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.exercise().settings().accompanied = c.accompanied;
        material::PhraseShape shape;
        shape.hz = c.hz;
        shape.noteMs = 300;
        const std::vector<float> take
            = c.hz.empty() ? std::vector<float>(48000, 0.0F) : material::makePhrase(shape).samples;
        window.judge(take, 48000.0);
        EXPECT_TRUE(text("Status").contains(QString::fromUtf8(c.says))) << text("Status").toStdString();
    }
}

// Legato, a semitone sung narrow (mi a quarter tone sharp, fa a quarter tone flat) is one note to
// the pitch alone; the part's own notes part it again.
TEST_F(PartitionWindowTest, ASemitoneSungNarrowInLegatoIsTwoNotes)
{
    ASSERT_TRUE(window.openFile(kPhrases + "/gamme-do-majeur.musicxml"));
    const auto targets = window.exercise().targets();
    material::PhraseShape shape;
    std::vector<double> offCents;
    for (const auto& t : targets) {
        const int pc = t.note.key % 12;
        // mi and si sharp, fa and do above them flat: each semitone sung 50 c wide.
        const double off = pc == 4 || pc == 11 ? 25.0 : (pc == 5 || (pc == 0 && t.note.key > 60)) ? -25.0 : 0.0;
        offCents.push_back(off);
        shape.hz.push_back(t.targetHz * std::exp2(off / 1200.0));
    }
    shape.legato = true;
    shape.noteMs = 400;
    window.judge(material::makePhrase(shape).samples, 48000.0);
    const auto& verdict = window.exercise().lastVerdict();
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->missed, 0) << verdict->summary.toStdString();
    EXPECT_EQ(verdict->extra, 0) << verdict->summary.toStdString();
    ASSERT_EQ(rows->rows.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_NEAR(rows->rows[i].deviationCents, offCents[i], 1.5) << "note " << i;
}
