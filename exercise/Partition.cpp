// Singing a part of a score: the choices, the first note or the accompaniment, the take judged and recorded.
#include "exercise/Partition.h"

#include "exercise/AnswerHistory.h"
#include "listen/VoiceShift.h"
#include "sound/audio/SamplePlayer.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"
#include "sound/midi/Umidi.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace exercise {

namespace {

// The first note and the tonic of the count-in sound on channel 1, the other parts on 2 to 4: the
// channels whose pitch the embedded synthesizer corrects and calibrates.
constexpr int kFirstAccompanimentChannel = 2;
constexpr int kLastAccompanimentChannel = 4;
constexpr int kCountInBeats = 4;
constexpr int kClickMs = 120;
// The first note before the voice replayed, as long as the singing window's replays.
constexpr int kReplayFirstNoteMs = 800;

} // namespace

PartitionExercise::PartitionExercise(TMidi& midi, const Env& env) : m_midi(midi), m_env(env) { }

QString PartitionExercise::open(const QString& path)
{
    ScoreRead read = ReadScoreFile(path);
    if (!read.score)
        return read.error;
    setScore(std::move(*read.score), QFileInfo(path).fileName());
    return {};
}

void PartitionExercise::setScore(Score score, QString fileName)
{
    m_settings.part = 0;
    m_settings.tempoBpm = std::clamp(score.tempoBpm, 20.0, 300.0);
    m_score = std::move(score);
    m_fileName = std::move(fileName);
    m_heard.clear();
    m_judgedTargets.clear();
    m_verdict.reset();
    m_take.clear();
}

QString PartitionExercise::partText(std::size_t part) const
{
    if (!m_score || part >= m_score->parts.size())
        return {};
    const ScorePart& p = m_score->parts[part];
    const bool flats = m_score->keyOrInferred().fifths < 0;
    const std::size_t count = p.line().size();
    return QStringLiteral("%1 — %2 à %3 (%4 note%5)")
        .arg(p.name, KeyName(p.lowestKey(), flats), KeyName(p.highestKey(), flats))
        .arg(count)
        .arg(count > 1 ? QStringLiteral("s") : QString());
}

QString PartitionExercise::keyText() const
{
    if (!m_score)
        return {};
    const KeySignature k = m_score->keyOrInferred();
    return QStringLiteral("Tonalité : %1 %2 (%3)")
        .arg(PitchClassName(k.tonicPitchClass(), k.fifths < 0),
             k.minor ? QStringLiteral("mineur") : QStringLiteral("majeur"),
             m_score->key ? QStringLiteral("armure du fichier") : QStringLiteral("déduite des notes"));
}

TargetOptions PartitionExercise::targetOptions() const
{
    TargetOptions options;
    options.mode = m_settings.mode;
    options.tuning = m_settings.tuning;
    options.octaveShift = m_settings.octaveShift;
    return options;
}

std::vector<NoteTarget> PartitionExercise::targets() const
{
    if (!m_score)
        return {};
    return PartTargets(*m_score, m_settings.part, targetOptions());
}

void PartitionExercise::giveFirstNote(int durationMs)
{
    const auto t = targets();
    if (t.empty())
        return;
    m_midi.ProgramChange(sound::kReferenceChannel, static_cast<std::uint8_t>(m_settings.program));
    sound::PlayFrequency(m_midi, t.front().targetHz, durationMs);
    m_midi.AllNotesOff(sound::kReferenceChannel);
    m_midi.PitchBend(sound::kReferenceChannel, 0, 64);
}

int PartitionExercise::countInMs() const
{
    return static_cast<int>(std::lround(kCountInBeats * 60000.0 / m_settings.tempoBpm));
}

int PartitionExercise::partMs() const
{
    const auto line = targets();
    if (line.empty())
        return 0;
    return static_cast<int>(
        std::lround((line.back().note.endBeats() - line.front().note.startBeats) * 60000.0 / m_settings.tempoBpm));
}

