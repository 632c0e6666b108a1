// Every window fits a 1366 x 768 screen at scale 1 and a 2560 x 1600 screen at scale 2 (1280 x 800
// logical pixels): its least size, with its fullest content, leaves room for a panel and a title bar.
// And every window other than the two frameless ones ends through Qt's standard dialog buttons.
#include "tests/ui/Harness.h"

#include "exercise/HistoryFile.h"
#include "ui/PartitionWindow.h"
#include "ui/PracticeWindow.h"
#include "ui/ProgressWindow.h"
#include "ui/SingWindow.h"
#include "ui/SoundSettings.h"
#include "ui/TuningSettings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace ui::testing {
namespace {

// The smaller of the two screens in logical pixels (1366 x 768 and 1280 x 800), less a 32-pixel
// panel and a frame with its title bar.
constexpr QSize kRoom(1280 - 16, 768 - 32 - 48);

/// The least size the window's layout lets it take.
QSize least(QWidget& window)
{
    if (window.layout())
        window.layout()->activate();
    return window.minimumSize().expandedTo(window.minimumSizeHint());
}

class WindowSizes : public WindowTest {
public:
    WindowSizes()
    {
        env.historyPath = QDir(logDir.path()).filePath(QStringLiteral("sonavire/history.csv"));
        settingsPath = QDir(logDir.path()).filePath(QStringLiteral("sonavire.conf"));
    }

    /// A record of every interval in two tunings over a few weeks: every chart, table and list shows.
    void writeRecord()
    {
        QDir().mkpath(QFileInfo(env.historyPath).absolutePath());
        QByteArray bytes = QByteArray(exercise::kHistoryHeader) + '\n';
        const QDateTime start = QDateTime::currentDateTime().addDays(-30);
        for (int i = 0; i < 400; ++i) {
            exercise::AnswerRow row;
            row.time = start.addSecs(i * 5000LL);
            row.kind = 1 + i % 13;
            row.interval = exercise::IntervalName(row.kind, row.kind - 1);
            row.referenceHz = 261.6256;
            row.targetHz = row.referenceHz * std::pow(2.0, (row.kind - 1) / 12.0);
            row.deviationCents = (i % 7) - 3;
            row.answerHz = row.targetHz * std::pow(2.0, row.deviationCents / 1200);
            row.mark = 12 + i % 8;
            if (i % 2) {
                row.a4Tenths = 4150;
                row.temperament = QStringLiteral("werckmeister3");
            }
            bytes += exercise::HistoryLine(row) + '\n';
        }
        QFile file(env.historyPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString settingsPath;
};

TEST_F(WindowSizes, EveryWindowFitsTheSmallerScreens)
{
    writeRecord();
    open();
    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> windows;
    windows.emplace_back("main window", nullptr);
    auto progress = std::make_unique<ProgressWindow>(env.historyPath, QStringLiteral("Écriture impossible"));
    progress->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isLoaded(); }, 10'000));
    windows.emplace_back("Progrès", std::move(progress));
    windows.emplace_back("Entraînement du jour", std::make_unique<PracticeWindow>(midi, env, settingsPath));
    windows.emplace_back("Chanter ou jouer",
                         std::make_unique<SingWindow>(midi, env, nullptr, std::vector<listen::InputSource>{},
                                                      settingsPath));
    windows.emplace_back("Son", std::make_unique<SoundDialog>(SoundChoices{}, settingsPath));
    windows.emplace_back("Accord", std::make_unique<TuningDialog>(TuningSettings{}, settingsPath));
    windows.emplace_back("Partition",
                         std::make_unique<PartitionWindow>(midi, env, nullptr, exercise::Tuning(),
                                                           QStringLiteral(SONAVIRE_SOURCE_DIR "/data/partitions")));
    for (auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        QWidget& shown = window ? *window : *form1;
        const QSize size = least(shown);
        EXPECT_LE(size.width(), kRoom.width());
        EXPECT_LE(size.height(), kRoom.height());
    }
}

// The newer windows follow one convention: Qt's own buttons (in Qt's French texts, with the
// desktop's order and icons) close or end them, and a close button closes its window.
TEST_F(WindowSizes, EveryNewerWindowEndsThroughQtsStandardButtons)
{
    using Buttons = QDialogButtonBox::StandardButtons;
    struct Case {
        const char* name;
        std::unique_ptr<QWidget> window;
        Buttons buttons;
    };
    Case cases[] = {
        {"Progrès", std::make_unique<ProgressWindow>(env.historyPath), QDialogButtonBox::Close},
        {"Entraînement du jour", std::make_unique<PracticeWindow>(midi, env, settingsPath), QDialogButtonBox::Close},
        {"Chanter ou jouer",
         std::make_unique<SingWindow>(midi, env, nullptr, std::vector<listen::InputSource>{}, settingsPath),
         QDialogButtonBox::Close},
        {"Partition",
         std::make_unique<PartitionWindow>(midi, env, nullptr, exercise::Tuning(),
                                           QStringLiteral(SONAVIRE_SOURCE_DIR "/data/partitions")),
         QDialogButtonBox::Close},
        {"Son", std::make_unique<SoundDialog>(SoundChoices{}, settingsPath),
         Buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel)},
        {"Accord", std::make_unique<TuningDialog>(TuningSettings{}, settingsPath),
         Buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QDialogButtonBox*> boxes = c.window->findChildren<QDialogButtonBox*>();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0]->standardButtons(), c.buttons);
        EXPECT_EQ(boxes[0]->buttons().size(), c.buttons == Buttons(QDialogButtonBox::Close) ? 1 : 2)
            << "no button of the program's own beside Qt's";
        if (c.buttons != Buttons(QDialogButtonBox::Close))
            continue;
        c.window->show();
        ASSERT_TRUE(c.window->isVisible());
        boxes[0]->button(QDialogButtonBox::Close)->click();
        EXPECT_FALSE(c.window->isVisible());
    }
}

} // namespace
} // namespace ui::testing
