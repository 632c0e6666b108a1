// The window "Chanter ou jouer" on a scripted input: keys, the reference then listening, verdicts, reasons, failures,
// the record.
#include "Harness.h"

#include "exercise/AnswerHistory.h"
#include "exercise/Preferences.h"
#include "tests/support/SungMaterial.h"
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

namespace ui::testing {
namespace {

/// An input that delivers what the test queues, as a sound server would: a fragment a read.
class ScriptedInput : public listen::AudioInput {
public:
    struct Shared {
        std::deque<float> queued;
        listen::InputState failOnStart = listen::InputState::Running;
        listen::InputState state = listen::InputState::Stopped;
        std::string startedWith = "<never>";
        int discards = 0;
    };
    explicit ScriptedInput(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }
    bool start(const std::string& source) override
    {
        m_shared->startedWith = source;
        m_shared->state = m_shared->failOnStart;
        return m_shared->state == listen::InputState::Running;
    }
    void stop() override { m_shared->state = listen::InputState::Stopped; }
    std::size_t read(std::span<float> out) override
    {
        const std::size_t count = std::min({out.size(), m_shared->queued.size(), std::size_t{480}});
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = m_shared->queued.front();
            m_shared->queued.pop_front();
        }
        return count;
    }
    void discard() override { ++m_shared->discards; }
    listen::InputState state() const override { return m_shared->state; }
    std::string error() const override { return listen::stateText(m_shared->state); }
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
                                              std::vector<listen::InputSource>{{"mic", "Micro USB"}}, configPath);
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
    void queue(const std::vector<float>& samples)
    {
        input->queued.insert(input->queued.end(), samples.begin(), samples.end());
    }
    /// The listening loop's turns until nothing is left to read, then some of silence.
    void listenAll(int quietTurns = 100)
    {
        while (!input->queued.empty() && window->listening())
            window->pollInput();
        for (int i = 0; i < quietTurns && window->listening(); ++i) {
            queue(std::vector<float>(480, 0.0F));
            window->pollInput();
        }
    }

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
    EXPECT_EQ(sleeps, std::vector<int>{1000}) << "the reference sounds for a second";
    ASSERT_TRUE(window->listening());
    EXPECT_EQ(text("Status"), QStringLiteral("À vous : chantez ou jouez la note."));
    EXPECT_EQ(input->startedWith, "");
    EXPECT_GE(input->discards, 1) << "what the microphone heard of the reference is dropped";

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
    EXPECT_EQ(input->state, listen::InputState::Stopped);
}

TEST_F(SingWindowTest, SilenceNoiseAndClippingAreSaidAndListeningGoesOn)
{
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    const double target = window->exercise().question().targetHz;
    queue(settle());
    queue(std::vector<float>(static_cast<std::size_t>(8.5 * material::kRateHz), 0.0F));
    listenAll(0);
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Silence : rien n'est entendu")));
    EXPECT_TRUE(window->listening());
    EXPECT_TRUE(sink->lines.empty());

    queue(material::makeNoise(-20.0, 8500));
    listenAll(0);
    EXPECT_TRUE(text("Status").startsWith(QStringLiteral("Bruit")));
    EXPECT_TRUE(window->listening());
    EXPECT_GT(find<QProgressBar>("Level")->value(), -30);

    queue(material::makeNote({.hz = target, .harmonics = 4, .clipGain = 8.0}).samples);
    listenAll();
    EXPECT_EQ(text("Verdict"), QStringLiteral("Vous êtes juste sur la note"));
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Entrée saturée")));
    EXPECT_EQ(sink->lines.size(), 1u);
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

// The sound server gone while listening, then back: its loss is not left on the window.
TEST_F(SingWindowTest, TheServerGoneIsNoLongerSaidOnceTheSoundIsBack)
{
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    input->state = listen::InputState::ServerGone;
    device.sounding = false;
    window->pollInput();
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")));
    QTest::qWait(600);
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")))
        << "still true while the sound is gone";
    device.sounding = true;
    QTest::qWait(600);
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Le serveur de son est de retour")))
        << text("InputWarning").toStdString();
}

TEST_F(SingWindowTest, InputFailuresAreSaidInFrench)
{
    const struct {
        listen::InputState state;
        const char* start;
    } cases[] = {
        {listen::InputState::NoServer, "Aucun serveur de son"},
        {listen::InputState::NoDevice, "Aucune entrée audio"},
        {listen::InputState::NoPermission, "L'accès au micro est refusé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        input = std::make_shared<ScriptedInput::Shared>();
        input->failOnStart = c.state;
        openSing();
        QTest::keyClick(window.get(), Qt::Key_Return);
        EXPECT_FALSE(window->listening());
        EXPECT_TRUE(text("InputWarning").startsWith(QString::fromUtf8(c.start))) << text("InputWarning").toStdString();
        EXPECT_EQ(text("Status"), QStringLiteral("Pas d'écoute possible."));
    }

    // The server goes away while listening: said once, and the next question tries again.
    input = std::make_shared<ScriptedInput::Shared>();
    openSing();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(window->listening());
    input->state = listen::InputState::ServerGone;
    window->pollInput();
    EXPECT_FALSE(window->listening());
    EXPECT_TRUE(text("InputWarning").startsWith(QStringLiteral("Le serveur de son s'est arrêté")));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->listening());
}

// The input is chosen in the "Son" dialog: the window says which one it listens to and where
// to change it, and follows what the dialog saves.
TEST_F(SingWindowTest, TheInputChosenInTheSoundDialogIsShownAndUsed)
{
    openSing(QStringLiteral("mic"));
    EXPECT_EQ(window->findChild<QComboBox*>(), nullptr) << "no input list in this window";
    EXPECT_TRUE(text("Input").contains(QStringLiteral("Micro USB"))) << text("Input").toStdString();
    EXPECT_TRUE(text("Input").contains(QStringLiteral("« Son »"))) << text("Input").toStdString();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(input->startedWith, "mic");

    // Saved meanwhile (the dialog of this program or of --sound-settings): the next question
    // listens to the default input.
    ASSERT_TRUE(saveInputName(QString(), configPath));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(input->startedWith, "");
    EXPECT_TRUE(text("Input").contains(QStringLiteral("par défaut"))) << text("Input").toStdString();

    // Another server's input (the driver became JACK): listening goes on there at once, on the
    // input saved, shown by its name when the server gives no description.
    ASSERT_TRUE(saveInputName(QStringLiteral("system:capture_2"), configPath));
    auto jack = std::make_shared<ScriptedInput::Shared>();
    ASSERT_TRUE(window->listening());
    window->setInput(std::make_unique<ScriptedInput>(jack), {{"system:capture_2", ""}});
    EXPECT_EQ(input->state, listen::InputState::Stopped) << "the old input is let go";
    EXPECT_EQ(jack->startedWith, "system:capture_2");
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

TEST_F(SingWindowTest, TheLiveNeedleIsOffUnlessChosen)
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
    queue(part(0.0, 0.3));
    while (!input->queued.empty())
        window->pollInput();
    EXPECT_EQ(text("Needle"), QString());
    find<QCheckBox>("LiveNeedle")->setChecked(true);
    queue(part(0.3, 0.4));
    while (!input->queued.empty())
        window->pollInput();
    EXPECT_EQ(text("Needle"), QStringLiteral("+20 c"));
    EXPECT_TRUE(window->listening()) << "the verdict still waits for the note's end";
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
    while (!input->queued.empty() && !text("Status").startsWith(QStringLiteral("Indiscernable")))
        window->pollInput();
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

} // namespace
} // namespace ui::testing
