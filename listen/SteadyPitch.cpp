// The first steady pitch of a note: aubio's YIN tracks it hop by hop, our phase meter reads it finely.
#include "listen/SteadyPitch.h"

#include "sound/synth/PitchMeter.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <numbers>

namespace listen {

namespace {

// YIN's confidence on a clean voice or instrument stays above 0.9; on white noise it wanders
// below 0.5. (aubio 0.4.9's "yinfft" reports no confidence at all and reads a 220 Hz sine 18
// cents sharp: "yinfast", the same YIN computed through an FFT, is used.)
constexpr double kVoicedConfidence = 0.7;
// Readings about an octave off the note's centre are the tracker's octave slips, not the note
// leaving: they are folded back.
constexpr double kOctaveSlipCents = 100.0;
// A break in the sound shorter than this before a steady note is found is part of the same try.
constexpr int kQuietResetMs = 300;
// A vibrato is averaged over whole cycles only when it is this wide, peak to peak.
constexpr double kVibratoCents = 12.0;
// A note starts where the level rises this far above the quietest of the last kFloorMs: a room's
// noise or a reference leaking in does not start one, the note rising out of them does.
constexpr double kOnsetRiseDb = 9.0;
constexpr int kFloorMs = 100;
// A note has ended when its level falls this far under its loudest: an instrument's release
// or a voice's fading keeps the pitch, but the player has stopped.
constexpr double kReleaseDropDb = 10.0;
// A vibrato this wide, peak to peak, is the player's: its centre is read over whole cycles with
// every instant counting the same. A narrower wobble is the sound's own (a sample's beating or
// drift), read as the ear hears it, loud parts counting more.
constexpr double kSungVibratoCents = 30.0;
// Within a note, the tracker loses its confidence now and then (a breathy or beating sound): this
// long without a reading, the level holding, the note goes on.
constexpr int kUnvoicedMs = 120;
// The level of each hop is read over this much sound before its end.
constexpr int kLevelMs = 25;
// With a reference sounding along: a note none of whose partials is left once the reference's
// are notched out raises the level at the reference's partials by this much over what the
// reference gave alone (two equal levels add 3 dB), while what is left stays this far under it.
constexpr double kMaskedRiseDb = 1.5;
constexpr double kMaskedShareDb = 10.0;
// A note read this close to a whole multiple of the reference's pitch had every partial inside
// a notch: the notches' steep phase near their centres, and the ring of the note's attack in
// them, move such a reading by up to 3 cents (measured: none past 16 cents; the notch's width).
constexpr double kMaskedCents = 20.0;
// A note never found steady whose tracker readings lay this close to a whole multiple of the
// reference held (its vibrato swinging it through the notches) is said hidden in it too.
constexpr double kMaskedHeardCents = 50.0;
// What the reference gave alone is the quietest of this long before.
constexpr int kReferenceFloorMs = 1000;
// This many samples of exact zero in a row are a break in the input, never a voice or an
// instrument however quiet (a player or a capture that came late, a hole in the stream): the note
// goes on after it out of phase with before, and a reading across it would be off by up to
// a dozen cents. The note is read over its longest stretch without a break.
constexpr std::size_t kBreakSamples = 8;
// The longest smoothing of a partial's phase, in samples.
constexpr double kWidestSmoothing = 4096.0;

double toCents(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double toHz(double cents) { return 440.0 * std::exp2(cents / 1200.0); }

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct PitchDeleter {
    void operator()(aubio_pitch_t* p) const { del_aubio_pitch(p); }
};
struct VectorDeleter {
    void operator()(fvec_t* v) const { del_fvec(v); }
};

// One notch of the reference's partials (a biquad, as in R. Bristow-Johnson's cookbook), run in
// double precision: its poles sit close to the unit circle.
struct Notch {
    double b0 = 1, b1 = 0, b2 = 1, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    Notch(double hz, double q, double rateHz)
    {
        const double w = 2.0 * std::numbers::pi * hz / rateHz;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = b2 = 1.0 / a0;
        b1 = a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct HopReading {
    double cents = 0.0; ///< relative to A 440
    double levelDbfs = -120.0;
    bool loud = false;
    bool voiced = false;
    bool broken = false; ///< a break in the input lies in this hop
};

// A stretch of a note tracked up to a break in the input, kept to be read if it stays the longest.
struct Piece {
    std::size_t steadyFirst = 0;
    std::size_t lastGood = 0;
    double centreCents = 0.0;
    double loudestDbfs = -120.0;
    std::size_t usableBegin = 0; ///< no break from this sample...
    std::size_t usableEnd = 0; ///< ...to this one
};

enum class Phase { Waiting, Attack, Searching, Tracking, Done };

} // namespace

Level measureLevel(std::span<const float> samples, double clipLevel)
{
    Level level;
    if (samples.empty())
        return level;
    double sum = 0.0;
    for (const float x : samples) {
        const double magnitude = std::fabs(static_cast<double>(x));
        sum += magnitude * magnitude;
        level.peak = std::max(level.peak, magnitude);
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    level.rmsDbfs = rms > 1e-6 ? 20.0 * std::log10(rms) : -120.0;
    level.clipped = level.peak >= clipLevel;
    return level;
}

struct SteadyPitchDetector::Impl {
    SteadyPitchOptions options;
    std::unique_ptr<aubio_pitch_t, PitchDeleter> tracker;
    std::unique_ptr<fvec_t, VectorDeleter> input;
    std::unique_ptr<fvec_t, VectorDeleter> output;

    std::vector<float> audio; ///< everything fed since reset (the reference's partials notched out)
    std::vector<float> raw; ///< the same as fed, while a reference sounds along

    // The reference sounding along; kept across reset(): it goes on sounding.
    std::vector<Notch> notches;
    std::size_t settlingHops = 0; ///< until the notches have settled on the reference
    std::deque<double> referenceLevels; ///< the level at its partials, hop by hop, with no masked note
    double maskedBaseline = -120.0;
    std::size_t maskedRun = 0;
    std::size_t analysed = 0; ///< samples handed to the tracker
    std::vector<HopReading> hops;
    Phase phase = Phase::Waiting;
    std::size_t onsetHop = 0;
    std::size_t searchFrom = 0; ///< first hop after the attack
    std::size_t steadyFirst = 0;
    std::size_t lastGood = 0;
    std::size_t quietRun = 0;
    std::size_t awayRun = 0;
    std::size_t unvoicedRun = 0;
    double centreCents = 0.0;
    double centreSum = 0.0;
    std::size_t centreCount = 0;
    bool heardSound = false;
    double loudestDbfs = -120.0; ///< of the note being tracked
    // Breaks in the input: the run of zeros going on, where the last one ended, and the stretch
    // of the note kept from before one.
    std::size_t zeroRun = 0;
    std::size_t breakStart = 0;
    std::size_t breakEnd = 0;
    std::size_t usableBegin = 0; ///< the first sample after the last break
    std::optional<Piece> kept;
    std::size_t loudHops = 0;
    std::size_t voicedHops = 0;
    Level lastLevel;
    std::optional<double> live;
    SteadyPitchResult result;

    explicit Impl(const SteadyPitchOptions& o) : options(o)
    {
        buildNotches();
        start();
    }

    void buildNotches()
    {
        const double f = options.referenceHz;
        if (!(f > 0.0))
            return;
        const double top = std::min(options.referenceTopHz, options.sampleRateHz * 0.45);
        const double ratio = std::exp2(options.referenceNotchCents / 1200.0);
        const double q = 1.0 / (ratio - 1.0 / ratio);
        for (int k = 1; k * f <= top; ++k)
            notches.emplace_back(k * f, q, options.sampleRateHz);
        // The slowest notch, the fundamental's, rings down by 60 dB (6.9 time constants of
        // q / (pi f)) once the reference is there (0.43 s at 220 Hz): until then what comes out
        // is the reference's ring-down.
        const double settleSeconds = 6.9 * q / (std::numbers::pi * f);
        settlingHops = static_cast<std::size_t>(std::ceil(settleSeconds * options.sampleRateHz / options.hopFrames));
    }

    std::size_t hopsFor(int ms) const
    {
        const double frames = options.sampleRateHz * ms / 1000.0;
        return static_cast<std::size_t>(std::ceil(frames / options.hopFrames));
    }

    void start()
    {
        const auto rate = static_cast<uint_t>(std::lround(options.sampleRateHz));
        tracker.reset(new_aubio_pitch("yinfast", static_cast<uint_t>(options.windowFrames),
                                      static_cast<uint_t>(options.hopFrames), rate));
        if (tracker) {
            aubio_pitch_set_unit(tracker.get(), "Hz");
            aubio_pitch_set_silence(tracker.get(), static_cast<smpl_t>(options.silenceDbfs));
        }
        input.reset(new_fvec(static_cast<uint_t>(options.hopFrames)));
        output.reset(new_fvec(1));
        audio.clear();
        audio.reserve(static_cast<std::size_t>(options.sampleRateHz * (options.giveUpMs + 1000) / 1000.0));
        raw.clear();
        if (!notches.empty())
            raw.reserve(audio.capacity());
        maskedRun = 0;
        analysed = 0;
        hops.clear();
        phase = Phase::Waiting;
        heardSound = false;
        loudHops = voicedHops = 0;
        quietRun = awayRun = 0;
        centreSum = 0.0;
        centreCount = 0;
        zeroRun = breakStart = breakEnd = usableBegin = 0;
        kept.reset();
        live.reset();
        result = {};
    }

    double folded(double cents) const
    {
        const double off = cents - centreCents;
        if (std::fabs(std::fabs(off) - 1200.0) < kOctaveSlipCents)
            return cents - std::copysign(1200.0, off);
        return cents;
    }

    void analyseHop()
    {
        const auto hop = static_cast<std::size_t>(options.hopFrames);
        const std::span<const float> samples(audio.data() + analysed, hop);
        smpl_t* data = fvec_get_data(input.get());
        std::copy(samples.begin(), samples.end(), data);
        HopReading reading;
        // Breaks are found in the input as it came: the notches ring on through one.
        reading.broken = findBreaks((notches.empty() ? audio.data() : raw.data()) + analysed, analysed);
        analysed += hop;

        // Over a period of the lowest note at least: a hop is shorter than one, and the level of
        // a low note's hops would swing with its waveform.
        const std::size_t levelFrames
            = std::max(hop, static_cast<std::size_t>(options.sampleRateHz * kLevelMs / 1000.0));
        const std::size_t levelFrom = analysed > levelFrames ? analysed - levelFrames : 0;
        reading.levelDbfs
            = measureLevel(std::span<const float>(audio.data() + levelFrom, analysed - levelFrom)).rmsDbfs;
        // While the notches settle on the reference what comes out is its ring-down: nothing yet.
        const bool settling = settlingHops > 0;
        if (settling)
            reading.levelDbfs = -120.0;
        reading.loud = reading.levelDbfs >= options.silenceDbfs;
        const bool masked = !notches.empty() && maskedHop(reading.levelDbfs, levelFrom);
        double hz = 0.0;
        double confidence = 0.0;
        if (tracker) {
            aubio_pitch_do(tracker.get(), input.get(), output.get());
            hz = fvec_get_data(output.get())[0];
            confidence = aubio_pitch_get_confidence(tracker.get());
        }
        reading.voiced = !settling && reading.loud && confidence >= kVoicedConfidence && hz >= options.lowestHz * 0.95
                         && hz <= options.highestHz * 1.05;
        if (reading.voiced)
            reading.cents = toCents(hz);
        hops.push_back(reading);
        live = reading.voiced ? std::optional<double>(hz) : std::nullopt;
        step(hops.size() - 1);
        if (masked && phase != Phase::Done && maskedRun >= hopsFor(options.attackMs + options.steadyMs)) {
            result = {};
            result.rejection = Rejection::Masked;
            result.decidedAt = audio.size();
            phase = Phase::Done;
            maskedRun = 0;
        }
    }

    // Follows the runs of zeros through the hop that starts at sample `from`; true when a break
    // lies in it (breakStart and breakEnd then bound the last one, the end moving while it goes on).
    bool findBreaks(const float* in, std::size_t from)
    {
        bool broken = false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(options.hopFrames); ++i) {
            if (in[i] != 0.0F) {
                zeroRun = 0;
                continue;
            }
            if (++zeroRun < kBreakSamples)
                continue;
            if (zeroRun == kBreakSamples)
                breakStart = from + i + 1 - kBreakSamples;
            breakEnd = from + i + 1;
            broken = true;
        }
        return broken;
    }

    // A break in the input at hop k: readings whose window reaches it say nothing. A note being
    // tracked keeps what came before, and is looked for again after the break.
    void onBreak(std::size_t k)
    {
        if (phase == Phase::Tracking) {
            const Piece piece{steadyFirst, lastGood, centreCents, loudestDbfs, usableBegin, breakStart};
            if (!kept || pieceHops(piece) > pieceHops(*kept))
                kept = piece;
            phase = Phase::Searching;
            quietRun = 0;
        }
        usableBegin = breakEnd;
        if (phase != Phase::Attack && phase != Phase::Searching)
            return;
        const auto windowHops
            = static_cast<std::size_t>((options.windowFrames + options.hopFrames - 1) / options.hopFrames);
        searchFrom = std::max(searchFrom, k + windowHops);
    }

    static std::size_t pieceHops(const Piece& p) { return p.lastGood + 1 - p.steadyFirst; }

    // Whether this hop, with a reference sounding along, holds a note that the notches took
    // away whole: the level at the reference's partials rose over what the reference gives
    // alone, and what is left is far under it. Counts the run of such hops.
    bool maskedHop(double leftDbfs, std::size_t levelFrom)
    {
        double sum = 0.0;
        for (std::size_t n = levelFrom; n < analysed; ++n) {
            const double d = static_cast<double>(raw[n]) - static_cast<double>(audio[n]);
            sum += d * d;
        }
        const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, analysed - levelFrom)));
        const double atPartials = rms > 1e-6 ? 20.0 * std::log10(rms) : -120.0;
        if (settlingHops > 0) {
            --settlingHops;
            return false;
        }
        if (maskedRun == 0 && !referenceLevels.empty())
            maskedBaseline = *std::min_element(referenceLevels.begin(), referenceLevels.end());
        const bool listeningForNote = phase == Phase::Waiting || phase == Phase::Attack || phase == Phase::Searching;
        const bool masked = listeningForNote && !referenceLevels.empty() && atPartials >= options.silenceDbfs
                            && atPartials >= maskedBaseline + kMaskedRiseDb && leftDbfs <= atPartials - kMaskedShareDb;
        if (masked) {
            ++maskedRun;
        } else {
            maskedRun = 0;
            referenceLevels.push_back(atPartials);
            while (referenceLevels.size() > hopsFor(kReferenceFloorMs))
                referenceLevels.pop_front();
        }
        return masked;
    }

