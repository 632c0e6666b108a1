// The diagnostics' routes: reports from other threads, before and after the main window exists,
// each user diagnostic one box over the window on the event loop's thread.
#include "app/DiagnosticsRouter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

using app::DiagnosticsRouter;
using sound::Audience;

namespace {

/// The widget application the router's boxes need, offscreen.
class Widgets {
public:
    Widgets() : m_app(m_argc, m_argv) { }

    static void runQueued()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private:
    int m_argc = 3;
    char m_name[10] = "app_tests";
    char m_platformOption[10] = "-platform";
    char m_platform[11] = "offscreen";
    char* m_argv[4] = {m_name, m_platformOption, m_platform, nullptr};
    QApplication m_app;
};

struct Box {
    QWidget* window;
    QString text;
};

/// The boxes a router would show, written down on the event loop's thread.
struct CountedBoxes {
    std::vector<Box> boxes;
    bool offThread = false;

    DiagnosticsRouter::ShowBox show()
    {
        return [this](QWidget* window, const QString& text) {
            offThread = offThread || QThread::currentThread() != qApp->thread();
            boxes.push_back({window, text});
            return nullptr;
        };
    }
};

void reportFromWorker(DiagnosticsRouter& router, const sound::Diagnostic& diagnostic)
{
    std::thread worker([sink = router.sink(), diagnostic] { sink(diagnostic); });
    worker.join();
}

TEST(DiagnosticsRouter, UserDiagnosticsFromAWorkerWaitForTheWindowThenShowOneBoxEach)
{
    Widgets widgets;
    CountedBoxes counted;
    DiagnosticsRouter router(counted.show());

    reportFromWorker(router, {Audience::User, "synthétiseur", "la banque de sons ne se charge pas"});
    reportFromWorker(router, {Audience::Log, "journal MIDI", "écriture impossible"});
    Widgets::runQueued();
    EXPECT_TRUE(counted.boxes.empty()) << "no window yet";

    QWidget window;
    router.setWindow(&window);
    Widgets::runQueued();
    ASSERT_EQ(counted.boxes.size(), 1U) << "the waiting user diagnostic, once; the log one never";
    EXPECT_EQ(counted.boxes[0].window, &window);
    EXPECT_EQ(counted.boxes[0].text, QStringLiteral("synthétiseur : la banque de sons ne se charge pas"));

    reportFromWorker(router, {Audience::User, "", "la sortie audio est perdue"});
    Widgets::runQueued();
    ASSERT_EQ(counted.boxes.size(), 2U);
    EXPECT_EQ(counted.boxes[1].text, QStringLiteral("la sortie audio est perdue"));
    EXPECT_FALSE(counted.offThread);

    // A failure reported as a kind is worded by the box.
    reportFromWorker(router, {Audience::User, "", {}, {sound::FailureKind::MidiLogWriteFailed, {}, {}, 0, ENOSPC}});
    Widgets::runQueued();
    ASSERT_EQ(counted.boxes.size(), 3U);
    EXPECT_EQ(counted.boxes[2].text, QStringLiteral("écriture du journal MIDI impossible : le disque est plein"));

    // After the event loop: reports wait again, and come over the next window.
    router.setWindow(nullptr);
    reportFromWorker(router, {Audience::User, "", "après la fin"});
    Widgets::runQueued();
    EXPECT_EQ(counted.boxes.size(), 3U);
}

TEST(DiagnosticsRouter, AWindowGoneBeforeTheLoopGetsToTheBoxShowsNothing)
{
    Widgets widgets;
    CountedBoxes counted;
    DiagnosticsRouter router(counted.show());
    auto window = std::make_unique<QWidget>();
    router.setWindow(window.get());
    reportFromWorker(router, {Audience::User, "", "trop tard"});
    window.reset();
    Widgets::runQueued();
    EXPECT_TRUE(counted.boxes.empty());
}

// The window comes while a worker is reporting: every report is one box, none lost, none twice.
TEST(DiagnosticsRouter, ReportsRacingTheWindowEachShowOnce)
{
    Widgets widgets;
    CountedBoxes counted;
    DiagnosticsRouter router(counted.show());
    QWidget window;
    constexpr int kReports = 200;
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; i < kReports; ++i) {
            router.report({Audience::User, "", std::to_string(i)});
            ++sent;
        }
    });
    while (sent.load() < kReports / 2)
        std::this_thread::yield();
    router.setWindow(&window);
    worker.join();
    Widgets::runQueued();
    ASSERT_EQ(counted.boxes.size(), static_cast<std::size_t>(kReports));
    for (int i = 0; i < kReports; ++i)
        EXPECT_EQ(counted.boxes[static_cast<std::size_t>(i)].text, QString::number(i));
}

TEST(DiagnosticsRouter, TheRealBoxIsOneWarningOverTheWindow)
{
    Widgets widgets;
    DiagnosticsRouter router;
    QWidget window;
    router.setWindow(&window);
    reportFromWorker(router, {Audience::User, "synthétiseur", "perdu"});
    reportFromWorker(router, {Audience::Log, "synthétiseur", "seulement dans le terminal"});
    Widgets::runQueued();
    const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("synthétiseur : perdu"));
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    EXPECT_TRUE(boxes[0]->isVisible()) << "open, without blocking the loop";
}

// A lost sound server's box goes when its return is said: the window never keeps a stale loss.
TEST(DiagnosticsRouter, TheReturnOfTheSoundReplacesTheBoxOfItsLoss)
{
    Widgets widgets;
    DiagnosticsRouter router;
    QWidget window;
    router.setWindow(&window);
    const auto openTexts = [&] {
        Widgets::runQueued();
        QStringList texts;
        for (const QMessageBox* box : window.findChildren<QMessageBox*>())
            texts << box->text();
        return texts;
    };
    reportFromWorker(router,
                     {Audience::User, "sortie audio", "le serveur de son s'est arrêté", {}, sound::kAudioOutputTopic});
    reportFromWorker(router, {Audience::User, "synthétiseur", "autre chose"});
    EXPECT_EQ(openTexts().size(), 2);
    reportFromWorker(router, {Audience::User, "sortie audio", "le son reprend", {}, sound::kAudioOutputTopic});
    const QStringList texts = openTexts();
    EXPECT_FALSE(texts.contains(QStringLiteral("sortie audio : le serveur de son s'est arrêté")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("sortie audio : le son reprend")));
    EXPECT_TRUE(texts.contains(QStringLiteral("synthétiseur : autre chose"))) << "a box of no topic stays";
}

} // namespace
