// Scores read from MIDI and MusicXML files, bad files refused in French, targets in context and phrases judged.
#include "exercise/Score.h"
#include "exercise/Phrase.h"
#include "exercise/ScoreTargets.h"

#include "tests/support/ScoreFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <zip.h> // minizip

#include <cmath>
#include <utility>

#include <sys/stat.h>

using namespace exercise;
using fixtures::SmfTrack;
using fixtures::xmlNote;

namespace {

// 1200 × log2(5/4) = 386.314 cents against the tempered 400 leaves −13.686. The sign matters: a
// pure major third lies below the tempered one.
constexpr double kPureThirdCents = -13.686; // 5/4 against four tempered semitones

// Signed distance in cents: positive when hz is above the reference, 1200 for an octave up. Both
// frequencies must be above zero, since the logarithm has no finite value there.
double centsOff(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
// Equal-tempered frequency of a MIDI key, counted from key 69 at 440 Hz: key 60 gives 440 ×
// 2^(−9/12) = 261.6256 Hz. It is computed here apart from the program's own tuning code, so the
// targets are checked against an independent value.
double etHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// Reads bytes that must be accepted. The function returns a value, so it can only use EXPECT:
// after a failed read it hands back an empty Score and the test runs on. That is why callers
// assert the number of parts before they index them.
Score read(const QByteArray& bytes, const char* name = "f")
{
    const ScoreRead r = ParseScore(bytes, QString::fromLatin1(name));
    EXPECT_TRUE(r.score.has_value()) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());
    return r.score.value_or(Score{});
}

// Counterpart of read() for bytes that must be refused, giving back the message. The name x.mid is
// fixed because the refusal test checks that the message opens with it.
QString refusal(const QByteArray& bytes)
{
    const ScoreRead r = ParseScore(bytes, QStringLiteral("x.mid"));
    EXPECT_FALSE(r.score.has_value());
    return r.error;
}

// C E G as one part, then the same over a held C in a second part.
Score arpeggio(bool overDrone)
{
    // Notes are {MIDI key, start, length}, the last two in beats. The key signature is set so that
    // C is the tonic by declaration, not by inference from the notes.
    Score s;
    s.key = KeySignature{0, false};
    s.parts.push_back({QStringLiteral("Voix"), {{60, 0, 1}, {64, 1, 1}, {67, 2, 1}}});
    // Key 48 lasts three beats, so it sounds under all three notes of the voice. The voice stays
    // part 0 in both variants, which lets the tests ask for the same part with or without the
    // drone.
    if (overDrone)
        s.parts.push_back({QStringLiteral("Bourdon"), {{48, 0, 3}}});
    return s;
}

} // namespace

// The conductor track carries no notes and so yields no part: its name becomes the title, and its
// tempo and key go to the whole score. Soprano is therefore part 0, though it is the second track
// of the file.
TEST(MidiScore, ReadsFormatOneTracksAsNamedParts)
{
    SmfTrack conductor;
    // MIDI tempo is in microseconds per quarter note: 60,000,000 / 750,000 = 80 beats a minute,
    // the value expected below.
    conductor.name("Choral").tempo(750000).keySignature(-1, false);
    SmfTrack soprano;
    // Notes are given as key, start tick and length in ticks. At 480 ticks a beat, the last one
    // starts at 720 / 480 = beat 1.5 and lasts 240 / 480 = 0.5.
    soprano.name("Soprano").program(0, 53).note(72, 0, 480).note(74, 480, 240).note(76, 720, 240);
    SmfTrack alto;
    alto.name("Alto").note(65, 0, 960);
    const Score s = read(fixtures::smfFile(1, 480, {conductor, soprano, alto}));
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.parts[0].name, QStringLiteral("Soprano"));
    EXPECT_EQ(s.parts[0].program, 53);
    EXPECT_EQ(s.parts[0].notes, (std::vector<ScoreNote>{{72, 0, 1}, {74, 1, 0.5}, {76, 1.5, 0.5}}));
    EXPECT_EQ(s.parts[1].name, QStringLiteral("Alto"));
    EXPECT_EQ(s.title, QStringLiteral("Choral"));
    EXPECT_DOUBLE_EQ(s.tempoBpm, 80.0);
    ASSERT_TRUE(s.key.has_value());
    EXPECT_EQ(s.key->tonicPitchClass(), 5); // one flat, major: F
}

