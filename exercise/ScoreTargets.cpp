// Targets in context: each note pure against the chord of the other parts, or against the tonic, or in a temperament.
#include "exercise/ScoreTargets.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace exercise {

namespace {

struct ChordShape {
    std::array<int, 4> steps;
    int size;
    const char* suffix;
};

// Richest first: a seventh chord that holds a triad is named as the seventh chord.
constexpr std::array<ChordShape, 5> kShapes = {{
    {{0, 4, 7, 10}, 4, " 7"},
    {{0, 4, 7, 0}, 3, " majeur"},
    {{0, 3, 7, 0}, 3, " mineur"},
    {{0, 3, 6, 0}, 3, " diminué"},
    {{0, 4, 8, 0}, 3, " augmenté"},
}};

double etHz(int key, double a4Hz) { return a4Hz * std::exp2((key - kA4Key) / 12.0); }

int pitchClass(int key) { return ((key % 12) + 12) % 12; }

// The keys of the other parts sounding when the note starts (or, when none starts with it, at
// its middle: a note sung over a held chord belongs to it).
std::vector<int> harmonyAt(const Score& score, std::size_t part, const ScoreNote& note)
{
    std::vector<int> keys;
    for (const double at : {note.startBeats + 1e-6, note.startBeats + note.lengthBeats / 2}) {
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            if (p == part)
                continue;
            for (const ScoreNote& other : score.parts[p].notes)
                if (other.startBeats <= at && other.endBeats() > at)
                    keys.push_back(other.key);
        }
        if (!keys.empty())
            break;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The octave of `hz` nearest to the key's equal-tempered frequency.
double nearKey(double hz, int key, double a4Hz)
{
    const double octaves = std::round(std::log2(etHz(key, a4Hz) / hz));
    return hz * std::exp2(octaves);
}

} // namespace

Ratio FiveLimitRatio(int semitones)
{
    static constexpr std::array<Ratio, 12> kRatios
        = {{{1, 1}, {16, 15}, {9, 8}, {6, 5}, {5, 4}, {4, 3}, {45, 32}, {3, 2}, {8, 5}, {5, 3}, {9, 5}, {15, 8}}};
    return kRatios[static_cast<std::size_t>(pitchClass(semitones))];
}

QString PureIntervalName(int semitones)
{
    static const char* const kNames[] = {"unisson pur",         "seconde mineure pure",  "seconde majeure pure",
                                         "tierce mineure pure", "tierce pure",           "quarte pure",
                                         "triton pur",          "quinte pure",           "sixte mineure pure",
                                         "sixte pure",          "septième mineure pure", "septième pure"};
    return QString::fromUtf8(kNames[pitchClass(semitones)]);
}

Harmony NameHarmony(const std::vector<int>& keys)
{
    Harmony harmony;
    if (keys.empty())
        return harmony;
    std::set<int> classes;
    for (const int k : keys)
        classes.insert(pitchClass(k));
    const int bass = pitchClass(*std::min_element(keys.begin(), keys.end()));
    int bestCovered = 0;
    for (const ChordShape& shape : kShapes) {
        for (int root = 0; root < 12; ++root) {
            int covered = 0;
            bool holdsAll = true;
            std::set<int> chord;
            for (int i = 0; i < shape.size; ++i)
                chord.insert((root + shape.steps[static_cast<std::size_t>(i)]) % 12);
            for (const int c : classes)
                holdsAll = holdsAll && chord.contains(c);
            if (!holdsAll || !classes.contains(root))
                continue;
            covered = static_cast<int>(classes.size());
            // At least a third or a fifth above the root makes a chord of it; the bass breaks ties
            // (a sixth chord is named by its root, an ambiguous one by its bass).
            const bool better = covered > bestCovered || (covered == bestCovered && root == bass);
            if (covered >= 2 && better) {
                bestCovered = covered;
                harmony.rootPitchClass = root;
                harmony.chordName = PitchClassName(root) + QString::fromUtf8(shape.suffix);
            }
        }
        if (harmony.rootPitchClass >= 0 && bestCovered == static_cast<int>(classes.size()) && shape.size == 4)
            break;
    }
    if (harmony.rootPitchClass < 0 || classes.size() < 3) {
        // Two notes, or notes that make no chord: the bass stands as the root. Two notes a third
        // or a fifth apart are still named by the chord's root they imply.
        if (classes.size() == 2 && harmony.rootPitchClass >= 0) {
            harmony.chordName.clear();
            return harmony;
        }
        harmony.rootPitchClass = bass;
        harmony.chordName.clear();
    }
    return harmony;
}

namespace {

// The targets of a part before the phrase is moved onto the pitch standard (just intonation:
// tonic at its tempered pitch; a temperament: as it is).
std::vector<NoteTarget> rawTargets(const Score& score, std::size_t part, const TargetOptions& options)
{
    std::vector<NoteTarget> targets;
    if (part >= score.parts.size())
        return targets;
    const std::vector<ScoreNote> line = score.parts[part].line();
    const double a4Hz = options.tuning.a4Hz();
    const int shift = 12 * options.octaveShift;

    const KeySignature key = score.keyOrInferred();
    const int tonic = key.tonicPitchClass();
    const bool flats = key.fifths < 0;
    if (options.mode == TargetMode::Temperament) {
        const QString world = WorldText(options.tuning.a4Tenths(), options.tuning.recordName(), QLocale());
        const auto tempered = [&](int k) {
            const double hz = options.tuning.keyHz(k);
            return (hz > 0 ? hz : etHz(k, a4Hz)) * std::exp2(options.octaveShift);
        };
        for (const ScoreNote& written : line) {
            NoteTarget t;
            t.note = written;
            t.note.key = std::clamp(written.key + shift, 0, 127);
            t.targetHz = tempered(written.key);
            t.semitonesAboveReference = pitchClass(written.key - tonic);
            t.referenceHz = tempered(written.key - t.semitonesAboveReference);
            t.reason = QStringLiteral("%1 tempéré : %2").arg(KeyName(t.note.key, flats), world);
            targets.push_back(t);
        }
        return targets;
    }

    // Every note is first placed on a just lattice around the tonic at its tempered pitch; then
    // the whole phrase is moved so that its first note lands on the pitch standard's tempered note.
    const double tonicHz = etHz(60 + tonic, a4Hz);
    for (const ScoreNote& written : line) {
        NoteTarget t;
        t.note = written;
        const std::vector<int> harmony = harmonyAt(score, part, written);
        const int notePc = pitchClass(written.key);
        if (harmony.empty()) {
            const int above = pitchClass(notePc - tonic);
            t.semitonesAboveReference = above;
            const Ratio r = FiveLimitRatio(above);
            t.targetHz = nearKey(tonicHz * r.upper / r.lower, written.key, a4Hz);
            t.referenceHz = nearKey(tonicHz, written.key - above, a4Hz);
            t.reason = above == 0 ? QStringLiteral("la tonique %1").arg(PitchClassName(tonic, flats))
                                  : QStringLiteral("%1 de %2, la tonique")
                                        .arg(PureIntervalName(above), PitchClassName(tonic, flats));
        } else {
            std::vector<int> withNote = harmony;
            withNote.push_back(written.key);
            Harmony chord = NameHarmony(withNote);
            if (chord.rootPitchClass < 0)
                chord = NameHarmony(harmony);
            const int root = chord.rootPitchClass;
            const Ratio rootRatio = FiveLimitRatio(pitchClass(root - tonic));
            const double rootHz = tonicHz * rootRatio.upper / rootRatio.lower;
            const int above = pitchClass(notePc - root);
            const Ratio r = FiveLimitRatio(above);
            t.semitonesAboveReference = above;
            t.targetHz = nearKey(rootHz * r.upper / r.lower, written.key, a4Hz);
            t.referenceHz = nearKey(rootHz, written.key - above, a4Hz);
            const QString rootName = PitchClassName(root, flats);
            t.reason = above == 0 ? QStringLiteral("%1, fondamentale").arg(rootName)
                                  : QStringLiteral("%1 de %2").arg(PureIntervalName(above), rootName);
            if (!chord.chordName.isEmpty())
                t.reason += QStringLiteral(" (accord de %1)").arg(chord.chordName);
        }
        targets.push_back(t);
    }
    return targets;
}

// Just intonation: every part moved alike (by `move`, which brings the sung part's first note onto the
// pitch standard's tempered note), the voice's octave applied.
void place(std::vector<NoteTarget>& targets, double move, const TargetOptions& options)
{
    for (NoteTarget& t : targets) {
        t.targetHz *= move * std::exp2(options.octaveShift);
        t.referenceHz *= move * std::exp2(options.octaveShift);
        t.note.key = std::clamp(t.note.key + 12 * options.octaveShift, 0, 127);
    }
}

double anchorMove(const std::vector<NoteTarget>& raw, const TargetOptions& options)
{
    return raw.empty() ? 1.0 : etHz(raw.front().note.key, options.tuning.a4Hz()) / raw.front().targetHz;
}

} // namespace

std::vector<NoteTarget> PartTargets(const Score& score, std::size_t part, const TargetOptions& options)
{
    std::vector<NoteTarget> targets = rawTargets(score, part, options);
    if (options.mode == TargetMode::Temperament || targets.empty())
        return targets;
    place(targets, anchorMove(targets, options), options);
    const bool flats = score.keyOrInferred().fifths < 0;
    targets.front().reason
        = QStringLiteral("première note : %1 tempéré au LA %2 Hz")
              .arg(KeyName(targets.front().note.key, flats), A4Text(options.tuning.a4Tenths(), QLocale()));
    return targets;
}

std::vector<std::vector<NoteTarget>> AllPartTargets(const Score& score, std::size_t sung, const TargetOptions& options)
{
    std::vector<std::vector<NoteTarget>> all;
    TargetOptions others = options;
    others.octaveShift = 0; // the accompaniment sounds where it is written
    const double move = options.mode == TargetMode::Just ? anchorMove(rawTargets(score, sung, options), options) : 1.0;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        if (p == sung) {
            all.push_back(PartTargets(score, p, options));
            continue;
        }
        std::vector<NoteTarget> targets = rawTargets(score, p, others);
        if (options.mode == TargetMode::Just)
            place(targets, move, others);
        all.push_back(std::move(targets));
    }
    return all;
}

} // namespace exercise
