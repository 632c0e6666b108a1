// The window "Chanter ou jouer" on a scripted input: keys, the reference then listening, verdicts, reasons, failures,
// the record.
#include "Harness.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "exercise/SingTexts.h"
#include "tests/support/SungMaterial.h"
#include "ui/NotePicture.h"
#include "ui/PartitionWindow.h"
#include "ui/SingWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>

namespace ui::testing {
namespace {

/// An input that delivers what the test queues, as a sound server would: a fragment a read. It is
/// read on the window's analysis thread, and scripted from the test's.
class ScriptedInput : public listen::AudioInput {
public:
    struct Shared {
        mutable std::mutex mutex;
        std::deque<float> queued;
        listen::InputState failOnStart = listen::InputState::Running;
        listen::InputState state = listen::InputState::Stopped;
        std::string startedWith = "<never>";
        int starts = 0;
        int discards = 0;

        void push(const std::vector<float>& samples)
        {
            const std::lock_guard lock(mutex);
            queued.insert(queued.end(), samples.begin(), samples.end());
        }
        bool empty() const
        {
            const std::lock_guard lock(mutex);
            return queued.empty();
        }
        void set(listen::InputState now, listen::InputState onStart)
        {
            const std::lock_guard lock(mutex);
            state = now;
            failOnStart = onStart;
        }
        listen::InputState stateNow() const
        {
            const std::lock_guard lock(mutex);
            return state;
        }
        std::string started() const
        {
            const std::lock_guard lock(mutex);
            return startedWith;
        }
        int discarded() const
        {
            const std::lock_guard lock(mutex);
            return discards;
        }
    };
    explicit ScriptedInput(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }
    bool start(const std::string& source) override
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->startedWith = source;
        ++m_shared->starts;
        m_shared->state = m_shared->failOnStart;
        return m_shared->state == listen::InputState::Running;
    }
    void stop() override
    {
        const std::lock_guard lock(m_shared->mutex);
        if (!listen::isFailure(m_shared->state))
            m_shared->state = listen::InputState::Stopped;
    }
    std::size_t read(std::span<float> out) override
    {
        const std::lock_guard lock(m_shared->mutex);
        const std::size_t count = std::min({out.size(), m_shared->queued.size(), std::size_t{480}});
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = m_shared->queued.front();
            m_shared->queued.pop_front();
        }
        return count;
    }
    void discard() override
    {
        const std::lock_guard lock(m_shared->mutex);
        ++m_shared->discards;
    }
    listen::InputState state() const override { return m_shared->stateNow(); }
    listen::CaptureFailure failure() const override { return {m_shared->stateNow(), {}, {}, {}, {}}; }
    double sampleRateHz() const override { return material::kRateHz; }

private:
    std::shared_ptr<Shared> m_shared;
};

class CapturingSink : public exercise::AnswerSink {
public:
    void append(const exercise::AnswerRow& row) override { lines.push_back(exercise::HistoryLine(row).toStdString()); }
    std::vector<std::string> lines;
};

