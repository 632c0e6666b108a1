// Scala tuning files: good scales and mappings read as the format defines them, bad ones refused
// with a French sentence that names the file, the line and what is wrong.
#include "exercise/Scala.h"
#include "exercise/Tuning.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <sys/stat.h>

using namespace exercise;

namespace {

// Werckmeister III as the Scala archive's werck3.scl writes it: cents, ratios and comments.
const char* const kWerckmeister = "! werck3.scl\n"
                                  "!\n"
                                  "Andreas Werckmeister's temperament III (the most famous one, 1681)\n"
                                  " 12\n"
                                  "!\n"
                                  " 90.22500\n"
                                  " 192.17999\n"
                                  " 32/27\n"
                                  " 390.22500\n"
                                  " 4/3\n"
                                  " 588.26999\n"
                                  " 696.09000\n"
                                  " 128/81\n"
                                  " 888.26999\n"
                                  " 16/9\n"
                                  " 1092.17999\n"
                                  " 2/1\n";

// Opening for write truncates, so a second call on the same path replaces the earlier contents.
// The file is flushed and closed when `file` goes out of scope, so a load right after the call
// sees all the bytes. A failed ASSERT leaves only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ScalaScale, ReadsCentsRatiosAndComments)
{
    const auto read = ParseScl(kWerckmeister, QStringLiteral("werck3.scl"));
    // ASSERT rather than EXPECT, because the next line dereferences the optional; on failure the
    // parser's own sentence is printed.
    ASSERT_TRUE(read.value) << read.error.toStdString();
    const ScalaScale& scale = *read.value;
    EXPECT_EQ(scale.description, QStringLiteral("Andreas Werckmeister's temperament III (the most famous one, 1681)"));
    ASSERT_EQ(scale.cents.size(), 12u);
    // The file never lists degree 0 (1/1), so cents[i] is degree i + 1: cents[2] is the third
    // pitch line, 1200 * log2(32/27) = 294.135, and the last entry is the period.
    EXPECT_NEAR(scale.cents[2], 294.135, 0.001); // 32/27
    EXPECT_DOUBLE_EQ(scale.cents[0], 90.225);
    EXPECT_DOUBLE_EQ(scale.cents[11], 1200.0);
    // Degrees beyond the period and below degree 0 repeat it.
    EXPECT_NEAR(scale.degreeCents(14), 1200 + 192.18, 0.001);
    // Degree -1 is degree 11 one period down, 1092.18 - 1200 = -107.82. C++ division truncates
    // towards zero, so a plain -1 / 12 would pick period 0 instead of -1; the lookup has to round
    // down.
    EXPECT_NEAR(scale.degreeCents(-1), 1092.18 - 1200, 0.001);
    // An exact multiple of the size must land on degree 0 of the lower period, with nothing added
    // from the list.
    EXPECT_DOUBLE_EQ(scale.degreeCents(-12), -1200.0);

    struct Case {
        const char* what;
        const char* text;
        // Expected pitches in file order, degree 1 first and the period last.
        std::vector<double> cents;
    };
    // A point makes a pitch line cents and its absence makes it a ratio: "2" is 2/1, or 1200
    // cents, while "+100." is 100 cents. An empty first line still counts as the description, so
    // the count is looked for on the line after it. In the last row the period is 3/1, 1200 *
    // log2(3) = 1901.955.
    const Case cases[] = {
        {"empty description, whole-number ratio, text after values", "\n2\n3/2 fifth\n2 octave\n", {701.955, 1200.0}},
        {"CR LF, signed and bare-point cents", "desc\r\n3\r\n+100.\r\n.5\r\n1200.0\r\n", {100.0, 0.5, 1200.0}},
        {"blank lines after the count", "d\n1\n\n  \n1200.0\n\n", {1200.0}},
        {"a period other than the octave", "Bohlen-Pierce\n 2\n 27/25\n 3/1\n", {133.238, 1901.955}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ParseScl(c.text, QStringLiteral("x.scl"));
        ASSERT_TRUE(r.value) << r.error.toStdString();
        // The sizes must match before the loop, which indexes both vectors by the expected length.
        ASSERT_EQ(r.value->cents.size(), c.cents.size());
        for (std::size_t i = 0; i < c.cents.size(); ++i)
            EXPECT_NEAR(r.value->cents[i], c.cents[i], 0.001);
    }
    // A description in Latin-1 still reads.
    const auto latin = ParseScl("Gamme \xe9gale\n1\n2/1\n", QStringLiteral("x.scl"));
    // Byte 0xE9 followed by "g" is not valid UTF-8, so this passes only if the parser also accepts
    // Latin-1. The escape in the literal ends before "g" because that is not a hex digit.
    ASSERT_TRUE(latin.value);
    EXPECT_EQ(latin.value->description, QStringLiteral("Gamme égale"));
}

TEST(ScalaScale, RefusesBadFilesWithAFrenchSentence)
{
    struct Case {
        const char* what;
        // A QByteArray, not a C string: the binary case holds a NUL that would otherwise end the
        // text early, and the oversized case is built from a length.
        QByteArray text;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "Fichier « g.scl » : vide : il manque la ligne de description."},
        {"comments only", "! a\n! b\n", "Fichier « g.scl » : vide : il manque la ligne de description."},
        {"no count", "desc\n", "Fichier « g.scl » : il manque le nombre de notes après la description."},
        {"count not a number", "desc\ndouze\n",
         "Fichier « g.scl », ligne 2 : le nombre de notes doit être un entier de 1 à 4096."},
        {"no notes", "desc\n0\n", "Fichier « g.scl », ligne 2 : la gamme n'a aucune note."},
        {"too few notes", "desc\n3\n100.0\n2/1\n",
         "Fichier « g.scl » : la gamme annonce 3 notes mais n'en donne que 2."},
        {"too many notes", "desc\n1\n2/1\n3/1\n",
         "Fichier « g.scl », ligne 4 : la gamme annonce 1 notes mais en donne davantage."},
        {"zero denominator", "desc\n1\n3/0\n", "Fichier « g.scl », ligne 3 : le rapport a un terme nul."},
        {"negative ratio", "desc\n1\n-3/2\n", "Fichier « g.scl », ligne 3 : le rapport est négatif."},
        {"neither", "desc\n1\nquinte\n",
         "Fichier « g.scl », ligne 3 : la hauteur n'est ni un nombre de cents (avec un point) ni un rapport comme "
         "3/2."},
        {"two points", "desc\n1\n1.200.0\n",
         "Fichier « g.scl », ligne 3 : la hauteur n'est pas un nombre de cents (chiffres avec un point décimal)."},
        {"ratio term too large", "desc\n1\n2147483648/1\n",
         "Fichier « g.scl », ligne 3 : la hauteur n'est ni un nombre de cents (avec un point) ni un rapport "
         "comme 3/2."},
        {"cents out of reach", "desc\n1\n100000.5\n",
         "Fichier « g.scl », ligne 3 : la hauteur est hors de toute tessiture (plus de 100000 cents)."},
        {"period at or below 1/1", "desc\n2\n100.0\n-5.0\n",
         "Fichier « g.scl », ligne 4 : la dernière note (l'octave de la gamme) doit être au-dessus de 1/1."},
        {"absurd cents", "desc\n1\n1e9.0\n",
         "Fichier « g.scl », ligne 3 : la hauteur n'est pas un nombre de cents (chiffres avec un point décimal)."},
        {"binary", QByteArray("desc\n1\n2/1\0", 11), "Fichier « g.scl » : ce n'est pas un fichier texte."},
        {"too large", QByteArray(kMaxScalaFileBytes + 1, ' '),
         "Fichier « g.scl » : trop grand pour une gamme (plus d'un mégaoctet)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ParseScl(c.text, QStringLiteral("g.scl"));
        // A refusal leaves the value empty and puts the whole sentence in the error; the exact
        // comparison makes any change of wording fail here.
        EXPECT_FALSE(r.value);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
}

TEST(KeyboardMapping, ReadsAMappingAndPlacesEachKey)
{
    // A white-key mapping of a 7-note scale: the black keys left out, C4 on degree 0, A4 at 432.
    const char* const whiteKeys = "! white.kbm\n"
                                  "12\n0\n127\n60\n69\n432.0\n7\n"
                                  "! the pattern\n"
                                  "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
    // The header lines are, in order: pattern size 12, first key 0, last key 127, the key that
    // carries degree 0 (60), the reference key 69, its frequency 432, and the degree that serves
    // as octave, 7. The pattern entries follow, and comment lines may stand among them.
    const auto read = ParseKbm(whiteKeys, QStringLiteral("white.kbm"));
    ASSERT_TRUE(read.value) << read.error.toStdString();
    const KeyboardMapping& map = *read.value;
    EXPECT_EQ(map.size, 12);
    // One pattern of 12 keys climbs 7 scale degrees, so the key count and the degree count of an
    // octave are independent.
    EXPECT_EQ(map.octaveDegree, 7);
    EXPECT_DOUBLE_EQ(map.referenceHz, 432.0);
    ASSERT_EQ(map.degrees.size(), 12u);
    // An "x" entry is stored as -1, which means the key has no degree.
    EXPECT_EQ(map.degrees[1], -1);

    const auto major = ParseScl("just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n", QStringLiteral("m.scl"));
    ASSERT_TRUE(major.value);
    // Key 69 is 9 keys above key 60, and entry 9 holds degree 5, the ratio 5/3. The reference
    // fixes that key at 432 Hz, so degree 0 on key 60 comes out at 432 * 3/5 = 259.2 Hz, from
    // which the checks below are derived.
    EXPECT_DOUBLE_EQ(*ScalaKeyHz(*major.value, map, 69), 432.0);
    EXPECT_DOUBLE_EQ(*ScalaKeyHz(*major.value, map, 60), 432.0 * 3 / 5);
    EXPECT_DOUBLE_EQ(*ScalaKeyHz(*major.value, map, 64), 432.0 * 3 / 5 * 5 / 4);
    EXPECT_DOUBLE_EQ(*ScalaKeyHz(*major.value, map, 72), 432.0 * 6 / 5);
    // Key 47 is 13 keys below 60, that is two patterns down plus entry 11. Entry 11 is degree 6,
    // 15/8, and two octaves down divide it by 4: 259.2 * 15/32 = 121.5 Hz.
    EXPECT_DOUBLE_EQ(*ScalaKeyHz(*major.value, map, 47), 432.0 * 3 / 5 * 15 / 32);
    // An unmapped key gives an empty optional, not a frequency of zero.
    EXPECT_FALSE(ScalaKeyHz(*major.value, map, 61));

    // Fewer entries than the pattern's size: the rest are unmapped; keys outside the range too.
    const auto shortMap = ParseKbm("12\n50\n90\n60\n60\n261.6\n12\n0\n1\n", QStringLiteral("s.kbm"));
    ASSERT_TRUE(shortMap.value) << shortMap.error.toStdString();
    // The list is padded to the pattern size, here with ten entries of -1, so it can be indexed by
    // any position in the pattern.
    ASSERT_EQ(shortMap.value->degrees.size(), 12u);
    EXPECT_EQ(shortMap.value->degrees[5], -1);
    const auto equal = ParseScl("e\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n"
                                "1100.0\n2/1\n",
                                QStringLiteral("e.scl"));
    ASSERT_TRUE(equal.value);
    // Key 49 is 11 below key 60 and falls on entry 1, which is mapped; only the first key of 50
    // leaves it without a pitch.
    EXPECT_FALSE(ScalaKeyHz(*equal.value, *shortMap.value, 49));
    EXPECT_TRUE(ScalaKeyHz(*equal.value, *shortMap.value, 60));

    // Size 0: every key the next degree.
    const auto linear = ParseKbm("0\n0\n127\n60\n60\n261.6256\n0\n", QStringLiteral("l.kbm"));
    ASSERT_TRUE(linear.value);
    // Nine keys above 60 is degree 9, 900 cents: 261.6256 * 2^(900/1200) is 440 Hz. The octave
    // degree of 0 plays no part without a pattern.
    EXPECT_NEAR(*ScalaKeyHz(*equal.value, *linear.value, 69), 440.0, 0.001);
}

TEST(KeyboardMapping, RefusesBadFilesWithAFrenchSentence)
{
    struct Case {
        const char* what;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "Fichier « k.kbm » : il manque la taille du motif."},
        {"key out of range", "12\n0\n128\n",
         "Fichier « k.kbm », ligne 3 : la dernière touche doit être un nombre entier de 0 à 127."},
        {"first above last", "12\n90\n10\n60\n69\n440\n12\n",
         "Fichier « k.kbm » : la première touche est au-dessus de la dernière."},
        {"no frequency", "12\n0\n127\n60\n69\n",
         "Fichier « k.kbm » : il manque la fréquence de la touche de référence."},
        {"zero frequency", "12\n0\n127\n60\n69\n0.0\n12\n",
         "Fichier « k.kbm », ligne 6 : la fréquence de référence doit être un nombre de hertz de 1 à 100000."},
        {"no octave a number", "12\n0\n127\n60\n69\n440\noctave\n",
         "Fichier « k.kbm », ligne 7 : le degré qui sert d'octave doit être un nombre entier positif."},
        {"no octave degree", "12\n0\n127\n60\n69\n440\n", "Fichier « k.kbm » : il manque le degré qui sert d'octave."},
        {"bad degree", "2\n0\n127\n60\n69\n440\n2\n0\ny\n",
         "Fichier « k.kbm », ligne 9 : ce n'est ni un degré de la gamme ni « x »."},
        {"too many entries", "1\n0\n127\n60\n69\n440\n1\n0\n1\n",
         "Fichier « k.kbm », ligne 9 : le motif a 1 touches mais la correspondance en donne davantage."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ParseKbm(c.text, QStringLiteral("k.kbm"));
        EXPECT_FALSE(r.value);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
}

// loadScala is taken through its outcomes in one folder: the scale alone, then with three
// successive mappings under the same name, then a path that does not exist. The order matters,
// since the mapping written in one step stays on disk until the next overwrites it.
TEST(ScalaTuning, ReadsAScaleWithItsMappingAndRefusesOneTheExerciseCannotPlay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scl = dir.filePath(QStringLiteral("werck3.scl"));
    writeFile(scl, kWerckmeister);

    // Without a mapping: degree 0 on C, the A above at the pitch standard; the same pitches as
    // the built-in Werckmeister III.
    const auto alone = Tuning::loadScala(scl, 4150);
    ASSERT_TRUE(alone.value) << alone.error.toStdString();
    EXPECT_EQ(alone.value->temperament(), TemperamentId::Scala);
    // The recorded name keeps the file name without its folder.
    EXPECT_EQ(alone.value->recordName(), QStringLiteral("scala:werck3.scl"));
    const Tuning builtIn = Tuning::builtIn(TemperamentId::WerckmeisterIII, 4150);
    // The tolerance leaves room for the file's cents, which are written to five decimals.
    for (int key = kLowestExerciseKey; key <= kHighestExerciseKey; ++key)
        EXPECT_NEAR(alone.value->keyHz(key), builtIn.keyHz(key), 1e-4) << key;
    // Pitch standards are given in tenths of a hertz: 4420 is 442.0 Hz. Without a mapping, A4
    // follows the new standard.
    EXPECT_DOUBLE_EQ(alone.value->withA4(4420).keyHz(kA4Key), 442.0);

    // With a mapping beside it, the mapping's reference rules: C4 at 256 Hz.
    writeFile(dir.filePath(QStringLiteral("werck3.kbm")), "12\n0\n127\n60\n60\n256.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n"
                                                          "9\n10\n11\n");
    // Only the scale's path is passed; the mapping is found by the same base name with .kbm. The
    // 4150 must now have no effect: at A4 = 415 Hz this scale would put C4 near 248.4 Hz, not 256.
    const auto mapped = Tuning::loadScala(scl, 4150);
    ASSERT_TRUE(mapped.value) << mapped.error.toStdString();
    EXPECT_DOUBLE_EQ(mapped.value->keyHz(60), 256.0);
    // Key 64 is four keys above 60, so degree 4 at 390.225 cents, about 320.7 Hz.
    EXPECT_NEAR(mapped.value->keyHz(64), 256.0 * std::exp2(390.225 / 1200), 1e-3);

    // A mapping that leaves a key of the exercise without a pitch is refused.
    writeFile(dir.filePath(QStringLiteral("werck3.kbm")),
              "12\n0\n127\n60\n60\n261.6\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    // The "x" stands at entry 1, which recurs at keys 49, 61 and 73; the sentence names the lowest
    // one within the exercise's range.
    const auto holes = Tuning::loadScala(scl, 4400);
    EXPECT_FALSE(holes.value);
    EXPECT_EQ(holes.error, QStringLiteral("« werck3.scl » ne donne aucune hauteur à la touche 49 (do♯2), dont "
                                          "l'exercice a besoin (touches 48 à 84)."));
    // So is a bad mapping file, and a missing scale.
    writeFile(dir.filePath(QStringLiteral("werck3.kbm")), "douze\n");
    // A mapping that is present but unreadable fails the whole load instead of falling back to the
    // scale alone, and the error names the mapping.
    EXPECT_EQ(Tuning::loadScala(scl, 4400).error,
              QStringLiteral("Fichier « werck3.kbm », ligne 1 : la taille du motif doit être un nombre entier de 0 à "
                             "4096."));
    const QString missing = dir.filePath(QStringLiteral("absent.scl"));
    EXPECT_EQ(Tuning::loadScala(missing, 4400).error,
              QStringLiteral("Impossible de lire le fichier « %1 » : il n'existe pas.").arg(missing));

    // A scale that does not rise, or one that leaves the instruments' reach.
    const auto flat = ParseScl("flat\n12\n100.0\n100.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n"
                               "1100.0\n2/1\n",
                               QStringLiteral("flat.scl"));
    // Repeated pitches are valid in a scale file, so parsing succeeds; the refusal comes later,
    // when the tuning for the exercise is built.
    ASSERT_TRUE(flat.value);
    // With no mapping, key 48 is degree 0, so keys 49 and 50 are degrees 1 and 2, both at 100
    // cents.
    EXPECT_EQ(Tuning::scala(*flat.value, std::nullopt, 4400, QStringLiteral("flat.scl")).error,
              QStringLiteral("« flat.scl » ne monte pas de la touche 49 (do♯2) à la suivante : l'exercice veut des "
                             "notes de plus en plus hautes."));
    const auto wide = ParseScl("wide\n1\n1200.0\n", QStringLiteral("wide.scl"));
    ASSERT_TRUE(wide.value);
    // With a single note per period each key is an octave above the last, so keys 48 to 84 would
    // span 36 octaves.
    EXPECT_FALSE(Tuning::scala(*wide.value, std::nullopt, 4400, QStringLiteral("wide.scl")).value);
}

// A scale or a mapping whose name holds a FIFO, a device or a folder is refused at once, in
// words, never waited on; a mapping that is simply not there leaves the scale alone.
TEST(ScalaTuning, WhatIsNoOrdinaryFileIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scl = dir.filePath(QStringLiteral("werck3.scl"));
    const QString kbm = dir.filePath(QStringLiteral("werck3.kbm"));
    struct Case {
        const char* what;
        // std::function lets three lambdas of different types share one field; each returns
        // whether it could create the entry.
        std::function<bool(const QString&)> make;
        bool asScale; // in place of the scale, else of its mapping
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a loader that simply opened it would hang the test.
    const auto fifo = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const auto folder = [](const QString& path) { return QDir().mkdir(path); };
    // A link to /dev/null needs no privileges, unlike creating a device node, and shows that the
    // target of a link is what gets judged.
    const auto device = [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); };
    const Case cases[] = {
        {"a FIFO beside the scale", fifo, false},      {"a folder beside the scale", folder, false},
        {"a device beside the scale", device, false},  {"a FIFO named as the scale", fifo, true},
        {"a folder named as the scale", folder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before may have left a file, link, FIFO or folder under either name, and
        // creating the next one fails if the name is taken. QFile::remove does not delete folders,
        // hence the second pair of calls.
        QFile::remove(scl);
        QFile::remove(kbm);
        QDir(scl).removeRecursively();
        QDir(kbm).removeRecursively();
        const QString odd = c.asScale ? scl : kbm;
        // When the mapping is the odd one, a good scale must exist, or the load would fail on the
        // scale and never reach the mapping.
        if (!c.asScale)
            writeFile(scl, kWerckmeister);
        ASSERT_TRUE(c.make(odd));
        const auto read = Tuning::loadScala(scl, 4400);
        EXPECT_FALSE(read.value);
        // The path in the sentence must be that of the odd entry, which shows which of the two was
        // refused.
        EXPECT_EQ(read.error,
                  QStringLiteral("Impossible de lire le fichier « %1 » : ce n'est pas un fichier ordinaire.").arg(odd));
    }
    QFile::remove(kbm);
    QDir(kbm).removeRecursively();
    // The last case leaves a folder under the scale's name, and writeFile could not open that path
    // until it is gone.
    QDir(scl).removeRecursively();
    writeFile(scl, kWerckmeister);
    EXPECT_TRUE(Tuning::loadScala(scl, 4400).value) << "no mapping: the scale alone";
}

// Named as a scale, any file may be read: a saved path, a command line. What is wrong is said by
// its line number, never by what the line holds.
TEST(ScalaTuning, AnErrorNeverShowsWhatTheFileHolds)
{
    const QByteArray secret = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                              "12\nmot-de-passe\n";
    const QByteArray counted = "Description\n2\nsecret-1/2\n";
    const QByteArray mapped = "12\n0\n127\nsecret\n";
    struct Case {
        const char* what;
        QString error;
        std::vector<const char*> hidden;
    };
    const Case cases[] = {
        {"a password file as a scale", ParseScl(secret, QStringLiteral("passwd.scl")).error, {"daemon", "nologin"}},
        {"a pitch line", ParseScl(counted, QStringLiteral("a.scl")).error, {"secret"}},
        {"a mapping line", ParseKbm(mapped, QStringLiteral("a.kbm")).error, {"secret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Requiring a line number proves that the parse failed on a particular line. Without this,
        // an empty error would pass the checks below.
        EXPECT_TRUE(c.error.contains(QStringLiteral(", ligne "))) << c.error.toStdString();
        for (const char* word : c.hidden)
            EXPECT_FALSE(c.error.contains(QString::fromLatin1(word))) << c.error.toStdString();
    }
}
