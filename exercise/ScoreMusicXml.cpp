// MusicXML scores (plain, or compressed in their zip container) read into a score's parts with Qt's XML reader and
// minizip.
#include "exercise/Score.h"

#include <QHash>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace exercise {

namespace {

// A score's own XML stays far under this once uncompressed; a zip entry that claims more is
// refused before it is read (a small container may unpack to gigabytes).
constexpr qint64 kLargestUnpackedBytes = 32 * 1024 * 1024;

// What the part list says of one part. A missing or out-of-range MIDI program leaves 1 here, and
// an empty name makes read() fall back on the part's id.
struct PartInfo {
    QString name;
    int program = 1;
};

// One voice of one part while its notes are gathered; read() makes a separate score part of each
// voice that holds notes. Ties are kept as indexes, since a pointer into the notes would dangle
// when the vector grows. The indexes hold only until read() sorts the notes.
struct VoiceBuilder {
    ScorePart part;
    /// Notes whose tie goes on: key -> index in part.notes.
    QHash<int, std::size_t> tied;
};

// A pull parser for one document, good for one read() because the stream is consumed and the parts
// are moved out. Unless fail() cuts it short, each method that reads an element is entered on its
// start tag and leaves with it consumed, so every branch must read or skip its element or the
// nested loops lose their place. Content errors gather in m_error, which the outer loops test
// before going on.
class MusicXmlReader {
public:
    MusicXmlReader(const QByteArray& bytes, QString fileName) : m_xml(bytes), m_fileName(std::move(fileName)) { }

    // Checks the root element, lets the element readers fill the members, then assembles the score
    // from them. The result holds either a score or a message, and a failure anywhere discards
    // what was read so far.
    ScoreRead read()
    {
        if (!m_xml.readNextStartElement())
            return refuseXml(QStringLiteral("le document est vide"));
        const auto root = m_xml.name();
        if (root == u"score-timewise")
            return refuse(QStringLiteral("la partition est écrite mesure par mesure (« score-timewise ») ; "
                                         "seule la forme partie par partie (« score-partwise ») se lit."));
        if (root != u"score-partwise")
            return refuse(QStringLiteral("ce n'est pas une partition MusicXML (son élément racine est « %1 »).")
                              .arg(root.toString()));
        while (m_xml.readNextStartElement() && m_error.isEmpty()) {
            const auto name = m_xml.name();
            if (name == u"work")
                readWork();
            else if (name == u"movement-title")
                takeTitle(m_xml.readElementText());
            else if (name == u"part-list")
                readPartList();
            else if (name == u"part")
                readPart();
            else
                m_xml.skipCurrentElement();
        }
        // The reader's own error comes second, so a failure found in the content is the one
        // reported when both exist.
        if (!m_error.isEmpty())
            return refuse(m_error);
        if (m_xml.hasError())
            return refuseXml(m_xml.errorString());
        Score score;
        score.title = m_title;
        score.key = m_key;
        score.tempoBpm = m_tempo;
        // The order comes from m_partOrder because the map sorts ids as text, which would put P10
        // before P2.
        for (const QString& id : m_partOrder) {
            // A part listed in the part list but without a part element of its own has no voices
            // and is left out.
            const auto voices = m_voices.find(id);
            if (voices == m_voices.end())
                continue;
            // Voices are counted first because the name needs a voice number only when several
            // voices of this part hold notes.
            int withNotes = 0;
            for (const auto& [voice, builder] : voices->second)
                withNotes += builder.part.notes.empty() ? 0 : 1;
            for (auto& [voice, builder] : voices->second) {
                if (builder.part.notes.empty())
                    continue;
                const PartInfo info = m_parts.value(id);
                builder.part.name = info.name.isEmpty() ? id : info.name;
                if (withNotes > 1)
                    builder.part.name += QStringLiteral(" (voix %1)").arg(voice);
                builder.part.program = info.program;
                // After a backup, notes can arrive out of time order, so they are sorted by start.
                // The sort is stable to keep the notes of a chord, which share a start, in their
                // written order.
                std::stable_sort(builder.part.notes.begin(), builder.part.notes.end(),
                                 [](const ScoreNote& a, const ScoreNote& b) { return a.startBeats < b.startBeats; });
                score.parts.push_back(std::move(builder.part));
                if (score.parts.size() > kMostScoreParts)
                    return refuse(QStringLiteral("elle compte plus de %1 parties.").arg(kMostScoreParts));
            }
        }
        if (score.parts.empty())
            return refuse(QStringLiteral("elle ne contient aucune note à chanter."));
        return {std::move(score), {}};
    }

private:
    // Puts the file name in front of the reason. The reasons passed here bring their own full
    // stop.
    ScoreRead refuse(const QString& why) const
    {
        return {std::nullopt, QStringLiteral("« %1 » : %2").arg(m_fileName, why)};
    }
    // The line number is where the reader stands now, so this must be called before reading any
    // further.
    ScoreRead refuseXml(const QString& qtMessage) const
    {
        return refuse(QStringLiteral("la partition MusicXML est mal formée, ligne %1 (%2).")
                          .arg(m_xml.lineNumber())
                          .arg(qtMessage));
    }
    // Keeps the first message only, since later failures may just follow from it. It does not stop
    // the parsing: the caller has to return, and the loops in read() and readPart() end when they
    // see m_error set.
    void fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }
    // The first title that is not blank wins, whether it comes from the work or from the movement.
    void takeTitle(const QString& title)
    {
        if (m_title.isEmpty())
            m_title = title.simplified();
    }