class SingWindowTest : public WindowTest {
public:
    void openSing(const QString& rememberedInput = {})
    {
        env.answers = sink;
        configPath = QDir(logDir.path()).filePath(QStringLiteral("config/sonavire/sonavire.conf"));
        if (!rememberedInput.isEmpty()) {
            ASSERT_TRUE(saveInputName(rememberedInput, configPath));
        }
        window = std::make_unique<SingWindow>(midi, env, std::make_unique<ScriptedInput>(input),
                                              std::vector<listen::InputSource>{{"mic", "Micro USB"}}, configPath,
                                              nullptr, listening);
        window->show();
    }
    template <typename T = QLabel>
    T* find(const char* name) const
    {
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    void queue(const std::vector<float>& samples) { input->push(samples); }
    /// Lets the analysis thread read all that was queued and the window show what it posted,
    /// until the window stops listening (a verdict) or `done` holds.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 30'000)
    {
        return QTest::qWaitFor([&] { return done(); }, timeoutMs);
    }
    /// Everything queued read, then quietTurns fragments of silence, until a verdict.
    void listenAll(int quietTurns = 100)
    {
        waitFor([&] { return !window->listening() || input->empty(); });
        if (window->listening() && quietTurns > 0) {
            queue(std::vector<float>(static_cast<std::size_t>(quietTurns) * 480, 0.0F));
            waitFor([&] { return !window->listening() || input->empty(); });
        }
        // What the thread read last is analysed and posted.
        waitFor([&] { return !window->listening(); }, 500);
    }

    /// Never said lost for a pause in the test's script, unless a test asks.
    listen::Listener::Settings listening{.silentInputMs = 600'000};
    std::shared_ptr<ScriptedInput::Shared> input = std::make_shared<ScriptedInput::Shared>();
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    QString configPath;
    std::unique_ptr<SingWindow> window;
};

// The settle time after the reference, as the window drops it.
std::vector<float> settle() { return std::vector<float>(static_cast<std::size_t>(0.25 * material::kRateHz), 0.0F); }

TEST_F(SingWindowTest, ReturnAsksSoundsTheReferenceAndTheNoteHeardIsJudgedAndRecorded)
{
    openSing();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sonavire — Chanter ou jouer"));
    EXPECT_TRUE(text("Headphones").startsWith(QStringLiteral("Un casque aide")));
    QTest::keyClick(window.get(), Qt::Key_Return);
    const exercise::SingQuestion q = window->exercise().question();
    EXPECT_TRUE(text("Question").contains(exercise::IntervalName(14, q.intervalIndex)));
    EXPECT_TRUE(text("Question").endsWith(QStringLiteral("référence : ") + exercise::NoteName(q.referenceHz)))
        << text("Question").toStdString();
    EXPECT_EQ(sleeps, std::vector<int>{1000}) << "the reference sounds for a second";
    ASSERT_TRUE(window->listening());
    EXPECT_EQ(text("Status"), QStringLiteral("À vous : chantez ou jouez la note."));
    EXPECT_TRUE(waitFor([&] { return input->discarded() >= 1; }))
        << "what the microphone heard of the reference is dropped";
    EXPECT_EQ(input->started(), "");

    // Sung an octave below, 12 cents flat, in a room.
    queue(settle());
    queue(material::makeNote({.hz = q.targetHz / 2.0 * std::exp2(-12.0 / 1200.0), .harmonics = 8, .snrDb = 30.0})
              .samples);
    listenAll();
    EXPECT_FALSE(window->listening());
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes 12 cents trop bas"));
    EXPECT_EQ(text("Mark"), QStringLiteral("Note: 17"));
    EXPECT_EQ(text("Average"), QStringLiteral("Moyenne  : 17"));
    EXPECT_TRUE(find<QPushButton>("ReplaySung")->isEnabled());
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[0]).endsWith(",17.00,1,successives,tempere,440.0,egal,chant"))
        << sink->lines[0];
    const exercise::HistoryData row = exercise::ParseHistory(QByteArray::fromStdString(sink->lines[0]));
    ASSERT_EQ(row.rows.size(), 1u);
    EXPECT_NEAR(row.rows[0].deviationCents, -12.0, 0.3);
    EXPECT_NEAR(row.rows[0].targetHz, q.targetHz, 1e-4);

