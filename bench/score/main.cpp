// Phrases sung from a score: how exactly each note is read, and how many notes the segmentation misses or adds, on
// made-up sung phrases (steady, vibrato, legato, room noise), 200 notes a material.
//
// score_bench [--notes N] [--seed S]
#include "exercise/Partition.h"
#include "exercise/Phrase.h"
#include "listen/PhraseNotes.h"

#include "tests/support/SungPhrase.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Material {
    const char* name;
    bool legato;
    double vibratoCents;
    double vibratoHz;
    double snrDb;
    bool consonants = false; ///< legato with a voiced consonant (an 18 dB dip) before each note, notes repeated
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::min<double>(v.size() - 1, std::floor(p * (v.size() - 1) + 0.5)))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int notes = 200;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--notes"))
            notes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = static_cast<unsigned>(std::atoi(argv[++i]));
    }
    const double inf = std::numeric_limits<double>::infinity();
    const Material materials[] = {
        {"steady, detached", false, 0, 5.5, inf},
        {"steady, legato", true, 0, 5.5, inf},
        {"vibrato 50 c, legato", true, 50, 5.5, inf},
        {"vibrato 100 c, detached", false, 100, 5.0, inf},
        {"vibrato 100 c, legato", true, 100, 5.0, inf},
        {"legato, room noise 25 dB", true, 20, 5.5, 25},
        {"legato, consonants, repeats", true, 30, 5.5, 40, true},
    };
    std::printf("%-28s %6s %6s %6s %8s %8s %8s %10s\n", "material", "notes", "missed", "extra", "p50 c", "p95 c",
                "max c", "ms/s audio");
    for (const Material& m : materials) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> step(-7, 7);
        std::uniform_int_distribution<int> lengthMs(250, 800);
        std::uniform_real_distribution<double> offCents(-30, 30);
        std::vector<double> errors;
        int missed = 0;
        int extra = 0;
        double audioSeconds = 0;
        double computeMs = 0;
        int done = 0;
        while (done < notes) {
            // A phrase of ten notes around the voice's middle, each sung up to 30 cents off its key.
            const int count = std::min(10, notes - done);
            material::PhraseShape shape;
            shape.legato = m.legato;
            shape.vibratoCents = m.vibratoCents;
            shape.vibratoHz = m.vibratoHz;
            shape.snrDb = m.snrDb;
            shape.consonantDb = m.consonants ? 18.0 : 0.0;
            shape.noteMs = lengthMs(random);
            if (m.vibratoCents >= 100)
                shape.noteMs = std::max(shape.noteMs, 450); // a cycle and more of a slow, wide vibrato
            shape.seed = random();
            std::vector<exercise::NoteTarget> targets;
            int key = 57;
            for (int i = 0; i < count; ++i) {
                // A note repeated in legato, without a break or a consonant, is one note: none here.
                int next = std::clamp(key + step(random), 45, 69);
                if (i > 0 && next == key && !m.consonants)
                    next += next < 69 ? 2 : -2;
                key = next;
                exercise::NoteTarget t;
                t.note = {key, static_cast<double>(i), 1};
                t.targetHz = 440.0 * std::exp2((key - 69) / 12.0);
                targets.push_back(t);
                shape.hz.push_back(t.targetHz * std::exp2(offCents(random) / 1200.0));
            }
            const material::Phrase phrase = material::makePhrase(shape);
            const auto start = std::chrono::steady_clock::now();
            const std::vector<exercise::HeardNote> heard = exercise::HearPhrase(phrase.samples, 48000.0, targets, true);
            computeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            audioSeconds += phrase.samples.size() / 48000.0;
            const exercise::PhraseVerdict v = exercise::JudgePhrase(targets, heard, true);
            missed += v.missed;
            extra += v.extra;
            for (const auto& nv : v.notes)
                if (nv.heard)
                    errors.push_back(std::fabs(1200.0 * std::log2(heard[*nv.heard].hz / shape.hz[nv.target])));
            done += count;
        }
        std::printf("%-28s %6d %6d %6d %8.2f %8.2f %8.2f %10.1f\n", m.name, notes, missed, extra,
                    percentile(errors, 0.5), percentile(errors, 0.95), percentile(errors, 1.0),
                    computeMs / audioSeconds);
    }
    return 0;
}