    void readWork()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"work-title")
                takeTitle(m_xml.readElementText());
            else
                m_xml.skipCurrentElement();
        }
    }

    void readPartList()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != u"score-part") {
                m_xml.skipCurrentElement();
                continue;
            }
            const QString id = m_xml.attributes().value(QLatin1String("id")).toString();
            PartInfo info;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == u"part-name") {
                    // Child elements are included because the reader's default treats markup
                    // inside the text as an error, which would refuse the whole score.
                    info.name = m_xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
                } else if (m_xml.name() == u"midi-instrument") {
                    while (m_xml.readNextStartElement()) {
                        if (m_xml.name() == u"midi-program") {
                            // Text that is no number converts to 0, which the range test drops.
                            // With several instruments in a part, the last valid program stays.
                            const int program = m_xml.readElementText().trimmed().toInt();
                            if (program >= 1 && program <= 128)
                                info.program = program;
                        } else {
                            m_xml.skipCurrentElement();
                        }
                    }
                } else {
                    m_xml.skipCurrentElement();
                }
            }
            // A repeated id keeps its first place in the order, while its later name and program
            // replace the earlier ones.
            if (!m_parts.contains(id))
                m_partOrder.push_back(id);
            m_parts.insert(id, info);
        }
    }

    // A whole number in an element's text, or a failure naming the element and the measure.
    std::optional<double> number(const QString& text, const char* what)
    {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            fail(QStringLiteral("mesure %1 : « %2 » n'est pas un nombre (%3).")
                     .arg(m_measure, text.trimmed(), QString::fromLatin1(what)));
            return std::nullopt;
        }
        return value;
    }

    // Walks the measures of one part with a time cursor, m_beats, counted from the start of the
    // part. Notes and forward moves advance it, backups take it back.
    void readPart()
    {
        const QString id = m_xml.attributes().value(QLatin1String("id")).toString();
        // A part missing from the part list is still accepted, with default details and a place
        // after those already known.
        if (!m_parts.contains(id)) {
            m_parts.insert(id, {});
            m_partOrder.push_back(id);
        }
        auto& voices = m_voices[id];
        // Each part starts again at beat 0 with its own divisions; values left from the previous
        // part would shift or stretch this one.
        m_beats = 0;
        m_lastStart = 0;
        m_divisions = 1;
        while (m_xml.readNextStartElement() && m_error.isEmpty()) {
            if (m_xml.name() != u"measure") {
                m_xml.skipCurrentElement();
                continue;
            }
            m_measure = m_xml.attributes().value(QLatin1String("number")).toString();
            const double measureStart = m_beats;
            // The furthest point reached, which becomes the start of the next measure. If voice 1
            // fills 4 beats, a backup returns by 4 and voice 2 writes only 2, the cursor stands at
            // 2 but the next measure starts at 4.
            double measureEnd = m_beats;
            while (m_xml.readNextStartElement() && m_error.isEmpty()) {
                const auto name = m_xml.name();
                if (name == u"attributes")
                    readAttributes();
                else if (name == u"note")
                    readNote(voices);
                else if (name == u"backup" || name == u"forward")
                    readMove(name == u"backup");
                else if (name == u"direction")
                    readDirection();
                else if (name == u"sound")
                    readSound();
                else
                    m_xml.skipCurrentElement();
                measureEnd = std::max(measureEnd, m_beats);
                // The small tolerance absorbs rounding when durations such as thirds of a beat are
                // added and then taken back.
                if (m_beats < measureStart - 1e-9)
                    fail(QStringLiteral("mesure %1 : un retour en arrière (« backup ») sort de la mesure.")
                             .arg(m_measure));
            }
            m_beats = measureEnd;
        }
    }

    void readAttributes()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"divisions") {
                // Divisions are the duration units in one beat and apply until changed. Zero is
                // refused because durations are divided by this value; when number() fails, it has
                // already recorded the error.
                const auto d = number(m_xml.readElementText(), "divisions");
                if (d && !(*d > 0 && *d <= 1e6))
                    fail(QStringLiteral("mesure %1 : la division du temps (%2) doit être positive.")
                             .arg(m_measure)
                             .arg(*d));
                else if (d)
                    m_divisions = *d;
            } else if (m_xml.name() == u"key") {
                readKey();
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    // Only the first usable key of the whole document is kept, so later key changes have no
    // effect. An unreadable or out-of-range count of fifths is ignored without failing, and a
    // missing mode means major.
    void readKey()
    {
        std::optional<int> fifths;
        bool minor = false;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"fifths") {
                bool ok = false;
                const int f = m_xml.readElementText().trimmed().toInt(&ok);
                if (ok && f >= -7 && f <= 7)
                    fifths = f;
            } else if (m_xml.name() == u"mode") {
                minor = m_xml.readElementText().trimmed() == u"minor";
            } else {
                m_xml.skipCurrentElement();
            }
        }
        if (fifths && !m_key)
            m_key = KeySignature{*fifths, minor};
    }

    // Moves the cursor without adding a note. With 2 divisions to the beat, a duration of 8 moves
    // it by 4 beats. Whether a backup went too far is checked by readPart() after this returns.
    void readMove(bool back)
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"duration") {
                const auto d = number(m_xml.readElementText(), "duration");
                if (d && *d < 0)
                    fail(QStringLiteral("mesure %1 : une durée est négative.").arg(m_measure));
                else if (d)
                    m_beats += (back ? -*d : *d) / m_divisions;
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    void readDirection()
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"sound")
                readSound();
            else
                m_xml.skipCurrentElement();
        }
    }

    // Takes the first tempo between 10 and 400 in the document. A value outside that range leaves
    // m_tempoSet false, so a later one can still be taken; without any, the default stays.
    void readSound()
    {
        const auto tempo = m_xml.attributes().value(QLatin1String("tempo"));
        if (!tempo.isEmpty() && !m_tempoSet) {
            bool ok = false;
            const double bpm = tempo.toDouble(&ok);
            if (ok && bpm >= 10 && bpm <= 400) {
                m_tempo = bpm;
                m_tempoSet = true;
            }
        }
        m_xml.skipCurrentElement();
    }

    // Collects all the child elements first and decides afterwards, because flags such as chord,
    // rest and tie together determine how the duration and pitch are used. The order of the later
    // steps matters: time moves on before rests are dropped.
    void readNote(std::map<int, VoiceBuilder>& voices)
    {
        bool chord = false;
        bool grace = false;
        bool cue = false;
        bool rest = false;
        bool tieStart = false;
        bool tieStop = false;
        QChar step;
        double alter = 0;
        std::optional<int> octave;
        double duration = 0;
        int voice = 1;
        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == u"chord") {
                chord = true;
                m_xml.skipCurrentElement();
            } else if (name == u"grace") {
                grace = true;
                m_xml.skipCurrentElement();
            } else if (name == u"cue") {
                cue = true;
                m_xml.skipCurrentElement();
            } else if (name == u"rest") {
                rest = true;
                m_xml.skipCurrentElement();
            } else if (name == u"unpitched") {
                rest = true; // a drum's note: nothing to sing
                m_xml.skipCurrentElement();
            } else if (name == u"pitch") {
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"step") {
                        const QString s = m_xml.readElementText().trimmed();
                        // Anything but a single letter becomes a null character, which is reported
                        // below as an unreadable pitch, though only if the note would be kept.
                        step = s.size() == 1 ? s.front() : QChar();
                    } else if (m_xml.name() == u"alter") {
                        if (const auto a = number(m_xml.readElementText(), "alter"))
                            alter = *a;
                    } else if (m_xml.name() == u"octave") {
                        if (const auto o = number(m_xml.readElementText(), "octave"))
                            octave = static_cast<int>(std::lround(*o));
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
            } else if (name == u"duration") {
                if (const auto d = number(m_xml.readElementText(), "duration"))
                    duration = *d;
            } else if (name == u"voice") {
                bool ok = false;
                const int v = m_xml.readElementText().trimmed().toInt(&ok);
                // A voice that is missing, not a number or outside 1 to 16 is counted as voice 1.
                voice = ok && v >= 1 && v <= 16 ? v : 1;
            } else if (name == u"tie") {
                const auto type = m_xml.attributes().value(QLatin1String("type"));
                // A note in the middle of a tied chain carries both a stop and a start, so the two
                // flags are gathered separately over all tie elements.
                tieStart = tieStart || type == u"start";
                tieStop = tieStop || type == u"stop";
                m_xml.skipCurrentElement();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        if (!m_error.isEmpty())
            return;
        // Tested before the cursor moves, so a negative or huge duration cannot upset the times
        // that follow. The upper limit is 10,000 beats.
        if (duration < 0 || duration / m_divisions > 1e4) {
            fail(QStringLiteral("mesure %1 : une note a une durée impossible (%2).").arg(m_measure).arg(duration));
            return;
        }
        if (grace || cue) // an ornament without a time of its own, or a cue of another part
            return;
        // A chord note shares the start of the note before it and leaves the cursor alone. After a
        // one-beat note at beat 2, m_lastStart is 2 and m_beats is 3, so a chord note that follows
        // starts at 2.
        const double start = chord ? m_lastStart : m_beats;
        const double length = duration / m_divisions;
        if (!chord) {
            m_lastStart = m_beats;
            m_beats += length;
        }
        // Rests leave here, after having advanced the cursor; an earlier return would pull the
        // following notes forward.
        if (rest || length <= 0)
            return;
        static const QString kSteps = QStringLiteral("CDEFGAB");
        // Semitones above C for the letters in kSteps, matched by index, so both tables must keep
        // the same order.
        static const int kStepKeys[] = {0, 2, 4, 5, 7, 9, 11};
        const int stepIndex = step.isNull() ? -1 : static_cast<int>(kSteps.indexOf(step));
        if (stepIndex < 0 || !octave) {
            fail(QStringLiteral("mesure %1 : une note n'a pas de hauteur lisible (nom de note et octave).")
                     .arg(m_measure));
            return;
        }
        // A microtonal alteration is sung to the nearest key.
        const long key = (static_cast<long>(*octave) + 1) * 12 + kStepKeys[stepIndex] + std::lround(alter);
        // With C in octave 4 the sum is (4 + 1) * 12 + 0 = 60; F sharp in octave 5 gives 72 + 5 +
        // 1 = 78. B in octave 9 gives 131 and is refused.
        if (key < 0 || key > 127) {
            fail(QStringLiteral("mesure %1 : une note sort du clavier MIDI.").arg(m_measure));
            return;
        }
        VoiceBuilder& builder = voices[voice];
        const int k = static_cast<int>(key);
        // The end of a tie lengthens the open note instead of adding one, provided that note ends
        // where this one starts. Two beats from beat 0 tied to one beat at 2 become one note of 3
        // beats. If this note also starts a tie, the entry stays open for the next; if the times
        // do not meet, it is added as a new note.
        if (tieStop) {
            const auto found = builder.tied.find(k);
            if (found != builder.tied.end()) {
                ScoreNote& first = builder.part.notes[*found];
                if (std::fabs(first.endBeats() - start) < 1e-6) {
                    first.lengthBeats += length;
                    if (!tieStart)
                        builder.tied.erase(found);
                    return;
                }
            }
        }
        builder.part.notes.push_back({k, start, length});
        // Counts over all parts and voices of the document. Continuations merged into a tied note
        // have returned above and do not count.
        if (++m_noteCount > kMostScoreNotes) {
            fail(QStringLiteral("elle compte plus de %1 notes : ce n'est pas une phrase à chanter.")
                     .arg(kMostScoreNotes));
            return;
        }
        // Records the new note as the open one for its key. Without a tie start, any older entry
        // is removed, so that a later tie stop cannot lengthen a note from before this one.
        if (tieStart)
            builder.tied.insert(k, builder.part.notes.size() - 1);
        else
            builder.tied.remove(k);
    }

    QXmlStreamReader m_xml;
    QString m_fileName;
    QString m_error;
    QString m_title;
    std::optional<KeySignature> m_key;
    double m_tempo = 100;
    bool m_tempoSet = false;
    QHash<QString, PartInfo> m_parts;
    std::vector<QString> m_partOrder;
    std::map<QString, std::map<int, VoiceBuilder>> m_voices;
    // Kept as text because it serves only in messages and need not be a number.
    QString m_measure;
    double m_divisions = 1;
    double m_beats = 0;
    double m_lastStart = 0;
    std::size_t m_noteCount = 0;
};

