// A sung phrase cut into notes: aubio's YIN follows the pitch, a median over a vibrato's cycle finds where it moves
// to the next note, our phase meter reads each note.
#include "listen/PhraseNotes.h"

#include "listen/Aubio.h"
#include "listen/SteadyPitch.h"

#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace listen {

namespace {

// The level of a hop is read over this much sound before its end (a low note's period at least).
constexpr int kLevelMs = 25;
// A note whose tracker readings swing this far (5th to 95th percentile) is sung with a vibrato.
constexpr double kVibratoCents = 20.0;

double toCents(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double toHz(double cents) { return 440.0 * std::exp2(cents / 1200.0); }

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::size_t hops(int ms, const PhraseOptions& o)
{
    return static_cast<std::size_t>(std::max(1.0, std::round(o.sampleRateHz * ms / 1000.0 / o.hopFrames)));
}

// The hops whose reading lies wholly inside [from, to).
std::pair<std::size_t, std::size_t> hopsWithin(std::size_t from, std::size_t to, const PhraseOptions& o)
{
    const auto hop = static_cast<std::size_t>(o.hopFrames);
    const auto window = static_cast<std::size_t>(o.windowFrames);
    const std::size_t first = (from + window + hop - 1) / hop; // the window ending with hop k starts at (k+1)hop-window
    const std::size_t last = to / hop; // and ends at (k+1)hop
    return {first > 0 ? first - 1 : 0, last > 0 ? last - 1 : 0};
}

// A note's pitch over its held part [from, to): a vibrato (the tracker swinging this far) is
// read at its centre over whole cycles, from the first to the last upward crossing of it, every
// moment counting the same; a steadier note by the phase meter over the whole part.
double heldPitch(std::span<const float> samples, const PitchTrack& track, const std::vector<double>& cents,
                 std::size_t from, std::size_t to, double centreCents, const PhraseOptions& options)
{
    const double coarseHz = toHz(centreCents);
    const auto [firstHop, lastHop] = hopsWithin(from, to, options);
    std::vector<double> heard;
    for (std::size_t k = firstHop; k <= lastHop && k < cents.size(); ++k)
        if (track.hz[k] > 0)
            heard.push_back(cents[k]);
    if (heard.size() >= 8) {
        // The tracker's octave slips folded back onto the note.
        const double centre = median(heard);
        for (double& c : heard)
            c -= 1200.0 * std::round((c - centre) / 1200.0);
        std::vector<double> sorted = heard;
        std::sort(sorted.begin(), sorted.end());
        const double spread = sorted[sorted.size() * 95 / 100] - sorted[sorted.size() * 5 / 100];
        if (spread >= kVibratoCents) {
            // Upward crossings of the centre, with a hysteresis of a fifth of the swing so that the
            // tracker's own jitter near the centre makes no crossing.
            const double mid = median(heard);
            const double hysteresis = spread / 5;
            std::vector<std::size_t> upward;
            bool low = false;
            for (std::size_t i = 0; i < heard.size(); ++i) {
                if (heard[i] < mid - hysteresis)
                    low = true;
                else if (low && heard[i] >= mid) {
                    upward.push_back(i);
                    low = false;
                }
            }
            if (upward.size() >= 2) {
                double sum = 0;
                for (std::size_t i = upward.front(); i < upward.back(); ++i)
                    sum += heard[i];
                return toHz(sum / static_cast<double>(upward.back() - upward.front()));
            }
            // Less than a whole cycle held: the middle of its swing.
            return toHz((sorted[sorted.size() * 95 / 100] + sorted[sorted.size() * 5 / 100]) / 2);
        }
    }
    const std::span<const float> held = samples.subspan(from, to - from);
    int smoothing = 4096;
    while (smoothing > 512 && held.size() < 2 * static_cast<std::size_t>(smoothing))
        smoothing /= 2;
    const sound::PitchReading fine = sound::measureHeardPitch(held, options.sampleRateHz, coarseHz, smoothing);
    if (fine.valid && std::fabs(sound::centsBetween(fine.frequencyHz, coarseHz)) < 60.0)
        return fine.frequencyHz;
    return coarseHz;
}

} // namespace

struct PitchFollower::Impl {
    PhraseOptions options;
    aubio::Owned<aubio_pitch_t> tracker;
    aubio::Owned<fvec_t> input;
    aubio::Owned<fvec_t> output;
    std::vector<float> recent; ///< the samples not yet analysed, after the level's span before them
    std::size_t pending = 0; ///< the first sample of `recent` not yet analysed
    std::size_t levelFrames = 0;
    PitchTrack track;
};

PitchFollower::PitchFollower(const PhraseOptions& options) : m_impl(std::make_unique<Impl>())
{
    Impl& m = *m_impl;
    m.options = options;
    m.track.hopSeconds = options.hopFrames / options.sampleRateHz;
    const auto hop = static_cast<uint_t>(options.hopFrames);
    m.tracker.reset(new_aubio_pitch("yinfast", static_cast<uint_t>(options.windowFrames), hop,
                                    static_cast<uint_t>(std::lround(options.sampleRateHz))));
    if (m.tracker) {
        aubio_pitch_set_unit(m.tracker.get(), "Hz");
        aubio_pitch_set_silence(m.tracker.get(), static_cast<smpl_t>(options.silenceDbfs));
    }
    m.input.reset(new_fvec(hop));
    m.output.reset(new_fvec(1));
    m.levelFrames = std::max<std::size_t>(hop, static_cast<std::size_t>(options.sampleRateHz * kLevelMs / 1000.0));
}

PitchFollower::~PitchFollower() = default;

const PitchTrack& PitchFollower::track() const { return m_impl->track; }

void PitchFollower::feed(std::span<const float> samples)
{
    Impl& m = *m_impl;
    if (!m.tracker)
        return;
    const auto hop = static_cast<std::size_t>(m.options.hopFrames);
    m.recent.insert(m.recent.end(), samples.begin(), samples.end());
    while (m.pending + hop <= m.recent.size()) {
        std::copy_n(m.recent.begin() + static_cast<std::ptrdiff_t>(m.pending), hop, fvec_get_data(m.input.get()));
        aubio_pitch_do(m.tracker.get(), m.input.get(), m.output.get());
        const double hz = fvec_get_data(m.output.get())[0];
        const double confidence = aubio_pitch_get_confidence(m.tracker.get());
        const std::size_t end = m.pending + hop;
        const std::size_t from = end > m.levelFrames ? end - m.levelFrames : 0;
        const double level = measureLevel(std::span<const float>(m.recent).subspan(from, end - from)).rmsDbfs;
        const bool loud = level >= m.options.silenceDbfs;
        m.track.levelDbfs.push_back(level);
        const bool voiced = loud && confidence >= aubio::kVoicedConfidence && hz >= m.options.lowestHz * 0.95
                            && hz <= m.options.highestHz * 1.05;
        m.track.hz.push_back(voiced ? hz : 0.0);
        m.pending = end;
    }
    // Only the level's span before the next hop is kept.
    if (m.pending > m.levelFrames) {
        const std::size_t drop = m.pending - m.levelFrames;
        m.recent.erase(m.recent.begin(), m.recent.begin() + static_cast<std::ptrdiff_t>(drop));
        m.pending -= drop;
    }
}

PitchTrack TrackPitch(std::span<const float> samples, const PhraseOptions& options)
{
    PitchFollower follower(options);
    follower.feed(samples);
    return follower.track();
}

std::vector<PhraseNote> FindPhraseNotes(std::span<const float> samples, const PhraseOptions& options)
{
    const PitchTrack track = TrackPitch(samples, options);
    const std::size_t count = track.hz.size();
    std::vector<double> cents(count, 0.0);
    for (std::size_t k = 0; k < count; ++k)
        if (track.hz[k] > 0)
            cents[k] = toCents(track.hz[k]);

    // The median of the voiced readings around each hop: a vibrato's swing and the tracker's
    // octave slips drop out, a move to another note stays, switching where the new note has
    // held for half the span.
    const std::size_t half = hops(options.smoothingMs, options) / 2;
    std::vector<double> smooth(count, 0.0);
    std::vector<bool> has(count, false);
    std::vector<double> window;
    for (std::size_t k = 0; k < count; ++k) {
        if (track.hz[k] <= 0)
            continue;
        window.clear();
        const std::size_t from = k > half ? k - half : 0;
        const std::size_t to = std::min(count, k + half + 1);
        for (std::size_t j = from; j < to; ++j)
            if (track.hz[j] > 0)
                window.push_back(cents[j]);
        smooth[k] = median(window);
        has[k] = true;
    }

    // Dips of the level: the consonant between a note and the same note again.
    const std::size_t dipHops = hops(options.dipMs, options);
    std::vector<bool> dip(count, false);
    for (std::size_t k = 1; k + 1 < count; ++k) {
        const double level = track.levelDbfs[k];
        if (level > track.levelDbfs[k - 1] || level > track.levelDbfs[k + 1])
            continue;
        double before = -200;
        double after = -200;
        for (std::size_t j = k > dipHops ? k - dipHops : 0; j < k; ++j)
            before = std::max(before, track.levelDbfs[j]);
        for (std::size_t j = k + 1; j <= std::min(count - 1, k + dipHops); ++j)
            after = std::max(after, track.levelDbfs[j]);
        dip[k] = level <= before - options.dipDb && level <= after - options.dipDb;
    }

    struct Span {
        std::size_t first, last; // hops
    };
    std::vector<Span> spans;
    const std::size_t gapHops = hops(options.gapMs, options);
    const std::size_t changeHops = hops(options.changeMs, options);
    bool inNote = false;
    Span current{0, 0};
    double centreSum = 0;
    std::size_t centreCount = 0;
    std::size_t unvoiced = 0;
    std::size_t away = 0;
    const auto close = [&](std::size_t last) {
        if (inNote && last >= current.first)
            spans.push_back({current.first, last});
        inNote = false;
    };
    const auto open = [&](std::size_t first) {
        inNote = true;
        current = {first, first};
        centreSum = 0;
        centreCount = 0;
        away = unvoiced = 0;
    };
    for (std::size_t k = 0; k < count; ++k) {
        if (inNote && dip[k]) {
            close(current.last);
            continue;
        }
        if (!has[k]) {
            if (inNote && ++unvoiced >= gapHops)
                close(current.last);
            continue;
        }
        unvoiced = 0;
        if (!inNote) {
            open(k);
        } else if (centreCount > 0
                   && std::fabs(smooth[k] - centreSum / static_cast<double>(centreCount)) > options.changeCents) {
            if (++away >= changeHops) {
                const std::size_t first = k + 1 - away;
                close(first > 0 ? first - 1 : 0);
                open(first);
                for (std::size_t j = first; j <= k; ++j) {
                    if (has[j]) {
                        centreSum += smooth[j];
                        ++centreCount;
                    }
                }
                current.last = k;
            }
            continue;
        } else {
            away = 0;
        }
        centreSum += smooth[k];
        ++centreCount;
        current.last = k;
    }
    close(current.last);

    // Two pieces in a row closer than a quarter tone are one note cut by a wide vibrato's swing
    // (a note sung again is detached, with a gap between).
    std::vector<Span> merged;
    const auto spanCentre = [&](const Span& s) {
        std::vector<double> heard;
        for (std::size_t k = s.first; k <= s.last; ++k)
            if (track.hz[k] > 0)
                heard.push_back(cents[k]);
        return heard.empty() ? 0.0 : median(heard);
    };
    for (const Span& s : spans) {
        bool dipBetween = false;
        for (std::size_t k = merged.empty() ? 0 : merged.back().last; !merged.empty() && k <= s.first; ++k)
            dipBetween = dipBetween || dip[k];
        if (!merged.empty() && s.first <= merged.back().last + 1 && !dipBetween
            && std::fabs(spanCentre(s) - spanCentre(merged.back())) < options.sameNoteCents) {
            merged.back().last = s.last;
            continue;
        }
        merged.push_back(s);
    }
    spans = std::move(merged);

    // A hop's reading covers the tracker's window ending with it: its middle is where it was.
    const auto sampleOf = [&](std::size_t hop) {
        const double at = (static_cast<double>(hop) + 1.0) * options.hopFrames - options.windowFrames / 2.0;
        return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(samples.size())));
    };
    std::vector<PhraseNote> notes;
    const auto shortest = static_cast<std::size_t>(options.sampleRateHz * options.shortestMs / 1000.0);
    for (const Span& s : spans) {
        PhraseNote note;
        note.startSample = sampleOf(s.first) - std::min<std::size_t>(sampleOf(s.first), options.hopFrames / 2);
        note.endSample = std::min(samples.size(), sampleOf(s.last) + static_cast<std::size_t>(options.hopFrames / 2));
        if (note.endSample <= note.startSample || note.endSample - note.startSample < shortest)
            continue;
        std::vector<double> heard;
        for (std::size_t k = s.first; k <= s.last; ++k)
            if (track.hz[k] > 0)
                heard.push_back(cents[k]);
        if (heard.empty())
            continue;
        const double centre = median(heard);
        note.trackerHz = toHz(centre);
        note.hz = note.trackerHz;
        // The held part, without the attack and the move to the next note.
        const auto attack = static_cast<std::size_t>(options.sampleRateHz * options.attackMs / 1000.0);
        const auto release = static_cast<std::size_t>(options.sampleRateHz * options.releaseMs / 1000.0);
        if (note.endSample - note.startSample > attack + release)
            note.hz = heldPitch(samples, track, cents, note.startSample + attack, note.endSample - release, centre,
                                options);
        notes.push_back(note);
    }
    return notes;
}

} // namespace listen
