// The world of a run: the saved tuning, what it holds that cannot be used said for the window,
// and --a4 and --temperament over it for this run only.
#include "app/TuningOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs a table of saved settings and command-line options through app::tuningForRun and checks the
// tuning, warning or refusal that comes back. Each row is written to a fresh settings file in a
// temporary folder, its options are put in a CommandLine, and the result is compared with the
// row's last three fields. Those fields steer the checks: an empty record expects a refusal, and
// an empty said on an accepted run expects no warning.
struct TuningRunCase {
    const char* what;
    QByteArray saved; ///< the [accord] group's lines; SCALE stands for the folder's scale
    std::optional<std::string> a4;
    std::optional<std::string> temperament;
    // Tenths of a hertz, so --a4 442 is expected as 4420. Refused rows hold 0, which is not
    // compared.
    int a4Tenths;
    const char* record; ///< the world's temperament; empty: the run is refused
    const char* said; ///< the start of the one warning or of the error; empty: none
};

TEST(TuningRun, SavedValuesThatCannotBeUsedAreSaidAndTheOptionsReplaceThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("sonavire.conf");
    const QString scale = QDir(dir.path()).filePath("douze.scl");
    // No file is created under this name, so the row that saves it meets a missing scale.
    const QString gone = QDir(dir.path()).filePath("partie.scl");
    QFile file(scale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Scala format: a description, the note count, then that many pitches. Values with a point are
    // cents and 2/1 is a ratio, so eleven steps and the octave make the 12 announced.
    file.write("Douze\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");
    file.close();
    const QByteArray goneLine = "temperament=" + gone.toUtf8();
    const TuningRunCase cases[] = {
        {"nothing saved", "", {}, {}, 4400, "egal", ""},
        {"a saved world", "la_hz=415.0\ntemperament=vallotti", {}, {}, 4150, "vallotti", ""},
        {"a saved scale", "temperament=" + scale.toUtf8(), {}, {}, 4400, "scala:douze.scl", ""},
        {"a saved standard that is no number", "la_hz=abc", {}, {}, 4400, "egal", "Le LA enregistré « abc »"},
        {"the same, replaced by --a4", "la_hz=abc", "442", {}, 4420, "egal", ""},
        {"a saved relative path",
         "temperament=../../etc/passwd",
         {},
         {},
         4400,
         "egal",
         "Le tempérament enregistré « ../../etc/passwd »"},
        {"the same, replaced by --temperament", "temperament=../../etc/passwd", {}, "young", 4400, "young", ""},
        {"a saved scale that is gone", goneLine, {}, {}, 4400, "egal", "Impossible de lire le fichier « "},
        {"a bad --a4 refuses the run",
         "",
         "500",
         {},
         0,
         "",
         "--a4 : « 500 » n'est pas un diapason de 380 à 480 Hz au dixième près."},
        {"a bad --temperament refuses the run", "", {}, "meantone", 0, "", "--temperament : Tempérament inconnu"},
    };
    for (const TuningRunCase& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QFile settings(path);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[accord]\n" + c.saved + "\n");
        // Closing flushes the buffered text, so tuningForRun reads the whole group.
        settings.close();
        app::CommandLine line;
        line.a4 = c.a4;
        line.temperament = c.temperament;
        const app::TuningRun run = app::tuningForRun(line, path);
        if (*c.record == '\0') {
            EXPECT_FALSE(run.choice);
            EXPECT_TRUE(run.error.startsWith(QString::fromUtf8(c.said))) << run.error.toStdString();
            // A refused run has no choice, and the checks below would dereference it.
            continue;
        }
        ASSERT_TRUE(run.choice) << run.error.toStdString();
        EXPECT_EQ(run.choice->tuning.a4Tenths(), c.a4Tenths);
        EXPECT_EQ(run.choice->tuning.recordName(), QString::fromUtf8(c.record));
        // Every string starts with an empty one, so expecting no warning needs its own branch.
        if (*c.said == '\0') {
            EXPECT_TRUE(run.warnings.isEmpty()) << run.warnings.join('\n').toStdString();
        } else {
            // Asserted, not just expected, because the next lines index the first warning.
            ASSERT_EQ(run.warnings.size(), 1);
            EXPECT_TRUE(run.warnings[0].startsWith(QString::fromUtf8(c.said))) << run.warnings[0].toStdString();
            EXPECT_TRUE(run.warnings[0].endsWith(QString::fromUtf8("pris à la place.")))
                << run.warnings[0].toStdString();
        }
    }
}

} // namespace