std::vector<AccompanimentEvent> PartitionExercise::accompaniment() const
{
    std::vector<AccompanimentEvent> events;
    if (!m_score)
        return events;
    const auto all = AllPartTargets(*m_score, m_settings.part, targetOptions());
    const auto& sung = all[m_settings.part];
    if (sung.empty())
        return events;
    const double msPerBeat = 60000.0 / m_settings.tempoBpm;
    // The count-in: the first note itself, short, on every beat of a bar.
    for (int beat = 0; beat < kCountInBeats; ++beat) {
        const int at = static_cast<int>(std::lround(beat * msPerBeat));
        events.push_back({at, sound::kReferenceChannel, sung.front().targetHz, true});
        events.push_back({at + kClickMs, sound::kReferenceChannel, sung.front().targetHz, false});
    }
    const double originBeats = sung.front().note.startBeats;
    const int start = countInMs();
    int channel = kFirstAccompanimentChannel;
    for (std::size_t p = 0; p < all.size() && channel <= kLastAccompanimentChannel; ++p) {
        if (p == m_settings.part || all[p].empty())
            continue;
        for (const NoteTarget& t : all[p]) {
            if (t.note.endBeats() <= originBeats)
                continue; // before the voice comes in
            const double from = std::max(t.note.startBeats, originBeats) - originBeats;
            const double to = t.note.endBeats() - originBeats;
            events.push_back({start + static_cast<int>(std::lround(from * msPerBeat)), channel, t.targetHz, true});
            // A note ends just before the next on its channel starts, so that the two never cross.
            events.push_back({start + static_cast<int>(std::lround(to * msPerBeat)) - 1, channel, t.targetHz, false});
        }
        ++channel;
    }
    std::stable_sort(events.begin(), events.end(), [](const AccompanimentEvent& a, const AccompanimentEvent& b) {
        return a.atMs != b.atMs ? a.atMs < b.atMs : (!a.on && b.on);
    });
    return events;
}

void PartitionExercise::prepareSound()
{
    m_midi.ProgramChange(sound::kReferenceChannel, static_cast<std::uint8_t>(m_settings.program));
    if (!m_score)
        return;
    int channel = kFirstAccompanimentChannel;
    for (std::size_t p = 0; p < m_score->parts.size() && channel <= kLastAccompanimentChannel; ++p) {
        if (p == m_settings.part)
            continue;
        m_midi.ProgramChange(static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(m_score->parts[p].program));
        ++channel;
    }
}

void PartitionExercise::play(const AccompanimentEvent& event)
{
    if (event.on)
        sound::StartFrequency(m_midi, event.channel, event.hz);
    else
        sound::StopFrequency(m_midi, event.channel, event.hz);
}

void PartitionExercise::silence()
{
    for (int channel = sound::kReferenceChannel; channel <= kLastAccompanimentChannel; ++channel) {
        m_midi.AllNotesOff(static_cast<std::uint8_t>(channel));
        m_midi.PitchBend(static_cast<std::uint8_t>(channel), 0, 64);
    }
}

PhraseVerdict PartitionExercise::judgeTake(std::span<const float> take, double sampleRateHz)
{
    m_judgedTargets = targets();
    m_heard = HearPhrase(take, sampleRateHz, m_judgedTargets, m_settings.octaveCounts);
    PhraseVerdict verdict = JudgePhrase(m_judgedTargets, m_heard, m_settings.octaveCounts);
    if (m_env.answers) {
        const QDateTime when = m_env.localNow ? m_env.localNow() : QDateTime::currentDateTime();
        for (const AnswerRow& row : PhraseRows(m_judgedTargets, m_heard, verdict, targetOptions(),
                                               m_settings.accompanied, m_settings.program, when))
            m_env.answers->append(row);
    }
    m_verdict = verdict;
    m_take.assign(take.begin(), take.end());
    m_takeRateHz = sampleRateHz;
    m_takeAccompanied = m_settings.accompanied;
    return verdict;
}