// The container is read from memory: minizip's file functions over the bytes already read.
struct MemoryStream {
    // A reference, not a copy: the bytes must outlive the zip handle that reads through this
    // stream.
    const QByteArray& bytes;
    // Stays between 0 and the size, because reads stop at the end and seeks beyond it are refused.
    ZPOS64_T at = 0;
};

// The stream handed back is the opaque pointer itself, set in ParseMxl() to its MemoryStream. The
// file name is ignored, and opening for writing fails with null.
voidpf openMemory(voidpf opaque, const void*, int mode)
{
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 ? nullptr : opaque;
}

// Copies what is left when fewer bytes remain than were asked for: at 90 of 100 bytes, a request
// for 64 returns 10. At the end it returns 0.
uLong readMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto& m = *static_cast<MemoryStream*>(stream);
    const auto total = static_cast<ZPOS64_T>(m.bytes.size());
    // The end is tested first because the subtraction is unsigned and would wrap to a huge count.
    const ZPOS64_T n = m.at >= total ? 0 : std::min<ZPOS64_T>(size, total - m.at);
    std::memcpy(buffer, m.bytes.constData() + m.at, static_cast<std::size_t>(n));
    m.at += n;
    return static_cast<uLong>(n);
}

uLong writeNothing(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T tellMemory(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->at; }

// Returns 0 on success, or -1 with the position unchanged. The offset is unsigned, so from the end
// only an offset of 0 can succeed.
long seekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& m = *static_cast<MemoryStream*>(stream);
    const auto total = static_cast<ZPOS64_T>(m.bytes.size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = m.at;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = total;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Written as a subtraction so that base + offset cannot overflow; the first test keeps that
    // subtraction from wrapping. Landing exactly on the end is allowed.
    if (offset > total || base > total - offset)
        return -1;
    m.at = base + offset;
    return 0;
}

// Nothing to release: the stream and its bytes belong to the caller.
int closeMemory(voidpf, voidpf) { return 0; }

int noError(voidpf, voidpf) { return 0; }

struct UnzipCloser {
    void operator()(void* z) const { unzClose(z); }
};
using Unzip = std::unique_ptr<void, UnzipCloser>;

// One entry of the container, refused when it would unpack to more than kLargestUnpackedBytes.
std::optional<QByteArray> readEntry(unzFile zip, const char* name, QString& why)
{
    const QString shown = QString::fromUtf8(name);
    // The 1 asks for a case-sensitive match. On success the entry becomes the current one, which
    // the calls below work on.
    if (unzLocateFile(zip, name, 1) != UNZ_OK) {
        why = QStringLiteral("le conteneur n'a pas le fichier « %1 »").arg(shown);
        return std::nullopt;
    }
    const QString damaged = QStringLiteral("« %1 » y est abîmé").arg(shown);
    const QString tooLarge = QStringLiteral("« %1 » y est trop grand une fois décompressé").arg(shown);
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        why = damaged;
        return std::nullopt;
    }
    if (info.uncompressed_size > static_cast<ZPOS64_T>(kLargestUnpackedBytes)) {
        why = tooLarge;
        return std::nullopt;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        why = QStringLiteral("« %1 » ne s'y décompresse pas (méthode de compression inconnue ou fichier chiffré)")
                  .arg(shown);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // A positive count is data, 0 is the end of the entry and a negative value is an error.
        const int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (n < 0) {
            // The entry is closed on the error paths too, since rootFileName() goes on using the
            // same handle after a failed read.
            unzCloseCurrentFile(zip);
            why = damaged;
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The size the container claims is not trusted: what comes out is counted.
        if (bytes.size() + n > kLargestUnpackedBytes) {
            unzCloseCurrentFile(zip);
            why = tooLarge;
            return std::nullopt;
        }
        bytes.append(buffer, n);
    }
    // The checksum of what came out is compared here.
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        why = damaged;
        return std::nullopt;
    }
    return bytes;
}