    // Space: the reference again, nothing listened to once answered.
    sleeps.clear();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(sleeps, std::vector<int>{1000});
    EXPECT_FALSE(window->listening());
    // The replays: reference then the sung note, reference then the target.
    sleeps.clear();
    QTest::mouseClick(find<QPushButton>("ReplaySung"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("ReplayTarget"), Qt::LeftButton);
    EXPECT_EQ(sleeps, (std::vector<int>{800, 800, 800, 800}));

    // Return: the next question; the octave now counts.
    find<QCheckBox>("OctaveCounts")->setChecked(true);
    QTest::keyClick(window.get(), Qt::Key_Return);
    const exercise::SingQuestion next = window->exercise().question();
    EXPECT_EQ(text("Questions"), QStringLiteral("Questions: 2"));
    EXPECT_EQ(text("Verdict"), QString());
    queue(settle());
    queue(material::makeNote({.hz = next.targetHz / 2.0, .harmonics = 8}).samples);
    listenAll();
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes 1200 cents trop bas"));
    EXPECT_EQ(text("Average"), QStringLiteral("Moyenne  : 8,5"));

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(waitFor([&] { return input->stateNow() == listen::InputState::Stopped; }));
}

TEST_F(SingWindowTest, SilenceNoiseAndClippingAreSaidAndListeningGoesOn)
{
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    const double target = window->exercise().question().targetHz;
    queue(settle());
    queue(std::vector<float>(static_cast<std::size_t>(8.5 * material::kRateHz), 0.0F));
    EXPECT_TRUE(waitFor([&] { return text("Status").startsWith(QStringLiteral("Silence")); }))
        << text("Status").toStdString();
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Silence : rien n'est entendu")));
    EXPECT_TRUE(window->listening());
    EXPECT_TRUE(sink->lines.empty());

    queue(material::makeNoise(-20.0, 8500));
    EXPECT_TRUE(waitFor([&] { return text("Status").startsWith(QStringLiteral("Bruit")); }))
        << text("Status").toStdString();
    EXPECT_TRUE(window->listening());
    // The meter moves ten times a second.
    EXPECT_TRUE(waitFor([&] { return find<QProgressBar>("Level")->value() > -30; }, 1000))
        << find<QProgressBar>("Level")->value();

    queue(material::makeNote({.hz = target, .harmonics = 4, .clipGain = 8.0}).samples);
    listenAll();
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes juste sur la note"));
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Entrée saturée")));
    EXPECT_EQ(text("Status"), QStringLiteral("Note entendue (entrée saturée)."));
    EXPECT_EQ(sink->lines.size(), 1u);

    // The saturation was that note's: the next one, sung clean, is said clean.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(text("InputWarning"), QString());
    queue(settle());
    queue(material::makeNote({.hz = window->exercise().question().targetHz, .harmonics = 4}).samples);
    listenAll();
    EXPECT_EQ(text("Status"), QStringLiteral("Note entendue."));
    EXPECT_EQ(text("InputWarning"), QString());
}

// A sound server gone: the reference cannot sound, so no note is judged against it, whether the
// output was silent when the reference played or fell silent while it was held.
TEST_F(SingWindowTest, NoNoteIsJudgedWhileTheReferenceCannotSound)
{
    openSing();
    device.sounding = false;
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_FALSE(window->listening()) << "nothing to sing against";
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Le son ne sort pas"))) << text("Status").toStdString();

    // The sound is back: Space plays the reference again, and the note is judged.
    device.sounding = true;
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(window->listening());
    const double target = window->exercise().question().targetHz;
    queue(settle());
    queue(material::makeNote({.hz = target, .harmonics = 6}).samples);
    listenAll();
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes juste sur la note"));
    EXPECT_EQ(sink->lines.size(), 1u);

    // Held under the note, the reference goes silent while the user sings: no verdict either.
    find<QCheckBox>("ReferenceHeld")->setChecked(true);
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    device.sounding = false;
    queue(material::makeNote({.hz = window->exercise().question().targetHz, .harmonics = 6}).samples);
    listenAll();
    EXPECT_FALSE(window->listening());
    EXPECT_EQ(text("Verdict"), QString());
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Le son ne sort pas"))) << text("Status").toStdString();
    EXPECT_EQ(sink->lines.size(), 1u) << "no row for a note judged against nothing";
}

TEST_F(SingWindowTest, InputFailuresAreSaidInFrenchAndTheQuestionWaitsForTheInput)
{
    const struct {
        listen::InputState state;
        const char* start;
    } cases[] = {
        {listen::InputState::NoServer, "Aucun serveur de son"},
        {listen::InputState::NoDevice, "Aucune entrée audio"},
        {listen::InputState::NoPermission, "L'accès au micro est refusé"},
        {listen::InputState::MonitorOnly, "Aucun micro : l'entrée par défaut du serveur est le son des haut-parleurs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        input = std::make_shared<ScriptedInput::Shared>();
        input->failOnStart = c.state;
        openSing();
        QTest::keyClick(window.get(), Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return window->waitingForInput(); }));
        EXPECT_TRUE(window->listening()) << "the question stays open";
        EXPECT_TRUE(text("InputWarning").startsWith(QString::fromUtf8(c.start))) << text("InputWarning").toStdString();
        EXPECT_EQ(text("Status"), QStringLiteral("En attente de l'entrée audio…"));
    }

