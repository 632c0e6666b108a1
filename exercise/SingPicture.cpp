// What the picture of a sung note shows.
#include "exercise/SingPicture.h"

#include "exercise/Intervals.h"

#include <algorithm>
#include <cmath>

namespace exercise {

namespace {

constexpr double kSmallestHalfSpanCents = 25.0;
constexpr double kLargestHalfSpanCents = 100.0;
// Room left above and below the furthest line or point.
constexpr double kMarginCents = 8.0;

// The target's line and the other tuning's: tempered against pure.
void addLines(NotePictureModel& model, const SingQuestion& q)
{
    // Keeps an index outside 0..12 from reading past the ratio table.
    const auto i = static_cast<std::size_t>(std::clamp(q.intervalIndex, 0, 12));
    const double pure = 1200.0 * std::log2(kHarmonicRatios[i].value());
    const double tempered = 100.0 * static_cast<double>(i);
    model.target.cents = 0.0;
    model.target.label = q.justTarget ? QStringLiteral("pure") : QStringLiteral("tempérée");
    // Lines are placed relative to the target, which sits at 0. With a ratio of 5/4 for four
    // semitones, pure is about 386.3 cents: the tempered line lies at +13.7 over a pure target,
    // the pure line at -13.7 under a tempered one.
    const double other = q.justTarget ? tempered - pure : pure - tempered;
    // Two lines less than half a cent apart would coincide, so the second is left out, as for a
    // unison.
    if (std::fabs(other) >= 0.5)
        model.other = PictureLine{other, q.justTarget ? QStringLiteral("tempérée") : QStringLiteral("pure")};
}

// A furthest point at 30 cents gives a half span of 38. The upper limit is applied last, so a
// point at 120 cents lies outside a picture that stops at 100.
double spanFor(const NotePictureModel& model, double furthestCents)
{
    double span = std::max(kSmallestHalfSpanCents, furthestCents + kMarginCents);
    if (model.other)
        span = std::max(span, std::fabs(model.other->cents) + kMarginCents);
    return std::min(span, kLargestHalfSpanCents);
}

} // namespace

double PictureCents(double hz, double targetHz, int octaves)
{
    double cents = 1200.0 * std::log2(hz / targetHz) - 1200.0 * octaves;
    // Brings a reading that is still more than half an octave away back to the nearest octave, so
    // the result stays within 600 cents either side: -1161 becomes about +39.
    if (std::fabs(cents) > 600.0)
        cents -= 1200.0 * std::round(cents / 1200.0);
    return cents;
}

void LiveTrace::add(const std::vector<listen::TracePoint>& points, double sampleRateHz)
{
    for (const listen::TracePoint& p : points) {
        // A reading earlier than the last one kept: a new try began, which goes on after it.
        if (!m_points.empty() && p.sample + m_offset <= m_points.back().sample)
            m_offset = m_points.back().sample + 1 - p.sample;
        m_points.push_back({p.sample + m_offset, p.hz});
    }
    if (m_points.empty())
        return;
    const auto keep = static_cast<std::size_t>(m_keepSeconds * sampleRateHz);
    const std::size_t last = m_points.back().sample;
    if (last > keep) {
        // Adding keep to the point, rather than subtracting it from last, avoids wrapping below
        // zero in unsigned arithmetic. The last point itself meets the test, so the trace is not
        // emptied.
        const auto first = std::find_if(m_points.begin(), m_points.end(),
                                        [&](const listen::TracePoint& p) { return p.sample + keep >= last; });
        m_points.erase(m_points.begin(), first);
    }
}

void LiveTrace::clear()
{
    m_points.clear();
    // Without this the next trace would start shifted by the tries already forgotten.
    m_offset = 0;
}

NotePictureModel PictureOfTake(const SungTake& t)
{
    NotePictureModel model;
    const double rate = t.take.sampleRateHz;
    model.seconds = t.take.seconds();
    model.readFrom = static_cast<double>(t.take.readBegin) / rate;
    model.readTo = static_cast<double>(t.take.readEnd) / rate;
    addLines(model, t.question);
    // The verdict carries its octave count even when octaves matter, so it is dropped here in that
    // case.
    const int octaves = t.octaveCounts ? 0 : t.verdict.octaves;
    double furthest = std::fabs(t.verdict.deviationCents);
    for (const listen::TracePoint& p : t.take.trace) {
        PicturePoint point{static_cast<double>(p.sample) / rate, std::nullopt};
        // A reading without a pitch keeps its place in time but has no cents value.
        if (p.hz > 0) {
            point.cents = PictureCents(p.hz, t.question.targetHz, octaves);
            // The scale widens for readings inside the judged stretch alone, so a slide into the
            // note does not flatten the rest.
            if (point.seconds >= *model.readFrom && point.seconds <= *model.readTo)
                furthest = std::max(furthest, std::fabs(*point.cents));
        }
        model.points.push_back(point);
    }
    model.halfSpanCents = spanFor(model, furthest);
    model.verdict = t.verdict.text;
    model.judgedCents = t.verdict.deviationCents;
    return model;
}

NotePictureModel LivePicture(const std::vector<listen::TracePoint>& trace, double sampleRateHz,
                             const SingQuestion& question, bool octaveCounts, double windowSeconds)
{
    NotePictureModel model;
    addLines(model, question);
    // With nothing to plot, the lines are still drawn on the usual live scale. The negated tests
    // also catch NaN.
    if (trace.empty() || !(sampleRateHz > 0) || !(question.targetHz > 0)) {
        model.seconds = windowSeconds;
        model.halfSpanCents = spanFor(model, 50.0 - kMarginCents);
        return model;
    }
    const double last = static_cast<double>(trace.back().sample) / sampleRateHz;
    // Until the window is full the trace starts at its left edge, then it scrolls: with a 5 s
    // window and a last reading at 12 s, first is 7 and a reading at 9 s is drawn at 2 s.
    const double first = std::max(0.0, last - windowSeconds);
    model.seconds = windowSeconds;
    for (const listen::TracePoint& p : trace) {
        const double at = static_cast<double>(p.sample) / sampleRateHz;
        if (at < first)
            continue;
        PicturePoint point{at - first, std::nullopt};
        if (p.hz > 0) {
            // Live, each reading is moved to the target's nearest octave: the note's own octave
            // is not known before it is read.
            const int octaves = octaveCounts ? 0 : static_cast<int>(std::lround(std::log2(p.hz / question.targetHz)));
            point.cents = PictureCents(p.hz, question.targetHz, octaves);
        }
        model.points.push_back(point);
    }
    // Live, the scale stays put: a wide one that holds any note near the target.
    model.halfSpanCents = spanFor(model, 50.0 - kMarginCents);
    return model;
}

} // namespace exercise