VoiceReplay PartitionExercise::replayVoice()
{
    if (m_take.empty() || m_judgedTargets.empty())
        return VoiceReplay::NoTake;
    sound::SamplePlayer* player = m_midi.samplePlayer();
    if (player == nullptr)
        return VoiceReplay::NoOutput;
    std::vector<float> voice = listen::replayOf(m_take, m_takeRateHz, player->sampleRateHz(), 1.0);
    if (!m_takeAccompanied) {
        stopVoice();
        m_midi.ProgramChange(sound::kReferenceChannel, static_cast<std::uint8_t>(m_settings.program));
        sound::PlayFrequency(m_midi, m_judgedTargets.front().targetHz, kReplayFirstNoteMs);
        m_midi.AllNotesOff(sound::kReferenceChannel);
        m_midi.PitchBend(sound::kReferenceChannel, 0, 64);
    }
    player->play(std::move(voice));
    return VoiceReplay::Played;
}

void PartitionExercise::stopVoice()
{
    if (sound::SamplePlayer* player = m_midi.samplePlayer(); player != nullptr && player->playing())
        player->stop();
}

namespace {

// A second cut of one note heard: a new note where the pitch moves this far, pieces this close
// one note. A semitone sung as narrow as 40 c still parts.
constexpr double kFineChangeCents = 25.0;
// Longer notes heard are not cut again: a phrase's notes are shorter, and a take of one held
// sound (two minutes at most) would be read twice more for nothing.
constexpr double kLongestRecutSeconds = 8.0;
// Pieces of one note: a wide vibrato sung legato swings its median over a short stretch far
// enough to start a note, or parts a note into halves read apart. Pieces heard one after the other
// within this of a note of the part (a vibrato of ±100 c, the note sung up to 50 c off), with at
// most this much time between them, are read again as one.
constexpr double kJoinSwingCents = 150.0;
constexpr double kJoinGapSeconds = 0.1;

std::vector<HeardNote> heardOf(const std::vector<listen::PhraseNote>& found, std::size_t offset, double rate)
{
    std::vector<HeardNote> heard;
    for (const listen::PhraseNote& n : found)
        heard.push_back({(n.startSample + offset) / rate, (n.endSample + offset) / rate, n.hz});
    return heard;
}

} // namespace

