// What the picture of a sung note shows, decided here and only drawn by the window: the pitch over time in cents
// around the target, the target's line and the other tuning's, the band of an exact answer, the part read, the
// verdict.
#pragma once

#include "exercise/SingTakes.h"

#include <QString>

#include <optional>
#include <vector>

namespace exercise {

/// An answer within this many cents of the target is drawn inside the target's band.
inline constexpr double kPictureBandCents = 5.0;

struct PicturePoint {
    double seconds = 0.0; ///< from the picture's first sample
    std::optional<double> cents; ///< off the target; none where no pitch was heard
};

struct PictureLine {
    double cents = 0.0; ///< off the target
    QString label;
};

struct NotePictureModel {
    std::vector<PicturePoint> points;
    double seconds = 0.0; ///< the time the picture spans
    std::optional<double> readFrom, readTo; ///< the part read, in seconds (none while live)
    PictureLine target; ///< at 0
    std::optional<PictureLine> other; ///< the other tuning's size of the interval (none where they agree)
    double halfSpanCents = 50.0; ///< the picture shows target ± this
    QString verdict; ///< empty while live
    std::optional<double> judgedCents; ///< the deviation judged
};

/// Cents of hz off targetHz: the octave given by `octaves` taken away, then any reading still
/// more than half an octave away (a tracker's octave slip) folded to the nearest octave.
double PictureCents(double hz, double targetHz, int octaves);

/// The readings of the live view on one time line, however many tries the listener made (each
/// counts from its own start), the last `keepSeconds` of them only: a drone is sung against for
/// as long as one likes.
class LiveTrace {
public:
    explicit LiveTrace(double keepSeconds = 5.0) : m_keepSeconds(keepSeconds) { }
    void add(const std::vector<listen::TracePoint>& points, double sampleRateHz);
    void clear();
    const std::vector<listen::TracePoint>& points() const { return m_points; }

private:
    double m_keepSeconds;
    std::vector<listen::TracePoint> m_points;
    std::size_t m_offset = 0; ///< added to the current try's times
};

/// The picture of a judged take.
NotePictureModel PictureOfTake(const SungTake& take);

/// The live picture of a note being sung: its readings so far (trace counted from the try's
/// first sample, at sampleRateHz), the last `windowSeconds` of them, each point folded to the
/// target's nearest octave unless the octave counts.
NotePictureModel LivePicture(const std::vector<listen::TracePoint>& trace, double sampleRateHz,
                             const SingQuestion& question, bool octaveCounts, double windowSeconds = 4.0);

} // namespace exercise