    // The input comes (a microphone plugged in): the message goes, the note is judged.
    input->set(listen::InputState::MonitorOnly, listen::InputState::Running);
    queue(settle());
    EXPECT_TRUE(waitFor([&] { return !window->waitingForInput(); }));
    EXPECT_EQ(text("InputWarning"), QString());
    EXPECT_EQ(text("Status"), QStringLiteral("À vous : chantez ou jouez la note."));
    const double target = window->exercise().question().targetHz;
    queue(settle());
    queue(material::makeNote({.hz = target * std::exp2(7.0 / 1200.0), .harmonics = 6}).samples);
    listenAll();
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes 7 cents trop haut"));

    // The server goes away while listening: said, then gone once the server is back.
    QTest::keyClick(window.get(), Qt::Key_Return);
    queue(settle());
    ASSERT_TRUE(waitFor([&] { return input->empty(); }));
    input->set(listen::InputState::ServerGone, listen::InputState::NoServer);
    EXPECT_TRUE(waitFor([&] { return window->waitingForInput(); }));
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")))
        << text("InputWarning").toStdString();
    EXPECT_TRUE(window->listening());
    input->set(listen::InputState::NoServer, listen::InputState::Running);
    queue(settle());
    EXPECT_TRUE(waitFor([&] { return !window->waitingForInput(); }));
    EXPECT_EQ(text("InputWarning"), QString());
    EXPECT_TRUE(window->listening());
}

// An input that runs but delivers nothing (suspended without a word, a frozen server) is said
// lost within a second and back once it delivers again.
TEST_F(SingWindowTest, AnInputThatDeliversNothingIsSaidAndTheWindowWaits)
{
    listening.silentInputMs = 300;
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return window->waitingForInput(); }, 5000));
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("L'entrée audio ne donne plus de son")))
        << text("InputWarning").toStdString();
    queue(settle());
    EXPECT_TRUE(waitFor([&] { return !window->waitingForInput(); }, 5000));
    EXPECT_EQ(text("InputWarning"), QString());
}

// The input is chosen in the "Son" dialog: the window says which one it listens to and where
// to change it, and follows what the dialog saves.
TEST_F(SingWindowTest, TheInputChosenInTheSoundDialogIsShownAndUsed)
{
    openSing(QStringLiteral("mic"));
    for (const QComboBox* list : window->findChildren<QComboBox*>())
        EXPECT_EQ(list->findText(QStringLiteral("Micro USB")), -1) << "no input list in this window";
    EXPECT_TRUE(text("Input").contains(QStringLiteral("Micro USB"))) << text("Input").toStdString();
    EXPECT_TRUE(text("Input").contains(QStringLiteral("« Son »"))) << text("Input").toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return input->started() == "mic"; })) << input->started();

    // Saved meanwhile (the dialog of this program or of --sound-settings): the next question
    // listens to the default input.
    ASSERT_TRUE(saveInputName(QString(), configPath));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return input->started().empty(); })) << input->started();
    EXPECT_TRUE(text("Input").contains(QStringLiteral("par défaut"))) << text("Input").toStdString();

    // Another server's input (the driver became JACK): listening goes on there at once, on the
    // input saved, shown by its name when the server gives no description.
    ASSERT_TRUE(saveInputName(QStringLiteral("system:capture_2"), configPath));
    auto jack = std::make_shared<ScriptedInput::Shared>();
    ASSERT_TRUE(window->listening());
    window->setInput(std::make_unique<ScriptedInput>(jack), {{"system:capture_2", ""}});
    EXPECT_EQ(input->stateNow(), listen::InputState::Stopped) << "the old input is let go";
    EXPECT_TRUE(waitFor([&] { return jack->started() == "system:capture_2"; })) << jack->started();
    EXPECT_TRUE(window->listening());
    EXPECT_TRUE(text("Input").contains(QStringLiteral("system:capture_2"))) << text("Input").toStdString();
}