std::vector<HeardNote> HearPhrase(std::span<const float> take, double sampleRateHz,
                                  const std::vector<NoteTarget>& targets, bool octaveCounts)
{
    listen::PhraseOptions options;
    options.sampleRateHz = sampleRateHz;
    std::vector<HeardNote> heard = heardOf(listen::FindPhraseNotes(take, options), 0, sampleRateHz);
    PhraseVerdict verdict = JudgePhrase(targets, heard, octaveCounts);
    listen::PhraseOptions fine = options;
    fine.changeCents = kFineChangeCents;
    fine.sameNoteCents = kFineChangeCents;
    // Each cut kept finds one note more: at most as many as the part has.
    const auto cutOnce = [&]() {
        for (std::size_t i = 0; i < verdict.notes.size(); ++i) {
            if (verdict.notes[i].heard)
                continue;
            // The note heard matched to a neighbour of the missed one may hold both.
            for (const std::size_t neighbour : {i - 1, i + 1}) {
                if (neighbour >= verdict.notes.size() || !verdict.notes[neighbour].heard)
                    continue;
                const std::size_t j = *verdict.notes[neighbour].heard;
                const auto from = static_cast<std::size_t>(std::max(0.0, heard[j].startSeconds * sampleRateHz));
                const auto to = std::min(take.size(), static_cast<std::size_t>(heard[j].endSeconds * sampleRateHz));
                if (to <= from || heard[j].endSeconds - heard[j].startSeconds > kLongestRecutSeconds)
                    continue;
                const std::vector<HeardNote> pieces
                    = heardOf(listen::FindPhraseNotes(take.subspan(from, to - from), fine), from, sampleRateHz);
                if (pieces.size() < 2)
                    continue;
                std::vector<HeardNote> tried = heard;
                tried.erase(tried.begin() + static_cast<std::ptrdiff_t>(j));
                tried.insert(tried.begin() + static_cast<std::ptrdiff_t>(j), pieces.begin(), pieces.end());
                PhraseVerdict again = JudgePhrase(targets, tried, octaveCounts);
                if (again.missed < verdict.missed && again.extra <= verdict.extra) {
                    heard = std::move(tried);
                    verdict = std::move(again);
                    return true;
                }
            }
        }
        return false;
    };
    while (cutOnce()) {
    }

    // Read as one note, a vibrato's swing never starts another.
    listen::PhraseOptions whole = options;
    whole.changeCents = 2 * kJoinSwingCents;
    whole.sameNoteCents = 2 * kJoinSwingCents;
    const auto fits = [&](const HeardNote& piece, const NoteTarget& target) {
        double off = 1200.0 * std::log2(piece.hz / target.targetHz);
        if (!octaveCounts)
            off -= 1200.0 * std::round(off / 1200.0);
        return std::fabs(off) <= kJoinSwingCents;
    };
    // Each join kept leaves one note heard fewer.
    const auto joinOnce = [&]() {
        for (std::size_t i = 0; i < verdict.notes.size(); ++i) {
            // The pieces of note i lie between the notes heard for its neighbours in the part.
            std::size_t lo = 0;
            std::size_t hi = heard.size();
            for (std::size_t k = 0; k < i; ++k)
                if (verdict.notes[k].heard)
                    lo = *verdict.notes[k].heard + 1;
            for (std::size_t k = verdict.notes.size(); k-- > i + 1;)
                if (verdict.notes[k].heard)
                    hi = *verdict.notes[k].heard;
            for (std::size_t a = lo; a < hi;) {
                if (!fits(heard[a], targets[i])) {
                    ++a;
                    continue;
                }
                std::size_t b = a;
                while (b + 1 < hi && fits(heard[b + 1], targets[i])
                       && heard[b + 1].startSeconds - heard[b].endSeconds <= kJoinGapSeconds)
                    ++b;
                if (b > a) {
                    const auto from = static_cast<std::size_t>(std::max(0.0, heard[a].startSeconds * sampleRateHz));
                    const auto to = std::min(take.size(), static_cast<std::size_t>(heard[b].endSeconds * sampleRateHz));
                    const std::vector<HeardNote> one
                        = to > from ? heardOf(listen::FindPhraseNotes(take.subspan(from, to - from), whole), from,
                                              sampleRateHz)
                                    : std::vector<HeardNote>{};
                    if (one.size() == 1) {
                        std::vector<HeardNote> tried = heard;
                        tried.erase(tried.begin() + static_cast<std::ptrdiff_t>(a),
                                    tried.begin() + static_cast<std::ptrdiff_t>(b + 1));
                        tried.insert(tried.begin() + static_cast<std::ptrdiff_t>(a),
                                     {heard[a].startSeconds, heard[b].endSeconds, one.front().hz});
                        PhraseVerdict again = JudgePhrase(targets, tried, octaveCounts);
                        if (again.missed <= verdict.missed
                            && again.missed + again.extra < verdict.missed + verdict.extra) {
                            heard = std::move(tried);
                            verdict = std::move(again);
                            return true;
                        }
                    }
                }
                a = b + 1;
            }
        }
        return false;
    };
    while (joinOnce()) {
    }
    return heard;
}

QString TakeStatusText(const PhraseVerdict& verdict, std::size_t notesHeard, bool accompanied)
{
    if (notesHeard == 0)
        return QStringLiteral("Aucune note entendue : vérifiez le micro et son niveau.");
    // A voice in a take has a few notes too many at most (a slide, a breath); through
    // loudspeakers the other parts fill every gap of the voice with notes of their own.
    if (accompanied && 2 * static_cast<std::size_t>(verdict.extra) > verdict.notes.size())
        return QStringLiteral("Bien des notes entendues ne sont pas de la partie : le micro entend sans doute "
                              "l'accompagnement. Chantez au casque.");
    return QStringLiteral("Phrase entendue. Cliquez une note pour son verdict.");
}

std::vector<QString> InstalledPhrases(const QString& dataDir)
{
    std::vector<QString> files;
    const QDir dir(dataDir);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.mid"), QStringLiteral("*.midi"), QStringLiteral("*.musicxml"),
                        QStringLiteral("*.xml"), QStringLiteral("*.mxl")},
                       QDir::Files, QDir::Name))
        files.push_back(dir.filePath(name));
    return files;
}

} // namespace exercise