// The score named by META-INF/container.xml, else the first MusicXML file at the container's top.
QByteArray rootFileName(unzFile zip)
{
    // This reason is dropped on purpose of the fallback: a container.xml that is missing or
    // damaged leads to the search through the entries below.
    QString why;
    if (const auto container = readEntry(zip, "META-INF/container.xml", why)) {
        QXmlStreamReader xml(*container);
        // The first rootfile with a path wins. Malformed XML also ends the loop, because atEnd()
        // becomes true on an error.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"rootfile") {
                const QString path = xml.attributes().value(QLatin1String("full-path")).toString();
                if (!path.isEmpty())
                    return path.toUtf8();
            }
        }
    }
    int status = unzGoToFirstFile(zip);
    // The count bounds the walk through a container with a very long directory. An entry whose
    // details cannot be read is passed over.
    for (int i = 0; status == UNZ_OK && i < 10'000; ++i, status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        const QByteArray n(name);
        // The endings are compared with case, and an entry in another folder, such as
        // scores/a.xml, matches too.
        if (!n.startsWith("META-INF/") && (n.endsWith(".xml") || n.endsWith(".musicxml")))
            return n;
    }
    return {};
}

} // namespace

ScoreRead ParseMusicXml(const QByteArray& bytes, const QString& fileName)
{
    // The same limit as for an unpacked entry, applied before any parsing.
    if (bytes.size() > kLargestUnpackedBytes)
        return {std::nullopt, QStringLiteral("« %1 » : le fichier est trop grand pour une partition.").arg(fileName)};
    return MusicXmlReader(bytes, fileName).read();
}