    void step(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.broken)
            onBreak(k);
        // Looking for the note again after a break: once it has stopped, what was kept is read.
        if (kept && (phase == Phase::Attack || phase == Phase::Searching)
            && (!h.loud || h.levelDbfs < kept->loudestDbfs - kReleaseDropDb)) {
            finish();
            return;
        }
        switch (phase) {
        case Phase::Waiting:
            if (h.loud)
                countSound(h);
            if (h.loud && h.levelDbfs >= floorDbfs(k) + kOnsetRiseDb) {
                onsetHop = k;
                searchFrom = k + hopsFor(options.attackMs);
                quietRun = 0;
                phase = Phase::Attack;
            }
            break;
        case Phase::Attack:
        case Phase::Searching:
            // Sound that started before the note (a room's noise, a cough, listening begun
            // mid-noise) set off an onset already: the note's own rise starts the attack again.
            // (Not while the floor still reaches back before the onset: the note is rising.)
            if (h.loud && k >= onsetHop + hopsFor(kFloorMs) && h.levelDbfs >= floorDbfs(k) + kOnsetRiseDb) {
                onsetHop = k;
                searchFrom = k + hopsFor(options.attackMs);
                phase = Phase::Attack;
            }
            if (phase == Phase::Attack && k + 1 >= searchFrom)
                phase = Phase::Searching;
            else if (phase == Phase::Searching)
                search(k);
            break;
        case Phase::Tracking: track(k); break;
        case Phase::Done: break;
        }
        if (phase != Phase::Done
            && (k + 1) * static_cast<std::size_t>(options.hopFrames)
                   >= static_cast<std::size_t>(options.sampleRateHz * options.giveUpMs / 1000.0))
            giveUp();
    }

