// Standard MIDI Files read through libsmf into a score's parts.
//
// libsmf rather than portsmf: libsmf is a small C library that loads a file from memory, checks
// every chunk and event, refuses a damaged file by returning nothing (its reason told through
// GLib's log, which is caught here) and hands the events with their absolute times and the tempo
// map already computed. portsmf turns a file into its own Allegro sequence, mixes beats and
// seconds, prints its complaints on the terminal, and Debian's is a 2010 snapshot.
#include "exercise/Score.h"

#include <glib.h>
#include <smf.h>

#include <QHash>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace exercise {

namespace {

constexpr int kDrumChannel = 9; // channel 10, counted from 0
constexpr unsigned char kNoteOff = 0x80;
constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kProgramChange = 0xC0;
constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kMetaTrackName = 0x03;
constexpr unsigned char kMetaKeySignature = 0x59;
constexpr unsigned char kMetaText = 0x01;

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// libsmf says what is wrong with a file through GLib's log in its own domain, also when it goes
// on and returns what it could read of a cut track: the first message of the load on this thread
// is kept for the French sentence.
thread_local QString* t_libsmfMessage = nullptr;

void keepLibsmfMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    if (t_libsmfMessage && t_libsmfMessage->isEmpty() && message)
        *t_libsmfMessage = QString::fromUtf8(message).trimmed();
}

std::unique_ptr<smf_t, SmfDeleter> loadSmf(const QByteArray& bytes, QString& message)
{
    t_libsmfMessage = &message;
    const guint handler
        = g_log_set_handler("libsmf",
                            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                            keepLibsmfMessage, nullptr);
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_load_from_memory(bytes.constData(), static_cast<int>(bytes.size())));
    g_log_remove_handler("libsmf", handler);
    t_libsmfMessage = nullptr;
    return smf;
}