// A format 0 file has one track for the whole piece, so the channel is what separates the parts.
TEST(MidiScore, SplitsFormatZeroByChannelAndLeavesTheDrums)
{
    SmfTrack all;
    // The last argument is the channel, counted from 0. Channel 9 is the percussion channel of
    // General MIDI, so key 36 makes no part. Key 62 comes last but is on channel 0, and must join
    // key 60 in the first part. The names shown count channels from 1, hence "Canal 1" for channel
    // 0.
    all.note(60, 0, 96, 0).note(55, 0, 96, 1).note(36, 0, 48, 9).note(62, 96, 96, 0);
    const Score s = read(fixtures::smfFile(0, 96, {all}));
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.parts[0].name, QStringLiteral("Canal 1"));
    EXPECT_EQ(s.parts[0].notes.size(), 2u);
    EXPECT_EQ(s.parts[1].name, QStringLiteral("Canal 2"));
    // Without a key signature event the reader leaves the key empty instead of filling in C major;
    // keyOrInferred() is what deduces one from the notes.
    EXPECT_FALSE(s.key.has_value());
}

// libsmf 1.3 aborts on every escaped event (F7): such a file is read, its escapes left aside.
TEST(MidiScore, ReadsPastEscapedEvents)
{
    SmfTrack conductor;
    // An escape is F7, a length, then that many bytes. Here the one data byte is F8, which must be
    // passed over as data and not taken for an event of its own.
    conductor.name("Avec échappements").event(0, SmfTrack::bytes({0xF7, 0x01, 0xF8}));
    SmfTrack voice;
    // An escape of length zero falls on the tick where the first note ends and the second begins,
    // so the reader must step over it without losing either.
    voice.name("Voix").note(60, 0, 96).event(96, SmfTrack::bytes({0xF7, 0x00})).note(64, 96, 96);
    // This escape falls at tick 150, inside the note that lasts from 96 to 192. MIDI times are
    // differences from the previous event, so the time before a skipped escape still has to be
    // counted: otherwise the second note would come out shorter and the third would start early.
    voice.event(150, SmfTrack::bytes({0xF7, 0x02, 0xF3, 0x01})).note(67, 192, 96);
    const Score s = read(fixtures::smfFile(1, 96, {conductor, voice}));
    ASSERT_EQ(s.parts.size(), 1u);
    EXPECT_EQ(s.title, QStringLiteral("Avec échappements"));
    EXPECT_EQ(s.parts[0].notes, (std::vector<ScoreNote>{{60, 0, 1}, {64, 1, 1}, {67, 2, 1}}));
}

// The bad files are made by changing one valid file a few bytes at a time, so that each refusal
// comes from the one defect named in its row.
TEST(MidiScore, RefusesBadFilesSayingWhatIsWrong)
{
    SmfTrack one;
    one.note(60, 0, 96);
    const QByteArray good = fixtures::smfFile(1, 96, {one});
    QByteArray format2 = good;
    // The MIDI header is "MThd", a four-byte length, then three big-endian 16-bit values: format,
    // number of tracks, time division. Byte 9 is the low byte of the format.
    format2[9] = 2;
    QByteArray smpte = good;
    // Byte 12 is the high byte of the time division. With its top bit set, as in 0xE7, the
    // division counts frames and not ticks per beat, so no length in beats can be worked out from
    // it.
    smpte[12] = char(0xE7);
    // The track chunk still announces its full length, but six of its bytes are gone.
    QByteArray truncated = good.first(good.size() - 6);
    QByteArray noTrackAnnounced = good;
    noTrackAnnounced[11] = 0; // libsmf leaks its song on such a header
    QByteArray format0TwoTracks = fixtures::smfFile(0, 96, {one, one});
    QByteArray noNotes = fixtures::smfFile(1, 96, {SmfTrack().name("vide")});
    // The "header cut" row gives its size, 9, explicitly: built from the literal alone, the array
    // would stop at the first zero byte, after "MThd". The nine bytes end in the middle of the
    // format field.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"not MIDI", "RIFF....WAVE", "ni un fichier MIDI"},
        {"format 2", format2, "format 2"},
        {"SMPTE time", smpte, "SMPTE"},
        {"track cut short", truncated, "abîmé"},
        {"no notes", noNotes, "aucune note"},
        {"no track announced", noTrackAnnounced, "aucune piste"},
        {"format 0 with two tracks", format0TwoTracks, "format 0, qui n'a qu'une piste"},
        {"header cut", QByteArray("MThd\0\0\0\6\0", 9), "MIDI standard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = refusal(c.bytes);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        // The message opens with the file's name, so the user knows which file was refused.
        EXPECT_TRUE(error.startsWith(QStringLiteral("« x.mid »"))) << error.toStdString();
    }
}

