// The settings file: what it reads, what it keeps, what it refuses.
#include "exercise/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using exercise::Preferences;

namespace {

struct PreferencesFile : ::testing::Test {
    QTemporaryDir folder;
    QString path = QDir(folder.path()).filePath("sonavire/sonavire.conf");

    void write(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray read()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(PreferencesFile, LivesUnderXdgConfigHome)
{
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    EXPECT_EQ(exercise::preferencesPath(), path);
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(PreferencesFile, MissingFileGivesTheProgramAsDefined)
{
    EXPECT_EQ(exercise::loadPreferences(path), Preferences{});
    EXPECT_FALSE(Preferences{}.allExercises);
}

TEST_F(PreferencesFile, ReadsEachKeyAndLeavesABadValueAtItsDefault)
{
    struct Case {
        const char* what;
        QByteArray content;
        Preferences expected;
    };
    Preferences sound;
    sound.midiOutput = "1";
    sound.soundfont = QString::fromUtf8("/home/é/Banque à sons.sf2");
    sound.audioDriver = "alsa";
    Preferences all;
    all.allExercises = true;
    Preferences held;
    held.singReferenceHeld = true;
    const Case cases[] = {
        {"the sound settings of an earlier version, which had no other",
         "[son]\nsortie_midi=1\nbanque_de_sons=/home/\xc3\xa9/Banque \xc3\xa0 sons.sf2\npilote_audio=alsa\n", sound},
        {"all exercises on", "[exercices]\ntous_les_exercices=true\n", all},
        {"all exercises written as 1", "[exercices]\ntous_les_exercices=1\n", all},
        {"all exercises off", "[exercices]\ntous_les_exercices=false\n", Preferences{}},
        {"the singing exercise's reference held", "[chant]\nreference_tenue=true\n", held},
        {"a value that is no yes or no", "[exercices]\ntous_les_exercices=peut-\xc3\xaatre\n", Preferences{}},
        {"not an INI file at all", QByteArray("\x00\x01\xff\xfe garbage", 12), Preferences{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.content);
        EXPECT_EQ(exercise::loadPreferences(path), c.expected);
    }
}

TEST_F(PreferencesFile, SaveRoundTripsAndKeepsKeysItDoesNotKnow)
{
    write("[plus_tard]\nla4=442\n");
    Preferences preferences;
    preferences.midiOutput = "synth";
    preferences.soundfont = QString::fromUtf8("/opt/sons/Él.sf2");
    preferences.allExercises = true;
    preferences.singReferenceHeld = true;
    ASSERT_TRUE(exercise::savePreferences(preferences, path));
    EXPECT_EQ(exercise::loadPreferences(path), preferences);
    EXPECT_TRUE(read().contains("la4=442")) << read().constData();
}

TEST_F(PreferencesFile, AFolderThatCannotBeMadeFailsTheSave)
{
    QFile blocker(QDir(folder.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(
        exercise::savePreferences(Preferences{}, QDir(folder.path()).filePath("blocker/sonavire/sonavire.conf")));
}

} // namespace