unsigned readBigEndian(const QByteArray& bytes, qsizetype at, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

QString eventText(const smf_event_t* event)
{
    char* text = smf_event_extract_text(event);
    if (!text)
        return {};
    QString result = QString::fromUtf8(text).trimmed();
    if (result.contains(QChar::ReplacementCharacter))
        result = QString::fromLatin1(text).trimmed();
    free(text);
    return result;
}

// libsmf aborts the program (an assert) on some damaged tracks: one that runs out before its end
// of track event, for one. Every chunk and event is walked here first, so that only files whose
// structure is whole reach it; what is wrong is said in words. `escapes` gets where each escaped
// event (status F7) starts: libsmf 1.3 aborts on every one of them, whole or not.
QString structureProblem(const QByteArray& bytes, unsigned headerLength, unsigned expectedTracks,
                         std::vector<std::size_t>& escapes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    const auto byte
        = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[static_cast<qsizetype>(at)]); };
    std::size_t at = 8 + static_cast<std::size_t>(headerLength);
    if (at > size)
        return QStringLiteral("son en-tête est tronqué");
    unsigned tracks = 0;
    while (at + 8 <= size) {
        const bool isTrack = bytes.mid(static_cast<qsizetype>(at), 4) == "MTrk";
        const std::size_t length = readBigEndian(bytes, static_cast<qsizetype>(at + 4), 4);
        at += 8;
        if (length > size - at)
            return QStringLiteral("la piste %1 est tronquée (le fichier s'arrête avant sa fin)").arg(tracks + 1);
        if (!isTrack) { // a chunk of another kind is skipped, as the format wants
            at += length;
            continue;
        }
        ++tracks;
        const std::size_t end = at + length;
        unsigned char status = 0;
        bool ended = false;
        const auto variable = [&](std::size_t& p, std::size_t& value) {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                if (p >= end)
                    return false;
                const unsigned char b = byte(p++);
                value = value << 7 | (b & 0x7F);
                if (!(b & 0x80))
                    return true;
            }
            return false;
        };
        std::size_t p = at;
        while (p < end && !ended) {
            std::size_t delta = 0;
            if (!variable(p, delta) || p >= end)
                return QStringLiteral("la piste %1 a un événement tronqué").arg(tracks);
            unsigned char first = byte(p);
            if (first & 0x80) {
                ++p;
                if (first < 0xF0)
                    status = first;
            } else if (status == 0) {
                return QStringLiteral("la piste %1 commence par des données sans statut").arg(tracks);
            } else {
                first = status; // running status: the data byte is read below
            }
            std::size_t dataLength = 0;
            if (first == 0xFF) {
                if (p >= end)
                    return QStringLiteral("la piste %1 a un événement tronqué").arg(tracks);
                const unsigned char type = byte(p++);
                if (!variable(p, dataLength))
                    return QStringLiteral("la piste %1 a un événement tronqué").arg(tracks);
                ended = type == 0x2F;
                status = 0;
            } else if (first == 0xF0 || first == 0xF7) {
                if (first == 0xF7)
                    escapes.push_back(p - 1);
                if (!variable(p, dataLength))
                    return QStringLiteral("la piste %1 a un message système tronqué").arg(tracks);
                status = 0;
            } else if (first >= 0xF0) {
                return QStringLiteral("la piste %1 contient un octet de statut %2 interdit dans un fichier")
                    .arg(tracks)
                    .arg(first, 2, 16, QLatin1Char('0'));
            } else {
                dataLength = (first & 0xF0) == 0xC0 || (first & 0xF0) == 0xD0 ? 1 : 2;
            }
            if (dataLength > end - p)
                return QStringLiteral("la piste %1 a un événement tronqué").arg(tracks);
            if (first < 0xF0)
                for (std::size_t i = 0; i < dataLength; ++i)
                    if (byte(p + i) & 0x80)
                        return QStringLiteral("la piste %1 a un message incomplet").arg(tracks);
            p += dataLength;
        }
        if (!ended)
            return QStringLiteral("la piste %1 ne se termine pas par sa marque de fin").arg(tracks);
        at = end;
    }
    if (tracks == 0 || expectedTracks == 0)
        return QStringLiteral("il ne contient aucune piste");
    if (tracks < expectedTracks)
        return QStringLiteral("son en-tête annonce %1 pistes, le fichier n'en contient que %2")
            .arg(expectedTracks)
            .arg(tracks);
    return {};
}

// Each escaped event (F7, length, bytes) made a sequencer-specific meta event (FF 7F, the same
// length and bytes), which libsmf reads and the score leaves aside; each track's length grows by
// the bytes added to it. `escapes` in order, from structureProblem.
QByteArray withoutEscapes(const QByteArray& bytes, unsigned headerLength, const std::vector<std::size_t>& escapes)
{
    QByteArray out = bytes.first(8 + static_cast<qsizetype>(headerLength));
    auto next = escapes.begin();
    std::size_t at = out.size();
    const auto size = static_cast<std::size_t>(bytes.size());
    while (at + 8 <= size) {
        const std::size_t length = readBigEndian(bytes, static_cast<qsizetype>(at + 4), 4);
        const std::size_t end = at + 8 + length; // within the file: structureProblem checked it
        QByteArray chunk = bytes.mid(static_cast<qsizetype>(at + 8), static_cast<qsizetype>(length));
        int added = 0;
        for (; next != escapes.end() && *next < end; ++next) {
            const auto inChunk = static_cast<qsizetype>(*next - (at + 8)) + added;
            chunk[inChunk] = static_cast<char>(0xFF);
            chunk.insert(inChunk + 1, static_cast<char>(0x7F));
            ++added;
        }
        const auto newLength = static_cast<std::uint32_t>(chunk.size());
        out += bytes.mid(static_cast<qsizetype>(at), 4);
        for (const int shift : {24, 16, 8, 0})
            out += static_cast<char>(newLength >> shift & 0xFF);
        out += chunk;
        at = end;
    }
    out += bytes.mid(static_cast<qsizetype>(at)); // a few bytes after the last chunk, as they were
    return out;
}