// Alone or over the main window, the window offers the "Son" dialog itself instead of sending
// the user to a main window that may not be there; its width stays from one question to the
// next, and Escape closes it.
TEST_F(SingWindowTest, OpensSonItselfKeepsItsWidthAndEscapeCloses)
{
    openSing();
    EXPECT_FALSE(text("Input").contains(QStringLiteral("principale"))) << text("Input").toStdString();
    int opened = 0;
    window->setOpenSoundSettings([&opened] { ++opened; });
    auto* openSound = find<QPushButton>("OpenSound");
    ASSERT_NE(openSound, nullptr);
    EXPECT_EQ(openSound->text(), QStringLiteral("Ouvrir « Son »…"));
    openSound->click();
    EXPECT_EQ(opened, 1);

    QCoreApplication::processEvents();
    const int width = window->width();
    for (int q = 0; q < 14; ++q) {
        window->nextQuestion();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->width(), width) << text("Question").toStdString();
    }
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SingWindowTest, TheLiveTraceIsOffUnlessChosenAndThePictureFollowsTheVerdict)
{
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    const double target = window->exercise().question().targetHz;
    queue(settle());
    const std::vector<float> note
        = material::makeNote({.hz = target * std::exp2(20.0 / 1200.0), .harmonics = 6}).samples;
    const auto part = [&note](double from, double to) {
        return std::vector<float>(note.begin() + static_cast<std::ptrdiff_t>(from * note.size()),
                                  note.begin() + static_cast<std::ptrdiff_t>(to * note.size()));
    };
    auto* picture = find<NotePicture>("NotePicture");
    queue(part(0.0, 0.3));
    ASSERT_TRUE(waitFor([&] { return input->empty(); }));
    QTest::qWait(100);
    EXPECT_FALSE(picture->hasModel()) << "nothing shown while singing unless chosen";
    find<QCheckBox>("LiveNeedle")->setChecked(true);
    queue(part(0.3, 0.45));
    const auto lastCents = [&]() -> std::optional<double> {
        const auto& points = picture->model().points;
        return points.empty() ? std::nullopt : points.back().cents;
    };
    EXPECT_TRUE(waitFor([&] { return lastCents() && std::fabs(*lastCents() - 20.0) < 1.0; }, 5000))
        << (lastCents() ? *lastCents() : -999.0);
    EXPECT_TRUE(picture->model().verdict.isEmpty()) << "live: no verdict yet";
    EXPECT_TRUE(window->listening()) << "the verdict still waits for the note's end";

    // The verdict: the picture of the note as sung, the part read marked, the verdict beside it.
    queue(part(0.45, 1.0));
    listenAll();
    ASSERT_FALSE(window->listening());
    const exercise::NotePictureModel& model = picture->model();
    EXPECT_EQ(model.verdict, text("Verdict"));
    ASSERT_TRUE(model.readFrom && model.readTo && model.judgedCents);
    EXPECT_LT(*model.readFrom, *model.readTo);
    EXPECT_NEAR(*model.judgedCents, 20.0, 0.5);
    ASSERT_EQ(window->takes().size(), 1u);
    EXPECT_GT(window->takes().latest()->take.samples.size(), 0u);
}