// One part with two voices, a chord and a note tied across the bar line. With two divisions a
// beat, a duration of 2 is one beat. The backup of 4 divisions returns to beat 0 for voice 2,
// whose D fills two beats, so measure 2 begins at beat 2.
TEST(MusicXmlScore, ReadsPartsVoicesChordsTiesAndTheKey)
{
    const QString soprano
        = QStringLiteral("<measure number=\"1\"><attributes><divisions>2</divisions><key><fifths>2</fifths>"
                         "<mode>minor</mode></key></attributes>"
                         "<direction><sound tempo=\"72\"/></direction>")
          + xmlNote("F", 4, 2, 1, QStringLiteral("<voice>1</voice>"))
          + xmlNote("A", 4, 2, 0, QStringLiteral("<chord/><voice>1</voice>"))
          + xmlNote("B", 4, 2, 0, QStringLiteral("<voice>1</voice><tie type=\"start\"/>"))
          + QStringLiteral("<backup><duration>4</duration></backup>")
          + xmlNote("D", 4, 4, 0, QStringLiteral("<voice>2</voice>"))
          + QStringLiteral("</measure><measure number=\"2\">")
          + xmlNote("B", 4, 2, 0, QStringLiteral("<voice>1</voice><tie type=\"stop\"/>"))
          + QStringLiteral("<note><rest/><duration>2</duration><voice>1</voice></note></measure>");
    const Score s = read(fixtures::musicXml({{QStringLiteral("Chœur"), soprano}}, QStringLiteral("Essai")));
    EXPECT_EQ(s.title, QStringLiteral("Essai"));
    EXPECT_DOUBLE_EQ(s.tempoBpm, 72.0);
    ASSERT_EQ(s.parts.size(), 2u);
    // The two voices of the single part come out as two parts, and the voice number is added to
    // the name to tell them apart.
    EXPECT_EQ(s.parts[0].name, QStringLiteral("Chœur (voix 1)"));
    // F sharp and A share beat 0 because the chord mark keeps the second from advancing time. The
    // tied B is one note: one beat from beat 1 in the first measure and one in the second give
    // length 2. The closing rest adds nothing.
    EXPECT_EQ(s.parts[0].notes, (std::vector<ScoreNote>{{66, 0, 1}, {69, 0, 1}, {71, 1, 2}}));
    // A singer takes one note at a time: line() keeps the upper note of the chord, 69 over 66, and
    // leaves the B as it is.
    EXPECT_EQ(s.parts[0].line(), (std::vector<ScoreNote>{{69, 0, 1}, {71, 1, 2}}));
    EXPECT_EQ(s.parts[1].notes, (std::vector<ScoreNote>{{62, 0, 2}}));
    ASSERT_TRUE(s.key.has_value());
    EXPECT_EQ(s.key->tonicPitchClass(), 11); // two sharps, minor: B
}