    void countSound(const HopReading& h)
    {
        heardSound = true;
        ++loudHops;
        if (h.voiced)
            ++voicedHops;
    }

    // The quietest hop of the kFloorMs before hop k (silence before the first).
    double floorDbfs(std::size_t k) const
    {
        const std::size_t span = hopsFor(kFloorMs);
        if (k < span)
            return -120.0;
        double quietest = 0.0;
        for (std::size_t j = k - span; j < k; ++j)
            quietest = std::min(quietest, hops[j].levelDbfs);
        return quietest;
    }

    void search(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.loud) {
            countSound(h);
            quietRun = 0;
        } else if (++quietRun >= hopsFor(kQuietResetMs)) {
            phase = Phase::Waiting;
            return;
        }
        const std::size_t span = hopsFor(options.steadyMs);
        if (k + 1 < searchFrom + span)
            return;
        std::vector<double> window;
        for (std::size_t j = k + 1 - span; j <= k; ++j) {
            if (!hops[j].voiced)
                return;
            window.push_back(hops[j].cents);
        }
        centreCents = median(window);
        double lowest = std::numeric_limits<double>::max();
        double highest = std::numeric_limits<double>::lowest();
        for (double& c : window) {
            c = folded(c);
            lowest = std::min(lowest, c);
            highest = std::max(highest, c);
        }
        if (highest - lowest > options.steadyCents)
            return;
        steadyFirst = k + 1 - span;
        // The note was already there before the window that found it steady: read from where
        // the attack was skipped to, as long as the readings stayed on the note.
        while (steadyFirst > searchFrom && hops[steadyFirst - 1].voiced
               && std::fabs(folded(hops[steadyFirst - 1].cents) - centreCents) <= options.leaveCents)
            --steadyFirst;
        lastGood = k;
        loudestDbfs = -120.0;
        for (std::size_t j = steadyFirst; j <= k; ++j)
            loudestDbfs = std::max(loudestDbfs, hops[j].levelDbfs);
        awayRun = unvoicedRun = 0;
        centreSum = 0.0;
        for (const double c : window)
            centreSum += c;
        centreCount = window.size();
        centreCents = centreSum / static_cast<double>(centreCount);
        phase = Phase::Tracking;
    }

    void track(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.levelDbfs < loudestDbfs - kReleaseDropDb) {
            finish();
            return;
        }
        if (h.voiced && std::fabs(folded(h.cents) - centreCents) <= options.leaveCents) {
            loudestDbfs = std::max(loudestDbfs, h.levelDbfs);
            lastGood = k;
            awayRun = 0;
            centreSum += folded(h.cents);
            ++centreCount;
            centreCents = centreSum / static_cast<double>(centreCount);
        } else if (!h.loud) {
            finish();
            return;
        } else if (h.voiced ? ++awayRun >= hopsFor(options.endMs) : ++unvoicedRun >= hopsFor(kUnvoicedMs)) {
            finish();
            return;
        }
        if (h.voiced)
            unvoicedRun = 0;
        if (lastGood + 1 - steadyFirst >= hopsFor(options.longestMs))
            finish();
    }

    void giveUp()
    {
        if (phase == Phase::Tracking) {
            finish();
            return;
        }
        if (kept) {
            finish();
            return;
        }
        result = {};
        if (!heardSound)
            result.rejection = Rejection::Silence;
        else if (nearReferenceMultiple())
            result.rejection = Rejection::Masked;
        else if (voicedHops * 2 < loudHops)
            result.rejection = Rejection::Noise;
        else
            result.rejection = Rejection::Unsteady;
        result.decidedAt = audio.size();
        phase = Phase::Done;
    }

    // The mean frequency of the partial near hz from sample t1 to sample t2: the partial brought
    // to 0 Hz and smoothed by a Hann window of smoothing samples, its phase followed hop by hop.
    // 0 when the window would reach outside what was heard.
    double cyclesMeanHz(double hz, double t1, double t2, int smoothing) const
    {
        const double half = smoothing / 2.0;
        if (t1 - half < 0.0 || t2 + half > static_cast<double>(audio.size()) || t2 <= t1)
            return 0.0;
        const double w = 2.0 * std::numbers::pi * hz / options.sampleRateHz;
        std::vector<double> window(static_cast<std::size_t>(smoothing));
        for (int n = 0; n < smoothing; ++n)
            window[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (n + 0.5) / smoothing);
        const auto baseband = [&](double centre) {
            const auto from = static_cast<std::ptrdiff_t>(std::lround(centre - half));
            // Demodulated against the samples' own time, so that every window's phase lines up.
            std::complex<double> turn = std::polar(1.0, -w * static_cast<double>(from));
            const std::complex<double> step = std::polar(1.0, -w);
            std::complex<double> sum;
            for (int n = 0; n < smoothing; ++n) {
                sum += window[static_cast<std::size_t>(n)]
                       * static_cast<double>(audio[static_cast<std::size_t>(from + n)]) * turn;
                turn *= step;
            }
            return std::arg(sum);
        };
        const double hop = 256.0;
        const double span = t2 - t1;
        const int steps = std::max(1, static_cast<int>(std::ceil(span / hop)));
        double advance = 0.0;
        double previous = baseband(t1);
        for (int i = 1; i <= steps; ++i) {
            const double phase = baseband(t1 + span * i / steps);
            advance += std::remainder(phase - previous, 2.0 * std::numbers::pi);
            previous = phase;
        }
        // The windows start at whole samples: measured from t1 and t2 rounded.
        const double measured = static_cast<double>(std::lround(t2 - half) - std::lround(t1 - half));
        return hz + advance / (2.0 * std::numbers::pi) * options.sampleRateHz / measured;
    }

    // Whether what little the tracker heard lay about a whole multiple of a reference held: a
    // note whose partials swing through the reference's notches loses the tracker there, and is
    // hidden in the reference rather than noise or unsteady.
    bool nearReferenceMultiple() const
    {
        if (!(options.referenceHz > 0.0))
            return false;
        std::vector<double> heard;
        for (const HopReading& h : hops) {
            if (h.voiced)
                heard.push_back(h.cents);
        }
        if (heard.empty())
            return false;
        const double hz = toHz(median(heard));
        const double multiple = std::round(hz / options.referenceHz);
        return multiple >= 1.0
               && std::fabs(sound::centsBetween(hz, multiple * options.referenceHz)) < kMaskedHeardCents;
    }

    // Sample at the middle of the tracker's window for hop k: where its reading belongs.
    double readingTime(std::size_t k) const
    {
        return static_cast<double>((k + 1) * static_cast<std::size_t>(options.hopFrames)) - options.windowFrames / 2.0;
    }

    double rawAmplitudeAt(std::span<const float> part, double hz) const
    {
        if (hz < 20.0 || hz > options.sampleRateHz / 2.2)
            return 0.0;
        sound::PitchMeterOptions narrow;
        narrow.segments = 1;
        narrow.maxHarmonic = 1;
        // At least a bin and a half either side: a low note's 30 cents hold no bin at all.
        const double binHz = options.sampleRateHz / narrow.windowSize;
        narrow.searchCents = std::max(30.0, 1200.0 * std::log2(1.0 + 1.5 * binHz / hz));
        const sound::PitchReading r = sound::measurePitch(part, options.sampleRateHz, hz, narrow);
        return r.valid ? r.amplitude : 0.0;
    }

    // Nothing for a partial of a reference sounding at the same time: it says nothing of the note.
    std::optional<double> amplitudeAt(std::span<const float> part, double hz) const
    {
        if (onReferencePartial(hz))
            return std::nullopt;
        return rawAmplitudeAt(part, hz);
    }

    bool onReferencePartial(double hz) const
    {
        if (options.referenceHz <= 0.0)
            return false;
        const double ratio = hz / options.referenceHz;
        const double nearest = std::max(1.0, std::round(ratio));
        return std::fabs(1200.0 * std::log2(ratio / nearest)) < 30.0;
    }

    // YIN now and then settles on twice or half the period. The partials decide: a note
    // at f/2 has partials at f/2 and 3f/2; a note at 2f has none at f and 3f. A test that
    // would read a partial of the reference decides nothing.
    double guardOctave(std::span<const float> part, double hz, bool& corrected) const
    {
        // A note an octave above a reference that sounds with it makes one period of the
        // reference's: the tracker finds the reference. It sounds weaker than the note.
        if (options.referenceHz > 0.0 && std::fabs(1200.0 * std::log2(hz / options.referenceHz)) < 30.0
            && 2.0 * hz <= options.highestHz * 1.05
            && rawAmplitudeAt(part, 2.0 * hz) > 3.0 * rawAmplitudeAt(part, hz)) {
            corrected = true;
            return 2.0 * hz;
        }
        const std::optional<double> atF = amplitudeAt(part, hz);
        if (!atF || *atF <= 0.0)
            return hz;
        if (hz / 2.0 >= options.lowestHz * 0.95) {
            const std::optional<double> half = amplitudeAt(part, hz / 2.0);
            const std::optional<double> threeHalves = amplitudeAt(part, 1.5 * hz);
            if (half && threeHalves && std::max(*half, *threeHalves) > 0.1 * *atF
                && std::min(*half, *threeHalves) > 0.02 * *atF) {
                corrected = true;
                return hz / 2.0;
            }
        }
        if (2.0 * hz <= options.highestHz * 1.05) {
            const std::optional<double> atDouble = amplitudeAt(part, 2.0 * hz);
            const std::optional<double> atTriple = amplitudeAt(part, 3.0 * hz);
            if (atDouble && atTriple && *atF < 0.02 * *atDouble && *atTriple < 0.02 * *atDouble) {
                corrected = true;
                return 2.0 * hz;
            }
        }
        return hz;
    }

    void finish()
    {
        // The longest stretch without a break is read.
        std::size_t readFrom = usableBegin;
        std::size_t readTo = audio.size();
        if (kept && (phase != Phase::Tracking || pieceHops(*kept) >= lastGood + 1 - steadyFirst)) {
            steadyFirst = kept->steadyFirst;
            lastGood = kept->lastGood;
            centreCents = kept->centreCents;
            readFrom = kept->usableBegin;
            readTo = kept->usableEnd;
        }
        phase = Phase::Done;
        result = {};
        result.rejection = Rejection::None;
        result.decidedAt = audio.size();

        std::vector<double> steady;
        std::vector<std::size_t> steadyHops;
        for (std::size_t k = steadyFirst; k <= lastGood; ++k) {
            if (hops[k].voiced && std::fabs(folded(hops[k].cents) - centreCents) <= options.leaveCents) {
                steady.push_back(folded(hops[k].cents));
                steadyHops.push_back(k);
            }
        }
        const double centre = median(steady);
        result.trackerHz = toHz(centre);
        const auto [low, high] = std::minmax_element(steady.begin(), steady.end());
        result.spreadCents = *high - *low;

        const auto hop = static_cast<double>(options.hopFrames);
        double first = static_cast<double>(steadyFirst) * hop;
        // The tracker's window lags: a change in its last half may not show yet.
        double last = static_cast<double>(lastGood + 1) * hop - options.windowFrames / 2.0;
        last = std::max(std::min(last, static_cast<double>(readTo)), first + hop);

        // Whole vibrato cycles: from the first upward crossing of the centre to the last one.
        if (result.spreadCents >= kVibratoCents && steady.size() >= 5) {
            double mean = 0.0;
            for (const double c : steady)
                mean += c;
            mean /= static_cast<double>(steady.size());
            std::vector<double> smooth(steady.size());
            for (std::size_t i = 0; i < steady.size(); ++i) {
                const std::size_t a = i == 0 ? 0 : i - 1;
                const std::size_t b = std::min(steady.size() - 1, i + 1);
                smooth[i] = (steady[a] + steady[i] + steady[b]) / static_cast<double>(b - a + 1) - mean;
            }
            std::vector<double> crossings;
            for (std::size_t i = 1; i < smooth.size(); ++i) {
                if (smooth[i - 1] < 0.0 && smooth[i] >= 0.0) {
                    const double t0 = readingTime(steadyHops[i - 1]);
                    const double t1 = readingTime(steadyHops[i]);
                    const double fraction = -smooth[i - 1] / (smooth[i] - smooth[i - 1]);
                    crossings.push_back(t0 + fraction * (t1 - t0));
                }
            }
            // The end of an attack glide or the start of a release can cross the centre once
            // more: crossings at the ends out of step with the median cycle are dropped.
            if (crossings.size() >= 3) {
                std::vector<double> gaps;
                for (std::size_t i = 1; i < crossings.size(); ++i)
                    gaps.push_back(crossings[i] - crossings[i - 1]);
                const double cycle = median(gaps);
                const auto outOfStep = [cycle](double gap) { return std::fabs(gap - cycle) > 0.15 * cycle; };
                while (crossings.size() >= 3 && outOfStep(crossings[1] - crossings[0]))
                    crossings.erase(crossings.begin());
                while (crossings.size() >= 3 && outOfStep(crossings.back() - crossings[crossings.size() - 2]))
                    crossings.pop_back();
            }
            // The phase is followed through windows as wide as the widest smoothing, centred on
            // the crossings: none may reach a break.
            const double reach = kWidestSmoothing / 2.0;
            std::erase_if(crossings, [&](double t) {
                return t - reach < static_cast<double>(readFrom) || t + reach > static_cast<double>(readTo);
            });
            // At least one cycle of a vibrato as fast as a singer's gets (6.7 Hz).
            if (crossings.size() >= 2 && crossings.back() - crossings.front() >= 0.15 * options.sampleRateHz) {
                first = crossings.front();
                last = crossings.back();
                result.vibratoCycles = static_cast<int>(crossings.size()) - 1;
            }
        }

        const auto begin = static_cast<std::size_t>(std::max(0.0, std::round(first)));
        const auto end = std::min(audio.size(), static_cast<std::size_t>(std::max(0.0, std::round(last))));
        result.steadyStart = begin;
        result.steadyEnd = std::max(begin, end);
        const std::span<const float> part(audio.data() + begin, result.steadyEnd - begin);
        result.clipped
            = measureLevel(raw.empty() ? part : std::span<const float>(raw.data() + begin, result.steadyEnd - begin),
                           options.clipLevel)
                  .clipped;

        const double hz = guardOctave(part, result.trackerHz, result.octaveCorrected);
        if (result.octaveCorrected)
            result.trackerHz = hz;
        result.frequencyHz = hz;
        // The partial is followed around the tracker's centre, not around wherever the vibrato
        // stood in the meter's first window: off-centre, the smoothing would pull the reading
        // towards that point. The smoothing is as short as the partials' spacing allows, so that
        // a vibrato's swing stays inside its main lobe.
        sound::PitchReading partial = sound::measurePitch(part, options.sampleRateHz, hz);
        if (partial.valid)
            partial.frequencyHz = hz;
        // Without a vibrato, the longest smoothing lets the least noise through.
        const double smoothing = result.vibratoCycles > 0 || result.spreadCents >= kVibratoCents
                                     ? std::clamp(std::exp2(std::ceil(std::log2(4.0 * options.sampleRateHz / hz))),
                                                  1024.0, kWidestSmoothing)
                                     : kWidestSmoothing;
        const sound::PitchReading fine
            = sound::measureHeardPitch(part, options.sampleRateHz, partial, static_cast<int>(smoothing));
        if (fine.valid && std::fabs(sound::centsBetween(fine.frequencyHz, hz)) < 50.0)
            result.frequencyHz = fine.frequencyHz;
        // Over whole vibrato cycles, the partial's phase advance from the first crossing to the
        // last, divided by the time: every instant counts the same. Weighted by power, a note that
        // swells or fades over the cycles would lean towards where it was loud.
        if (result.vibratoCycles > 0 && result.spreadCents >= kSungVibratoCents && partial.valid) {
            const double whole = cyclesMeanHz(hz * partial.harmonic, first, last, static_cast<int>(smoothing));
            if (whole > 0.0 && std::fabs(sound::centsBetween(whole / partial.harmonic, hz)) < 50.0)
                result.frequencyHz = whole / partial.harmonic;
        }
        if (options.referenceHz > 0.0) {
            const double multiple = std::round(result.frequencyHz / options.referenceHz);
            if (multiple >= 1.0
                && std::fabs(sound::centsBetween(result.frequencyHz, multiple * options.referenceHz)) < kMaskedCents) {
                const std::size_t decidedAt = result.decidedAt;
                result = {};
                result.rejection = Rejection::Masked;
                result.decidedAt = decidedAt;
            }
        }
    }
};

