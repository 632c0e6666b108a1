// The drone "Bourdon" of the singing window: a held reference (its tonic, or tonic and fifth) to sing or play against
// for as long as one likes, and the interval nearest to what is heard, with its distance to pure and to tempered.
#pragma once

#include "exercise/Tuning.h"

#include <QString>

#include <cstdint>
#include <optional>

class TMidi;

namespace exercise {

struct DroneSettings {
    int degree = 9; ///< the tonic's note in the octave, 0 = do .. 11 = si (la by default)
    int octave = 2; ///< French octave number (la 3 = the pitch standard's A)
    bool withFifth = false; ///< the pure fifth above the tonic sounds with it
    std::int32_t program = 20; ///< the drone's instrument 1..128: a church organ holds its note
};

/// The drone's key (MIDI numbering) and its pitch in the musician's tuning.
int DroneKey(const DroneSettings& settings);
double DroneTonicHz(const DroneSettings& settings, const Tuning& tuning);

/// The interval above the tonic nearest to a pitch heard, octaves left out.
struct NearestInterval {
    int semitones = 0; ///< 0..12 (12: the octave, for a note just under the tonic's octave)
    double cents = 0; ///< the pitch heard above the tonic, within the octave
    double pureCents = 0; ///< the interval's pure size
    double temperedCents = 0; ///< its size in the tuning, on this tonic
    QString text; ///< "quinte juste : à 2 c de la quinte pure, 2 c au-dessus de la tempérée"
};

/// Which interval above tonicHz heardHz makes, in whatever octave it was sung: the nearest by its
/// size in the tuning (or its pure size, when that is nearer).
NearestInterval NearestToTonic(double tonicHz, double heardHz, const Tuning& tuning);

/// Holds the drone: the tonic on the reference channel, the fifth on the first chord channel.
class Drone {
public:
    explicit Drone(TMidi& midi) : m_midi(midi) { }
    ~Drone() { stop(); }
    Drone(const Drone&) = delete;
    Drone& operator=(const Drone&) = delete;

    /// Starts it (or starts it again as settings now say).
    void start(const DroneSettings& settings, const Tuning& tuning);
    void stop();
    bool sounding() const { return m_tonicHz > 0; }
    double tonicHz() const { return m_tonicHz; }

private:
    TMidi& m_midi;
    double m_tonicHz = 0;
    double m_fifthHz = 0;
};

} // namespace exercise
