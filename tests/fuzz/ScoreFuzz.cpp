// Fuzz target: whatever bytes a score file holds (a Standard MIDI File, MusicXML, a compressed
// MusicXML container), reading it never fails, and what is accepted is a score that can be sung.
//
// Checked: exactly one of score and error is set; an accepted score has parts, each with notes on
// MIDI keys, starting at finite times from 0 and lasting a positive finite time, a program of
// 1..128 and a tempo that is finite and positive; the targets of every part, in just intonation
// and in equal temperament, are finite positive frequencies, one per note of its line.
#include "exercise/Score.h"
#include "exercise/ScoreTargets.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "score fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const exercise::ScoreRead read = exercise::ParseScore(bytes, QStringLiteral("f"));
    if (read.score.has_value() == !read.error.isEmpty())
        fault("a read gives both a score and an error, or neither");
    if (!read.score)
        return 0;
    const exercise::Score& score = *read.score;
    if (score.parts.empty() || score.parts.size() > exercise::kMostScoreParts)
        fault("an accepted score without parts, or with too many");
    if (!(std::isfinite(score.tempoBpm) && score.tempoBpm > 0))
        fault("a tempo that is not a positive finite number");
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const exercise::ScorePart& part = score.parts[p];
        if (part.notes.empty() || part.program < 1 || part.program > 128)
            fault("a part without notes or with a program outside 1..128");
        for (const exercise::ScoreNote& n : part.notes)
            if (n.key < 0 || n.key > 127 || !std::isfinite(n.startBeats) || n.startBeats < -1e-9
                || !std::isfinite(n.lengthBeats) || !(n.lengthBeats > 0))
                fault("a note off the keyboard, or at a time or of a length that is impossible");
        for (const exercise::TargetMode mode : {exercise::TargetMode::Just, exercise::TargetMode::Temperament}) {
            exercise::TargetOptions options;
            options.mode = mode;
            const auto targets = exercise::PartTargets(score, p, options);
            if (targets.size() != part.line().size())
                fault("not one target per note of the line");
            for (const exercise::NoteTarget& t : targets)
                if (!(std::isfinite(t.targetHz) && t.targetHz > 0) || t.reason.isEmpty())
                    fault("a target that is no positive finite frequency, or without its reason");
        }
    }
    return 0;
}
