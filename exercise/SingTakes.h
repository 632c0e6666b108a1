// The takes of a singing session: each judged note as it was heard, kept in bounded memory for the picture and the
// replays of the singer's own voice.
#pragma once

#include "exercise/SingQuestion.h"
#include "listen/Listener.h"

#include <cstddef>
#include <deque>

namespace exercise {

/// A judged note: its sound and trace, the question it answered, its verdict.
struct SungTake {
    listen::Take take;
    SingQuestion question;
    SungVerdict verdict;
    bool octaveCounts = false;
};

/// The latest takes, the oldest forgotten past the capacity: at most capacity ×
/// listen::kTakeLongestSeconds of sound is kept.
class TakeStore {
public:
    static constexpr std::size_t kCapacity = 20;
    explicit TakeStore(std::size_t capacity = kCapacity) : m_capacity(capacity == 0 ? 1 : capacity) { }

    void add(SungTake take);
    /// The latest, nullptr when none.
    const SungTake* latest() const { return m_takes.empty() ? nullptr : &m_takes.back(); }
    std::size_t size() const { return m_takes.size(); }
    /// The take `back` places before the latest (0: the latest), nullptr past the oldest.
    const SungTake* back(std::size_t back) const;
    void clear() { m_takes.clear(); }
    /// Samples held by all the takes.
    std::size_t samplesHeld() const;

private:
    std::size_t m_capacity;
    std::deque<SungTake> m_takes;
};

/// The pitch ratio that brings the take onto its target: the deviation judged taken away, the
/// octave it was sung in kept (with the octave free, a note sung an octave low stays low).
double CorrectionRatio(const SungVerdict& verdict);

} // namespace exercise
