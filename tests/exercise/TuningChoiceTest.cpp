// The world made of the saved tuning, and the saved tuning the "Accord" window opens on for a
// world: the one gives back the other, a Scala file by its path.
#include "exercise/TuningChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exercise;

TEST(TuningChoice, AWorldGivesBackTheSettingsItWasMadeOf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scale = QDir(dir.path()).filePath("douze.scl");
    QFile file(scale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Douze\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    file.close();
    const TuningPreferences cases[] = {
        {},
        {4153, "werckmeister3", true, "septieme", 6, true},
        {4420, "juste", false, "mineur", 0, false},
        {3800, scale, false, {}, 200, false},
    };
    for (const TuningPreferences& settings : cases) {
        SCOPED_TRACE(settings.temperament.toStdString());
        const auto choice = MakeTuningChoice(settings);
        ASSERT_TRUE(choice.value) << choice.error.toStdString();
        EXPECT_EQ(PreferencesOf(*choice.value), settings);
    }

    // A world that cannot be made is equal temperament, said once, the rest kept.
    QFile::remove(scale);
    QStringList problems;
    const TuningChoice equal = UsableTuningChoice({3800, scale, true, {}, 0, false}, problems);
    EXPECT_EQ(equal.tuning.recordName(), QString::fromLatin1(kEqualTemperamentKey));
    EXPECT_EQ(equal.tuning.a4Tenths(), 3800);
    EXPECT_TRUE(equal.fineSteps);
    EXPECT_EQ(problems,
              QStringList{EqualTemperamentInstead(MakeTuningChoice({3800, scale, true, {}, 0, false}).error)});
}