TEST(MusicXmlScore, RefusesBadDocumentsSayingWhatIsWrong)
{
    // The measure is numbered 3 though it is the only one, so the message must quote the number
    // written in the file and not a count of measures.
    const QString measure = QStringLiteral("<measure number=\"3\">%1</measure>");
    // C in octave 11 is key (11 + 1) × 12 = 144, past 127, the last MIDI key. In the last row the
    // entities multiply by ten at each level: 10 characters in a, 100 in b, 1,000 in c, 10,000 in
    // d, and 100,000 once the title has used d ten times. That document must end in a refusal and
    // not in a score with a huge title.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"not closed", "<score-partwise><part-list>", "mal formée, ligne 1"},
        {"timewise", "<score-timewise/>", "score-timewise"},
        {"another document", "<html><body/></html>", "« html »"},
        {"no pitch",
         fixtures::musicXml(
             {{QStringLiteral("V"), measure.arg(QStringLiteral("<note><duration>1</duration></note>"))}}),
         "mesure 3 : une note n'a pas de hauteur"},
        {"duration not a number",
         fixtures::musicXml(
             {{QStringLiteral("V"), measure.arg(xmlNote("C", 4, 1).replace(QStringLiteral("<duration>1<"),
                                                                           QStringLiteral("<duration>un<")))}}),
         "« un » n'est pas un nombre"},
        {"off the keyboard", fixtures::musicXml({{QStringLiteral("V"), measure.arg(xmlNote("C", 11, 1))}}),
         "sort du clavier"},
        {"only rests",
         fixtures::musicXml(
             {{QStringLiteral("V"), measure.arg(QStringLiteral("<note><rest/><duration>4</duration></note>"))}}),
         "aucune note"},
        {"entities without end",
         "<!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<score-partwise><movement-title>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</movement-title></score-partwise>",
         "mal formée"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScoreRead r = ParseScore(c.bytes, QStringLiteral("x.musicxml"));
        EXPECT_FALSE(r.score.has_value());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << r.error.toStdString();
    }
}

// A compressed score is a zip whose META-INF/container.xml gives the path of the score within it.
// The archive is built here, read whole from disk, then cut and damaged in memory to check that
// the two failures are told apart.
TEST(MusicXmlScore, ReadsTheScoreInsideACompressedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mxl"));
    const QByteArray score = fixtures::musicXml(
        {{QStringLiteral("Ténor"), QStringLiteral("<measure>") + xmlNote("E", 3, 1) + QStringLiteral("</measure>")}});
    const QByteArray container
        = "<container><rootfiles><rootfile full-path=\"musique/a.xml\"/></rootfiles></container>";
    {
        // The zip is written in a block of its own and closed at its end, before anything reads
        // the file back.
        zipFile zip = zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, content] :
             {std::pair{"META-INF/container.xml", container}, std::pair{"musique/a.xml", score}}) {
            // The entries are deflated, not stored, which is what makes the damage done further
            // down fall on compressed data.
            ASSERT_EQ(zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        // Closing writes the central directory, the list of entries at the end of the archive;
        // without it the file could not be opened as a zip.
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    const ScoreRead r = ReadScoreFile(path);
    ASSERT_TRUE(r.score.has_value()) << r.error.toStdString();
    EXPECT_EQ(r.score->parts.at(0).name, QStringLiteral("Ténor"));
    // E in octave 3 is key (3 + 1) × 12 + 4 = 52.
    EXPECT_EQ(r.score->parts.at(0).notes.at(0).key, 52);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The first half of the bytes lacks the central directory at the end, so the refusal is about
    // the container itself and not about the score inside it.
    const ScoreRead cut = ParseScore(bytes.first(bytes.size() / 2), QStringLiteral("a.mxl"));
    EXPECT_FALSE(cut.score.has_value());
    EXPECT_TRUE(cut.error.contains(QStringLiteral("conteneur"))) << cut.error.toStdString();

    // A changed byte of the compressed score: its inflation or its checksum fails.
    QByteArray damaged = bytes;
    // The first mention of the name is in the entry's local header, right before its data. The
    // name has 13 characters and sizeof adds the closing zero, so the offset is 14 + 8 = 22 from
    // the start of the name: 9 bytes past its end, within the compressed score.
    const qsizetype data = damaged.indexOf("musique/a.xml") + qsizetype{sizeof "musique/a.xml"} + 8;
    // The last mention is in the central directory. Staying before it shows that the changed byte
    // belongs to the entry and that the archive's list is untouched.
    ASSERT_LT(data, damaged.lastIndexOf("musique/a.xml"));
    // XOR with a value other than zero changes the byte whatever it was, so the damage cannot turn
    // out to be none.
    damaged[data] = static_cast<char>(damaged[data] ^ 0x5A);
    const ScoreRead broken = ParseScore(damaged, QStringLiteral("a.mxl"));
    EXPECT_FALSE(broken.score.has_value());
    EXPECT_TRUE(broken.error.contains(QStringLiteral("« musique/a.xml » y est abîmé"))) << broken.error.toStdString();
}

TEST(ScoreFile, RefusesWhatIsNoFileToRead)
{
    QTemporaryDir dir;
    // Writes a file and returns its path for the table below. The QFile closes when the lambda
    // returns, so the bytes are on disk before ReadScoreFile opens them.
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    // A FIFO with no writer: opened without waiting and refused, never read until it ends.
    const QString fifo = dir.filePath(QStringLiteral("tube.mid"));
    // Asserted, because without the FIFO its row would test a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* what;
        QString path;
        const char* says;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("absent.mid")), "« absent.mid » ne s'ouvre pas"},
        {"a folder", dir.path(), "pas un fichier ordinaire"},
        {"a FIFO", fifo, "« tube.mid » n'est pas un fichier ordinaire"},
        {"empty", write("vide.musicxml", {}), "« vide.musicxml » est vide"},
        {"an .mxl that is no zip", write("faux.mxl", "Ceci n'est pas une archive."),
         "« faux.mxl » : ce n'est pas un conteneur MusicXML compressé"},
        {"a sound file named .mid", write("son.mid", "RIFF\x24\0\0\0WAVEfmt "), "ni un fichier MIDI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScoreRead r = ReadScoreFile(c.path);
        EXPECT_FALSE(r.score.has_value());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << r.error.toStdString();
    }
}