TEST_F(SingWindowTest, TheReferenceHeldWhileSingingIsAChoiceRememberedAndNotchedOut)
{
    openSing();
    auto* held = find<QCheckBox>("ReferenceHeld");
    EXPECT_EQ(held->text(), QStringLiteral("Référence tenue pendant que vous chantez"));
    EXPECT_FALSE(held->isChecked()) << "off by default: the reference is silent while listening";
    held->setChecked(true);
    EXPECT_TRUE(exercise::loadPreferences(configPath).singReferenceHeld);

    QTest::keyClick(window.get(), Qt::Key_Return);
    const exercise::SingQuestion q = window->exercise().question();
    EXPECT_EQ(sleeps, std::vector<int>{1000});
    ASSERT_TRUE(window->listening());
    EXPECT_TRUE(window->exercise().referenceSounding()) << "the reference goes on while the window listens";

    // No headphones: the reference reaches the microphone as loud as the note, from the start.
    // (A unison or an octave is sung under the reference: above it, it would hide in it.)
    const double sung = q.intervalIndex % 12 == 0 ? q.referenceHz / 2.0 : q.targetHz;
    material::NoteShape shape{.hz = sung * std::exp2(-9.0 / 1200.0), .harmonics = 8};
    shape.referenceHz = q.referenceHz;
    shape.referenceDb = 0.0;
    shape.leadMs = 600;
    queue(material::makeNote(shape).samples);
    listenAll();
    EXPECT_FALSE(window->listening());
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes 9 cents trop bas"));
    EXPECT_FALSE(window->exercise().referenceSounding()) << "silenced by the verdict";
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(QByteArray::fromStdString(sink->lines[0]).contains(",simultanees,tempere,440.0,egal,chant"))
        << sink->lines[0];

    // The octave above the reference, whatever the question: hidden in the reference's partials.
    QTest::keyClick(window.get(), Qt::Key_Return);
    const exercise::SingQuestion next = window->exercise().question();
    shape.hz = 2.0 * next.referenceHz;
    shape.referenceHz = next.referenceHz;
    shape.steadyMs = 1500;
    queue(material::makeNote(shape).samples);
    waitFor([&] { return input->empty() || text("Status").startsWith(QStringLiteral("Indiscernable")); });
    waitFor([&] { return text("Status").startsWith(QStringLiteral("Indiscernable")); }, 1000);
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Indiscernable : votre note se confond avec la référence")))
        << text("Status").toStdString();
    EXPECT_EQ(text("Verdict"), QString()) << "no verdict on a note that cannot be told apart";
    EXPECT_TRUE(window->listening());
    EXPECT_TRUE(window->exercise().referenceSounding());
    EXPECT_EQ(sink->lines.size(), 1u);

    // Unchecked while listening: the reference is played again, then silent while listening.
    sleeps.clear();
    held->setChecked(false);
    EXPECT_EQ(sleeps, std::vector<int>{1000});
    EXPECT_TRUE(window->listening());
    EXPECT_FALSE(window->exercise().referenceSounding());
    EXPECT_FALSE(exercise::loadPreferences(configPath).singReferenceHeld);

    // Remembered: a window opened later starts with the choice saved.
    held->setChecked(true);
    window.reset();
    openSing();
    EXPECT_TRUE(find<QCheckBox>("ReferenceHeld")->isChecked());
}