// Opens the bytes as a zip in memory, finds the score's entry, unpacks it and hands it to the same
// reader as a plain file. No size test is needed on the result, because readEntry() has applied
// the limit.
ScoreRead ParseMxl(const QByteArray& bytes, const QString& fileName)
{
    // Adds the final full stop, so the reasons given to it, including those from readEntry(), must
    // come without one.
    const auto refuse = [&fileName](const QString& why) {
        return ScoreRead{std::nullopt, QStringLiteral("« %1 » : %2.").arg(fileName, why)};
    };
    // Declared before the zip handle so that it is destroyed after it: closing the handle still
    // goes through these callbacks.
    MemoryStream stream{bytes};
    // The fields are filled by position, so the functions must keep minizip's order, with the
    // stream pointer last.
    zlib_filefunc64_def io{openMemory, readMemory, writeNothing, tellMemory, seekMemory, closeMemory, noError, &stream};
    const Unzip zip(unzOpen2_64("mxl", &io));
    if (!zip)
        return refuse(QStringLiteral("ce n'est pas un conteneur MusicXML compressé lisible"));
    const QByteArray root = rootFileName(zip.get());
    if (root.isEmpty())
        return refuse(QStringLiteral("le conteneur ne contient aucune partition MusicXML"));
    QString why;
    const auto xml = readEntry(zip.get(), root.constData(), why);
    if (!xml)
        return refuse(why);
    return MusicXmlReader(*xml, fileName).read();
}

} // namespace exercise
