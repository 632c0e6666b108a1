// Chords held around the note the user tunes.
#include "exercise/Chords.h"

#include <cmath>

namespace exercise {

// Builds a chord question with one note left to tune, and maps chord kinds to and from their
// names. MakeChord turns the kind and role into semitones above the root, then into frequencies
// through the tuning. ChordRoleOf goes the other way, from an interval to the role MakeChord
// takes, so both must agree on each kind's semitones. No state is kept between calls.
std::optional<ChordQuestion> MakeChord(const Tuning& tuning, int rootKey, ChordKind kind, ChordRole role)
{
    std::vector<int> notes;
    switch (kind) {
    case ChordKind::Major: notes = {0, 4, 7}; break;
    case ChordKind::Minor: notes = {0, 3, 7}; break;
    case ChordKind::DominantSeventh: notes = {0, 4, 7, 10}; break;
    }
    int tuned = 0;
    switch (role) {
    case ChordRole::Third: tuned = kind == ChordKind::Minor ? 3 : 4; break;
    case ChordRole::Fifth: tuned = 7; break;
    case ChordRole::Seventh:
        // A triad has no note at 10 semitones, so the request is refused before any frequency is
        // computed.
        if (kind != ChordKind::DominantSeventh)
            return std::nullopt;
        tuned = 10;
        break;
    }
    const double rootHz = tuning.keyHz(rootKey);
    // In the just world every note of the chord is pure above the root; otherwise each is the
    // temperament's own key.
    const auto noteHz = [&](int semitones) {
        if (tuning.justAboveReference()) {
            const Ratio r = PureRatio(semitones);
            return rootHz * r.upper / r.lower;
        }
        return tuning.keyHz(rootKey + semitones);
    };

    ChordQuestion chord;
    chord.semitones = tuned;
    chord.steady.push_back({1, rootHz});
    // Channel 2 is skipped for the tuned note, which goes in targetHz and not in steady. A
    // dominant seventh tuned on its third holds 7 on channel 3 and 10 on channel 4.
    int channel = 3;
    for (const int semitones : notes) {
        if (semitones == 0 || semitones == tuned)
            continue;
        chord.steady.push_back({channel++, noteHz(semitones)});
    }
    chord.targetHz = noteHz(tuned);
    chord.pureCents = RatioCents(PureRatio(tuned));
    // The just world counts 100 cents a semitone, so 400 for a major third; otherwise the size is
    // measured between the two keys and can vary with the root.
    chord.temperedCents
        = tuning.justAboveReference() ? 100.0 * tuned : 1200.0 * std::log2(tuning.keyHz(rootKey + tuned) / rootHz);
    return chord;
}

std::optional<ChordRole> ChordRoleOf(ChordKind kind, int semitones)
{
    if (semitones == 7)
        return ChordRole::Fifth;
    // The third depends on the kind: 3 in a major chord or 4 in a minor one matches no role.
    if (semitones == (kind == ChordKind::Minor ? 3 : 4))
        return ChordRole::Third;
    if (kind == ChordKind::DominantSeventh && semitones == 10)
        return ChordRole::Seventh;
    return std::nullopt;
}

QString ChordName(ChordKind kind)
{
    switch (kind) {
    case ChordKind::Major: return QStringLiteral("accord majeur");
    case ChordKind::Minor: return QStringLiteral("accord mineur");
    case ChordKind::DominantSeventh: return QStringLiteral("accord de septième de dominante");
    }
    return {};
}

const char* ChordKey(ChordKind kind)
{
    switch (kind) {
    case ChordKind::Major: return "majeur";
    case ChordKind::Minor: return "mineur";
    case ChordKind::DominantSeventh: return "septieme";
    }
    return "";
}

std::optional<ChordKind> FindChord(QStringView key)
{
    // Matching goes through ChordKey, so a new kind must join this list to be found; an unknown or
    // empty key gives none.
    for (const ChordKind kind : {ChordKind::Major, ChordKind::Minor, ChordKind::DominantSeventh})
        if (key.compare(QLatin1String(ChordKey(kind)), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

} // namespace exercise