// The scores carry no key signature, so keyOrInferred() has only the notes, all one beat long. F
// sharp (78) sets G major apart from C major, and G sharp (80) sets A minor apart from C. The
// arpeggio's three pitch classes also belong to other keys; it begins and ends on C.
TEST(ScoreKey, InferredFromTheNotesWhenTheFileGivesNone)
{
    const struct {
        const char* what;
        std::vector<int> keys;
        int tonic;
        bool minor;
    } cases[] = {
        {"G major scale", {67, 69, 71, 72, 74, 76, 78, 79}, 7, false},
        {"A harmonic minor", {69, 71, 72, 74, 76, 77, 80, 81, 69}, 9, true},
        {"C major arpeggio ending on C", {60, 64, 67, 72, 67, 64, 60}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Score s;
        ScorePart p;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            p.notes.push_back({c.keys[i], static_cast<double>(i), 1});
        s.parts.push_back(p);
        const KeySignature k = s.keyOrInferred();
        EXPECT_EQ(k.tonicPitchClass(), c.tonic);
        EXPECT_EQ(k.minor, c.minor);
    }
}

// With default options the first note is tempered, as there is nothing before it to tune to, and
// the later ones are pure. The fifth shows the size: 3/2 is 701.955 cents, 1.955 above the
// tempered 700. When no other part sounds the reason names the tonic; over the held C it names the
// harmony alone, with the same frequency.
TEST(ScoreTargets, JustNotesArePureAgainstTheirHarmonyOrTheTonic)
{
    const struct {
        const char* what;
        Score score;
        int note;
        double centsFromTempered;
        const char* reason;
    } cases[] = {
        {"first note tempered", arpeggio(false), 0, 0.0, "première note : do 3 tempéré au LA 440 Hz"},
        {"third alone, against the tonic", arpeggio(false), 1, kPureThirdCents, "tierce pure de do, la tonique"},
        {"fifth alone", arpeggio(false), 2, 1.955, "quinte pure de do, la tonique"},
        {"third over a held C", arpeggio(true), 1, kPureThirdCents, "tierce pure de do"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto targets = PartTargets(c.score, 0, {});
        ASSERT_EQ(targets.size(), 3u);
        const NoteTarget& t = targets[static_cast<std::size_t>(c.note)];
        // Measured from the tempered pitch of the target's own key, so 0 means tempered and any
        // other value is the correction made for purity.
        EXPECT_NEAR(centsOff(t.targetHz, etHz(t.note.key)), c.centsFromTempered, 0.01);
        EXPECT_EQ(t.reason, QString::fromUtf8(c.reason));
    }
}

TEST(ScoreTargets, ANoteOverAMinorChordIsPureAgainstItsRoot)
{
    // A minor chord in the lower parts (A C), the voice sings E then C: E a pure fifth of A,
    // placed from the tonic C through A = 5/3.
    Score s;
    s.key = KeySignature{0, false};
    // The first C sounds alone and is tempered, which gives the chord that enters on beat 1 a
    // fixed tonic to be placed from.
    s.parts.push_back({QStringLiteral("Voix"), {{72, 0, 1}, {76, 1, 1}}});
    s.parts.push_back({QStringLiteral("Bas"), {{57, 1, 1}, {60, 1, 1}}});
    const auto targets = PartTargets(s, 0, {});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1].reason, QStringLiteral("quinte pure de la (accord de la mineur)"));
    // C (tempered) -> A at 5/3 -> E at 3/2 above it: 5/4 above C, a pure third.
    EXPECT_NEAR(targets[1].targetHz / targets[0].targetHz, 5.0 / 4.0, 1e-9);
    // Seven semitones count from A, the root of the chord; counted from the tonic C, the same E
    // would give 4.
    EXPECT_EQ(targets[1].semitonesAboveReference, 7);
}

