// The settings file: what it reads, what it keeps, what it refuses.
#include "exercise/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using exercise::Preferences;

namespace {

// Google Test builds a fresh fixture for each test, so each one gets its own empty temporary
// folder, and no settings file exists until the test writes or saves one.
struct PreferencesFile : ::testing::Test {
    QTemporaryDir folder;
    // The folder must be declared before the path, because members are initialised in declaration
    // order and this initialiser already asks the folder for its name.
    QString path = QDir(folder.path()).filePath("sonavire/sonavire.conf");

    void write(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The flush has to come before the time is set: bytes still buffered would otherwise reach
        // the file at close and give it the current time again.
        file.flush();
        // QSettings keeps what it read of a file until its size or time changes: each content
        // written gets a time of its own.
        file.setFileTime(QDateTime::currentDateTime().addSecs(++m_written), QFileDevice::FileModificationTime);
    }
    // Counts the writes of one test. The first file is stamped one second ahead of now, the second
    // two seconds ahead, so cases written within the same second still differ.
    int m_written = 0;

    // Returns the raw bytes, past any settings parser. A file that cannot be opened reads as
    // empty, so a search for a key in it fails.
    QByteArray read()
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(PreferencesFile, LivesUnderXdgConfigHome)
{
    // The environment belongs to the whole process. The check after this is an EXPECT, which does
    // not leave the test on failure, so the variable is unset in any case.
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    EXPECT_EQ(exercise::preferencesPath(), path);
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(PreferencesFile, MissingFileGivesTheProgramAsDefined)
{
    // Nothing has been written here, so the path names no file and loading has to fall back on a
    // default-constructed Preferences.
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
    // Whole structures are compared, so a row also proves that no other field moved. The last row
    // passes its length, 4 bytes and then the 8 of " garbage", because its leading NUL would
    // otherwise end the string at once.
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
    // A group that Preferences has no field for. It survives only if saving updates the existing
    // file instead of writing a new one from the fields alone.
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
    // A regular file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user running the test has.
    QFile blocker(QDir(folder.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(
        exercise::savePreferences(Preferences{}, QDir(folder.path()).filePath("blocker/sonavire/sonavire.conf")));
}

} // namespace

namespace {

using exercise::TuningPreferences;
using exercise::TuningProblem;
using Setting = exercise::TuningProblem::Setting;

} // namespace

// The [accord] group beside the others: each writer keeps what the other wrote.
TEST_F(PreferencesFile, TheTuningIsKeptBesideTheSoundSettingsWhichStayAsTheyWere)
{
    EXPECT_EQ(exercise::loadTuningPreferences(path), TuningPreferences{});
    Preferences sound;
    sound.midiOutput = "1";
    sound.audioDriver = "alsa";
    ASSERT_TRUE(exercise::savePreferences(sound, path));
    // The standard is held in tenths of a hertz: 4153 here must appear in the file as la_hz=415.3.
    // None of these values is left to chance, as the comparison covers the whole structure.
    const TuningPreferences tuning{4153, "werckmeister3", true, "septieme", 6, true};
    ASSERT_TRUE(exercise::saveTuningPreferences(tuning, path));
    EXPECT_EQ(exercise::loadTuningPreferences(path), tuning);
    EXPECT_EQ(exercise::loadPreferences(path), sound);
    EXPECT_TRUE(read().contains("la_hz=415.3")) << read().constData();
    // Saving the other group again, this time with defaults, must still leave the tuning alone.
    // The first half of the test only proved the opposite direction.
    ASSERT_TRUE(exercise::savePreferences(Preferences{}, path));
    EXPECT_EQ(exercise::loadTuningPreferences(path), tuning);
}

// A saved value the program cannot use is never taken silently: it keeps its default, and the
// sentence for the window says what was wrong and what is taken instead.
TEST_F(PreferencesFile, ATuningValueThatCannotBeUsedIsSaidAndLeftAtItsDefault)
{
    // The sentence is compared as a beginning, so some rows spell it out in full and others stop
    // after the quoted value, which is enough to show which value was refused.
    struct Case {
        const char* what;
        QByteArray line;
        Setting setting;
        const char* sentence;
    };
    const Case cases[] = {
        {"a standard far out of range", "la_hz=1e9", Setting::A4,
         "Le LA enregistré « 1e9 » n'est pas un diapason de 380 à 480 Hz au dixième près : le LA 440 Hz est pris à la "
         "place."},
        {"no number", "la_hz=nan", Setting::A4, "Le LA enregistré « nan » n'est pas un diapason"},
        {"a negative standard", "la_hz=-440", Setting::A4, "Le LA enregistré « -440 »"},
        {"letters", "la_hz=abc", Setting::A4, "Le LA enregistré « abc »"},
        {"just above the range", "la_hz=480.1", Setting::A4, "Le LA enregistré « 480.1 »"},
        {"a relative path", "temperament=../../etc/passwd", Setting::Temperament,
         "Le tempérament enregistré « ../../etc/passwd » n'est ni un tempérament connu ni le chemin complet d'un "
         "fichier Scala .scl : le tempérament égal est pris à la place."},
        {"a relative scale", "temperament=gammes/werck3.scl", Setting::Temperament,
         "Le tempérament enregistré « gammes/werck3.scl »"},
        {"an absolute file that is no scale", "temperament=/etc/passwd", Setting::Temperament,
         "Le tempérament enregistré « /etc/passwd »"},
        {"an unknown name", "temperament=meantone", Setting::Temperament, "Le tempérament enregistré « meantone »"},
        {"fine steps neither on nor off", "pas_fins=oui", Setting::FineSteps,
         "Le choix des pas fins enregistré « oui » n'est ni true ni false : les pas ordinaires sont pris."},
        {"an unknown chord", "accord_tenu=neuvieme", Setting::Chord,
         "L'accord tenu enregistré « neuvieme » n'est ni majeur, ni mineur, ni septieme : aucun accord n'est tenu."},
        {"beats no number", "battements=nan", Setting::Beats,
         "Les battements enregistrés « nan » ne sont pas un nombre de 0 à 20 par seconde : aucun battement n'est "
         "visé."},
        {"beats below zero", "battements=-1", Setting::Beats, "Les battements enregistrés « -1 »"},
        {"beats too many", "battements=25", Setting::Beats, "Les battements enregistrés « 25 »"},
        {"a beat side neither", "battements_large=peut-etre", Setting::BeatsWide,
         "Le sens des battements enregistré « peut-etre »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good values beside the bad one are read all the same.
        QByteArray content = "[accord]\n" + c.line + "\n";
        // A good value is added only when the row is not about that same key; otherwise the key
        // would stand twice in the group and the bad value might not be the one read.
        if (c.setting != Setting::A4)
            content += "la_hz=442.0\n";
        if (c.setting != Setting::Chord)
            content += "accord_tenu=majeur\n";
        write(content);
        // A new list for each row keeps the count of one meaningful whether the loader clears the
        // list it is given or adds to it.
        std::vector<TuningProblem> problems;
        // This local name hides the fixture's read() for the rest of the loop body.
        const TuningPreferences read = exercise::loadTuningPreferences(path, &problems);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].setting, c.setting);
        EXPECT_TRUE(problems[0].text.startsWith(QString::fromUtf8(c.sentence))) << problems[0].text.toStdString();
        // Starts from the defaults and takes only the good neighbours. For temperament=meantone
        // that gives 4420 and "majeur" with the temperament at its default; for la_hz=nan it gives
        // "majeur" alone.
        TuningPreferences expected;
        if (c.setting != Setting::A4)
            expected.a4Tenths = 4420;
        if (c.setting != Setting::Chord)
            expected.chord = "majeur";
        EXPECT_EQ(read, expected);
    }

    // What the program writes, and an absolute scale that may yet be read, are no problem.
    write("[accord]\nla_hz=442.5\ntemperament=/home/musicien/werck3.scl\npas_fins=true\nbattements=0.0\n");
    // The list is optional, as the calls without it show. Here it must stay empty, although the
    // .scl path is handed back without the test ever having made such a file.
    std::vector<TuningProblem> none;
    EXPECT_EQ(exercise::loadTuningPreferences(path, &none).temperament, "/home/musicien/werck3.scl");
    EXPECT_TRUE(none.empty());
}