SteadyPitchDetector::SteadyPitchDetector(const SteadyPitchOptions& options)
    : m_impl(std::make_unique<Impl>(options)) { }

SteadyPitchDetector::~SteadyPitchDetector() = default;

void SteadyPitchDetector::reset() { m_impl->start(); }

bool SteadyPitchDetector::feed(std::span<const float> samples)
{
    Impl& d = *m_impl;
    d.lastLevel = measureLevel(samples, d.options.clipLevel);
    if (d.phase == Phase::Done)
        return true;
    if (d.notches.empty()) {
        d.audio.insert(d.audio.end(), samples.begin(), samples.end());
    } else {
        d.raw.insert(d.raw.end(), samples.begin(), samples.end());
        for (const float x : samples) {
            double y = x;
            for (Notch& notch : d.notches)
                y = notch.process(y);
            d.audio.push_back(static_cast<float>(y));
        }
    }
    while (d.phase != Phase::Done && d.audio.size() - d.analysed >= static_cast<std::size_t>(d.options.hopFrames))
        d.analyseHop();
    return d.phase == Phase::Done;
}

bool SteadyPitchDetector::done() const { return m_impl->phase == Phase::Done; }

const SteadyPitchResult& SteadyPitchDetector::result() const { return m_impl->result; }

Level SteadyPitchDetector::level() const { return m_impl->lastLevel; }

std::optional<double> SteadyPitchDetector::livePitchHz() const { return m_impl->live; }

const SteadyPitchOptions& SteadyPitchDetector::options() const { return m_impl->options; }

} // namespace listen