TEST(ScoreTargets, ATemperamentGivesItsOwnKeysAtItsPitchStandard)
{
    TargetOptions options;
    options.mode = TargetMode::Temperament;
    // The pitch standard is given in tenths of a hertz: 4150 is A at 415 Hz, as the reason checked
    // below spells it.
    options.tuning = Tuning::builtIn(TemperamentId::QuarterCommaMeantone, 4150);
    // One octave down halves the frequency and lowers the key by 12: written key 64 becomes 52.
    // Both must move together, or the target would name one note and sound another.
    options.octaveShift = -1;
    const auto targets = PartTargets(arpeggio(false), 0, options);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_NEAR(targets[1].targetHz, options.tuning.keyHz(64) / 2, 1e-9);
    EXPECT_EQ(targets[1].note.key, 52);
    // A meantone third on C is pure.
    EXPECT_NEAR(centsOff(targets[1].targetHz, targets[0].targetHz), 386.314, 0.001);
    EXPECT_TRUE(targets[1].reason.contains(QStringLiteral("LA 415 Hz"))) << targets[1].reason.toStdString();
}

// The same three sung notes are judged twice. Only the targets change, so the difference between
// the verdicts is that between the two tunings.
TEST(Phrase, APureThirdIsExactInJustIntonationAndFlatInEqualTemperament)
{
    const Score s = arpeggio(false);
    const double c = etHz(60);
    // Heard notes are {start, end, frequency}. They begin on the tempered C, where both sets of
    // targets begin, so the first note is exact either way.
    const std::vector<HeardNote> sung = {{0, 1, c}, {1, 2, c * 5 / 4}, {2, 3, c * 3 / 2}};
    const auto just = PartTargets(s, 0, {});
    const PhraseVerdict j = JudgePhrase(just, sung, false);
    EXPECT_NEAR(j.notes[1].verdict.deviationCents, 0.0, 1e-6);
    TargetOptions tempered;
    tempered.mode = TargetMode::Temperament;
    const PhraseVerdict t = JudgePhrase(PartTargets(s, 0, tempered), sung, false);
    EXPECT_NEAR(t.notes[1].verdict.deviationCents, kPureThirdCents, 0.01);
    // roundedCents is a size without a sign: −13.686 becomes 14, and the direction stays in
    // deviationCents.
    EXPECT_EQ(t.notes[1].verdict.roundedCents, 14);
    // Index 1 is the third. The pure fifth after it is only 1.955 cents off its tempered target,
    // and the first note is exact.
    EXPECT_EQ(t.worst, std::optional<std::size_t>(1));
}