// The drone: the tonic held (in the musician's tuning), what is sung against it named as the
// nearest interval with its distance to pure and tempered; no question, no mark, no record.
TEST_F(SingWindowTest, TheDroneHoldsItsTonicAndNamesTheIntervalSungAgainstIt)
{
    openSing();
    device.sent.clear();
    find<QCheckBox>("Drone")->setChecked(true);
    EXPECT_TRUE(window->droneOn());
    EXPECT_TRUE(text("Question").startsWith(QStringLiteral("Bourdon — référence : la 2 (LA 440")))
        << text("Question").toStdString();
    const std::vector<std::string> sentNow = sent();
    EXPECT_NE(std::find(sentNow.begin(), sentNow.end(), "C0 13"), sentNow.end()) << "the church organ";
    EXPECT_TRUE(std::any_of(sentNow.begin(), sentNow.end(), [](const std::string& m) {
        return m.starts_with("90 39");
    })) << "the tonic, la 2 (key 57), held on the reference channel";

    queue(material::makeNote({.hz = 220.0 * 1.5 * std::exp2(3.0 / 1200.0),
                              .harmonics = 6,
                              .referenceHz = 220.0,
                              .referenceDb = 0.0,
                              .leadMs = 600,
                              .steadyMs = 1500})
              .samples);
    EXPECT_TRUE(waitFor(
        [&] {
            return text("DroneInterval")
                .startsWith(
                    QStringLiteral("quinte juste : à 3 c de la quinte pure, 5 c au-dessus de la quinte tempérée"));
        },
        10'000))
        << text("DroneInterval").toStdString();
    EXPECT_TRUE(find<NotePicture>("NotePicture")->hasModel()) << "the trace as it is sung";
    queue(std::vector<float>(48000, 0.0F));
    waitFor([&] { return input->empty(); });
    QTest::qWait(100);
    EXPECT_TRUE(window->listening()) << "listening goes on, nothing judged";
    EXPECT_TRUE(sink->lines.empty());
    EXPECT_EQ(window->exercise().questions(), 0);

    device.sent.clear();
    find<QCheckBox>("Drone")->setChecked(false);
    const std::vector<std::string> after = sent();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& m) { return m.starts_with("80 39"); }))
        << "the tonic released";
    EXPECT_FALSE(window->listening());
}

TEST_F(WindowTest, CtrlMOpensTheSingingWindow)
{
    open();
    auto* entry = control<QAction>("OpenSing");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_TRUE(form1->actions().contains(entry)) << "the key works with the menu closed";
    entry->trigger();
    auto* sing = form1->findChild<SingWindow*>();
    ASSERT_NE(sing, nullptr);
    EXPECT_TRUE(sing->isVisible());
    sing->close();
}

TEST_F(SingWindowTest, PartitionOpensTheScoreWindowOnceAndStopsListening)
{
    openSing();
    window->exercise().setTuning(exercise::Tuning().withA4(4150));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    auto* entry = find<QPushButton>("OpenScore");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Partition…"));
    entry->click();
    EXPECT_FALSE(window->listening()) << "the score listens to the same input";
    auto* score = window->findChild<PartitionWindow*>();
    ASSERT_NE(score, nullptr);
    EXPECT_TRUE(score->isVisible());
    EXPECT_EQ(score->windowTitle(), QStringLiteral("Sonavire — Partition"));
    EXPECT_EQ(score->exercise().settings().tuning.a4Tenths(), 4150) << "in the run's tuning";
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(window->findChildren<PartitionWindow*>().size(), 1u) << "one score window";
    score->close();
}

TEST_F(WindowTest, TheSingingWindowsPartitionIsTheMainWindows)
{
    open();
    control<QAction>("OpenSing")->trigger();
    auto* sing = form1->findChild<SingWindow*>();
    ASSERT_NE(sing, nullptr);
    sing->findChild<QPushButton*>(QStringLiteral("OpenScore"))->click();
    auto* score = form1->findChild<PartitionWindow*>();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->parentWidget(), form1.get()) << "the main window's own score window";
    EXPECT_TRUE(score->isVisible());
    control<QAction>("OpenScore")->trigger();
    EXPECT_EQ(form1->findChildren<PartitionWindow*>().size(), 1u);
    score->close();
    sing->close();
}

} // namespace
} // namespace ui::testing
