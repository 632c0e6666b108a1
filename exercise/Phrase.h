// A phrase sung from a score: the notes heard matched in order to the part's notes, each judged against its target.
#pragma once

#include "exercise/AnswerHistory.h"
#include "exercise/ScoreTargets.h"
#include "exercise/Sing.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace exercise {

/// A note heard in the take (listen::PhraseNote, in seconds).
struct HeardNote {
    double startSeconds = 0;
    double endSeconds = 0;
    double hz = 0;
};

/// One note of the part and what became of it.
struct NoteVerdict {
    std::size_t target = 0; ///< index in the targets
    std::optional<std::size_t> heard; ///< the note heard matched to it; none: missed
    SungVerdict verdict; ///< when heard
};

struct PhraseVerdict {
    std::vector<NoteVerdict> notes; ///< one per target, in order
    int missed = 0; ///< notes of the part with no note heard
    int extra = 0; ///< notes heard that belong to none
    double meanAbsCents = 0; ///< over the notes heard
    double meanCents = 0; ///< signed
    std::optional<std::size_t> worst; ///< the note furthest off (index in notes)
    /// How far the key moved over the phrase: the tonic the last notes imply against the one
    /// the first notes imply, in cents (negative: it sank).
    double driftCents = 0;
    /// "12 notes sur 12 · écart moyen 6 c · le pire : mi 3, 18 c trop bas · la tonalité a baissé de 9 c".
    QString summary;
};

/// Matches the notes heard, in order and free in time, to the targets (a note missed or one too
/// many costs less than matching a note more than two semitones off), and judges each pair by
/// the singing window's rule (JudgeSung).
PhraseVerdict JudgePhrase(const std::vector<NoteTarget>& targets, const std::vector<HeardNote>& heard,
                          bool octaveCounts);

/// The answer record's rows of a phrase: one per note heard, exercise "partition", with its
/// target, what was sung and the deviation; the interval is the note's above what it is tuned
/// against (the tonic or the chord's root; the reference itself in a temperament).
std::vector<AnswerRow> PhraseRows(const std::vector<NoteTarget>& targets, const std::vector<HeardNote>& heard,
                                  const PhraseVerdict& verdict, const TargetOptions& options, bool accompanied,
                                  int program, const QDateTime& when);

} // namespace exercise