// Matched values are indexes into the sung notes, one per target, empty when the target was
// missed. With the third missed, the second sound must go to the third target and not simply to
// the next one. In the passing note row the D at 9/8 is passed over and counted as extra.
TEST(Phrase, MatchesInOrderThroughMissedAndExtraNotes)
{
    const Score s = arpeggio(false);
    const auto targets = PartTargets(s, 0, {});
    const double c = etHz(60);
    const struct {
        const char* what;
        std::vector<HeardNote> sung;
        std::vector<std::optional<std::size_t>> matched;
        int missed, extra;
    } cases[] = {
        {"all", {{0, 1, c}, {1, 2, c * 1.25}, {2, 3, c * 1.5}}, {0, 1, 2}, 0, 0},
        {"the third missed", {{0, 1, c}, {2, 3, c * 1.5}}, {0, std::nullopt, 1}, 1, 0},
        {"a passing note", {{0, 1, c}, {1, 1.2, c * 9 / 8}, {1.2, 2, c * 1.25}, {2, 3, c * 1.5}}, {0, 2, 3}, 0, 1},
        {"an octave down", {{0, 1, c / 2}, {1, 2, c * 0.625}, {2, 3, c * 0.75}}, {0, 1, 2}, 0, 0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // The last argument false leaves the octave free, which the "octave down" row depends on:
        // all three notes at half their frequency still match.
        const PhraseVerdict v = JudgePhrase(targets, cs.sung, false);
        ASSERT_EQ(v.notes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(v.notes[i].heard, cs.matched[i]) << i;
        EXPECT_EQ(v.missed, cs.missed);
        EXPECT_EQ(v.extra, cs.extra);
    }
}

// The targets are fixed before the singing and do not follow the singer, so a steady fall shows up
// as growing deviations: 0, −4, −8, −12, −16 and −20 cents.
TEST(Phrase, TheKeysDriftIsTheLastTonicAgainstTheFirst)
{
    Score s;
    s.key = KeySignature{0, false};
    s.parts.push_back({QStringLiteral("V"), {{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 1}, {60, 5, 1}}});
    const auto targets = PartTargets(s, 0, {});
    // Each note sung 4 cents lower than the one before.
    std::vector<HeardNote> sung;
    for (std::size_t i = 0; i < targets.size(); ++i)
        sung.push_back({double(i), double(i + 1), targets[i].targetHz * std::exp2(-4.0 * i / 1200.0)});
    const PhraseVerdict v = JudgePhrase(targets, sung, false);
    // The drift compares averages of two notes at each end, −18 against −2. The last note against
    // the first would give −20.
    EXPECT_NEAR(v.driftCents, -16.0, 1e-6); // (-20 - 16) / 2 against (0 - 4) / 2
    // (0 + 4 + 8 + 12 + 16 + 20) / 6 = 10: sizes are averaged, so sharp and flat notes could not
    // cancel out.
    EXPECT_NEAR(v.meanAbsCents, 10.0, 1e-6);
    EXPECT_TRUE(v.summary.contains(QStringLiteral("la tonalité a baissé de 16 c"))) << v.summary.toStdString();
    EXPECT_TRUE(v.summary.startsWith(QStringLiteral("6 notes sur 6"))) << v.summary.toStdString();
}

// The third is left out of the singing, so three targets give two rows: a missed note has no row.
// The second row is then the G, the third target, which checks that rows follow the matching and
// not the position in the list.
TEST(Phrase, EachNoteHeardIsOneRowOfTheRecord)
{
    const Score s = arpeggio(true);
    const auto targets = PartTargets(s, 0, {});
    const double c = etHz(60);
    // The G is sung 5 cents above its pure target: 261.6256 × 3/2 = 392.4383 Hz becomes 393.5734
    // Hz, the figures expected in the row.
    const std::vector<HeardNote> sung = {{0, 1, c}, {2, 3, c * 1.5 * std::exp2(5 / 1200.0)}};
    const PhraseVerdict v = JudgePhrase(targets, sung, false);
    // A fixed instant in UTC, so the text of the row does not depend on the clock or time zone of
    // the machine.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    const auto rows = PhraseRows(targets, sung, v, {}, true, 53, when);
    ASSERT_EQ(rows.size(), 2u);
    const QString line = QString::fromUtf8(HistoryLine(rows[1]));
    EXPECT_TRUE(
        line.startsWith(QStringLiteral("2027-01-15T08:00:00+00:00,8,quinte juste,261.6256,392.4383,393.5734,5.00,")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(",53,simultanees,harmonique,440.0,juste,partition")))
        << line.toStdString();
    // The row is read back through the history parser, under the real header, so that what is
    // written and what is read cannot drift apart.
    const HistoryData back = ParseHistory(QByteArray(kHistoryHeader) + "\n" + HistoryLine(rows[1]) + "\n", when);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].exercise, AnswerExercise::Partition);
}