struct PartBuilder {
    ScorePart part;
    std::map<int, std::vector<double>> sounding; ///< key -> starts of notes on, oldest first
};

} // namespace

ScoreRead ParseMidiScore(const QByteArray& bytes, const QString& fileName)
{
    const auto refuse = [&fileName](const QString& why) {
        return ScoreRead{std::nullopt, QStringLiteral("« %1 » : %2").arg(fileName, why)};
    };
    if (!bytes.startsWith("MThd") || bytes.size() < 14)
        return refuse(QStringLiteral("ce n'est pas un fichier MIDI standard (il ne commence pas par son en-tête "
                                     "« MThd »)."));
    if (bytes.size() > kLargestScoreBytes)
        return refuse(QStringLiteral("le fichier est trop grand pour une partition."));
    // The header is checked here first, so that what a reader can act on is said in words.
    const unsigned headerLength = readBigEndian(bytes, 4, 4);
    const unsigned format = readBigEndian(bytes, 8, 2);
    const unsigned division = readBigEndian(bytes, 12, 2);
    if (headerLength < 6)
        return refuse(QStringLiteral("son en-tête est tronqué."));
    if (format == 2)
        return refuse(QStringLiteral("c'est un fichier MIDI de format 2 (pistes indépendantes, des morceaux "
                                     "les uns après les autres) ; seuls les formats 0 et 1 se lisent."));
    if (format > 2)
        return refuse(QStringLiteral("son format (%1) n'existe pas ; seuls les formats 0 et 1 se lisent.").arg(format));
    if (division & 0x8000)
        return refuse(QStringLiteral("son temps est compté en images SMPTE, non en temps ; il ne se lit pas "
                                     "comme une partition."));
    if (division == 0)
        return refuse(QStringLiteral("sa division du temps est nulle."));
    if (format == 0 && readBigEndian(bytes, 10, 2) != 1)
        return refuse(QStringLiteral("c'est un fichier MIDI de format 0, qui n'a qu'une piste, mais son en-tête en "
                                     "annonce %1.")
                          .arg(readBigEndian(bytes, 10, 2)));

    std::vector<std::size_t> escapes;
    if (const QString problem = structureProblem(bytes, headerLength, readBigEndian(bytes, 10, 2), escapes);
        !problem.isEmpty())
        return refuse(QStringLiteral("le fichier MIDI est abîmé : ") + problem + QLatin1Char('.'));
    QString libraryMessage;
    const auto smf = loadSmf(escapes.empty() ? bytes : withoutEscapes(bytes, headerLength, escapes), libraryMessage);
    // A file libsmf complained about is refused even when it read part of it: a cut track would
    // lose notes without a word.
    if (!smf || !libraryMessage.isEmpty()) {
        QString why = QStringLiteral("le fichier MIDI est abîmé");
        if (!libraryMessage.isEmpty())
            why += QStringLiteral(" (libsmf : %1)").arg(libraryMessage);
        return refuse(why + QLatin1Char('.'));
    }
    const double ppqn = smf->ppqn > 0 ? smf->ppqn : static_cast<double>(division);

    Score score;
    if (smf_tempo_t* tempo = smf_get_tempo_by_number(smf.get(), 0); tempo && tempo->microseconds_per_quarter_note > 0)
        score.tempoBpm = 60e6 / tempo->microseconds_per_quarter_note;
    // Parts by track and channel: a format 0 file holds every part in its one track.
    std::map<std::pair<int, int>, PartBuilder> parts;
    QHash<int, QString> trackNames;
    std::size_t noteCount = 0;
    double lastBeats = 0;
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf.get(), t);
        if (!track)
            continue;
        std::map<int, int> programs;
        for (int e = 1; e <= track->number_of_events; ++e) {
            smf_event_t* event = smf_track_get_event_by_number(track, e);
            if (!event || !event->midi_buffer || event->midi_buffer_length < 1)
                continue;
            const unsigned char* m = event->midi_buffer;
            const int length = event->midi_buffer_length;
            const double beats = event->time_pulses / ppqn;
            lastBeats = std::max(lastBeats, beats);
            if (m[0] == kMeta) {
                if (length < 2)
                    continue;
                if (m[1] == kMetaTrackName && !trackNames.contains(t))
                    trackNames.insert(t, eventText(event));
                else if (m[1] == kMetaText && t == 1 && score.title.isEmpty() && event->time_pulses == 0)
                    score.title = eventText(event);
                else if (m[1] == kMetaKeySignature && length >= 5 && !score.key) {
                    const int fifths = static_cast<signed char>(m[3]);
                    if (fifths >= -7 && fifths <= 7 && m[4] <= 1)
                        score.key = KeySignature{fifths, m[4] == 1};
                }
                continue;
            }
            const unsigned char status = m[0] & 0xF0;
            const int channel = m[0] & 0x0F;
            if (status == kProgramChange && length >= 2) {
                programs[channel] = (m[1] & 0x7F) + 1;
                continue;
            }
            if ((status != kNoteOn && status != kNoteOff) || length < 3 || channel == kDrumChannel)
                continue;
            PartBuilder& builder = parts[{t, channel}];
            if (builder.part.program == 1 && programs.contains(channel))
                builder.part.program = programs[channel];
            const int key = m[1] & 0x7F;
            if (status == kNoteOn && m[2] > 0) {
                builder.sounding[key].push_back(beats);
                continue;
            }
            auto found = builder.sounding.find(key);
            if (found == builder.sounding.end() || found->second.empty())
                continue;
            const double start = found->second.front();
            found->second.erase(found->second.begin());
            if (beats > start) {
                builder.part.notes.push_back({key, start, beats - start});
                if (++noteCount > kMostScoreNotes)
                    return refuse(QStringLiteral("il compte plus de %1 notes : ce n'est pas une phrase à chanter.")
                                      .arg(kMostScoreNotes));
            }
        }
    }

    // A format 1 file's first track without notes (the conductor's: tempo, key) names the piece.
    const bool firstTrackSounds = std::any_of(parts.begin(), parts.end(), [](const auto& p) {
        return p.first.first == 1 && !p.second.part.notes.empty();
    });
    for (auto& [id, builder] : parts) {
        // A note never ended lasts to the end of the file.
        for (auto& [key, starts] : builder.sounding)
            for (const double start : starts)
                if (lastBeats > start)
                    builder.part.notes.push_back({key, start, lastBeats - start});
        if (builder.part.notes.empty())
            continue;
        std::stable_sort(builder.part.notes.begin(), builder.part.notes.end(),
                         [](const ScoreNote& a, const ScoreNote& b) { return a.startBeats < b.startBeats; });
        const auto [track, channel] = id;
        QString name = trackNames.value(track);
        const bool severalChannels = std::count_if(parts.begin(), parts.end(),
                                                   [track = track](const auto& p) {
                                                       return p.first.first == track && !p.second.part.notes.empty();
                                                   })
                                     > 1;
        if (name.isEmpty())
            name = smf->format == 0 || severalChannels ? QStringLiteral("Canal %1").arg(channel + 1)
                                                       : QStringLiteral("Piste %1").arg(track);
        else if (severalChannels)
            name += QStringLiteral(" (canal %1)").arg(channel + 1);
        builder.part.name = name;
        score.parts.push_back(std::move(builder.part));
        if (score.parts.size() > kMostScoreParts)
            return refuse(QStringLiteral("il compte plus de %1 parties.").arg(kMostScoreParts));
    }
    if (score.parts.empty())
        return refuse(QStringLiteral("il ne contient aucune note à chanter."));
    if (score.title.isEmpty() && smf->format == 1 && !firstTrackSounds)
        score.title = trackNames.value(1);
    return {std::move(score), {}};
}

} // namespace exercise
