// Fuzz target: whatever bytes a Scala file holds, reading it as a scale and as a keyboard
// mapping never fails, and what is accepted is usable.
//
// Checked: exactly one of value and error is set; an accepted scale has its notes, all finite,
// its period above 1/1; an accepted mapping has one entry per key of its pattern and keys within
// 0..127; every key the pair gives a pitch has a finite positive one; a tuning built from them
// is either refused with a sentence or gives a rising, playable pitch to every key the exercise
// uses.
#include "exercise/Scala.h"
#include "exercise/Tuning.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "scala fuzz: %s\n", what);
    std::abort();
}

template <typename T>
void checkOutcome(const exercise::ScalaRead<T>& read)
{
    if (read.value.has_value() == !read.error.isEmpty())
        fault("a read gives both a value and an error, or neither");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto scale = exercise::ParseScl(bytes, QStringLiteral("f.scl"));
    checkOutcome(scale);
    if (scale.value) {
        if (scale.value->cents.empty() || scale.value->cents.back() <= 0)
            fault("accepted a scale without notes or with a period at or below 1/1");
        for (const double c : scale.value->cents)
            if (!std::isfinite(c))
                fault("accepted a pitch that is not finite");
    }

    // The same bytes as a mapping, split where a line "%%" stands, so that one input can hold a
    // scale and a mapping together.
    const qsizetype split = bytes.indexOf("\n%%\n");
    const QByteArray kbmBytes = split < 0 ? bytes : bytes.sliced(split + 4);
    const auto mapping = exercise::ParseKbm(kbmBytes, QStringLiteral("f.kbm"));
    checkOutcome(mapping);
    if (mapping.value) {
        const exercise::KeyboardMapping& m = *mapping.value;
        if (m.size < 0 || (m.size > 0 && m.degrees.size() != static_cast<std::size_t>(m.size)))
            fault("a mapping whose entries do not fill its pattern");
        if (m.firstKey < 0 || m.lastKey > 127 || m.firstKey > m.lastKey || m.middleKey < 0 || m.middleKey > 127
            || m.referenceKey < 0 || m.referenceKey > 127 || !(m.referenceHz > 0))
            fault("a mapping with keys or a reference out of range");
    }

    const QByteArray sclBytes = split < 0 ? bytes : bytes.first(split);
    const auto pairScale = split < 0 ? scale : exercise::ParseScl(sclBytes, QStringLiteral("f.scl"));
    if (!pairScale.value)
        return 0;
    std::optional<exercise::KeyboardMapping> pairMapping;
    if (split >= 0 && mapping.value)
        pairMapping = mapping.value;
    const exercise::KeyboardMapping used = pairMapping ? *pairMapping : exercise::DefaultMapping(440.0);
    for (int key = 0; key <= 127; ++key) {
        const auto hz = exercise::ScalaKeyHz(*pairScale.value, used, key);
        if (hz && !(std::isfinite(*hz) && *hz > 0))
            fault("a key with a pitch that is not a positive finite frequency");
    }
    const auto tuning = exercise::Tuning::scala(*pairScale.value, pairMapping, 4400, QStringLiteral("f.scl"));
    checkOutcome(tuning);
    if (tuning.value) {
        for (const int tenths : {3800, 4400, 4800}) {
            const exercise::Tuning t = tuning.value->withA4(tenths);
            double previous = 0;
            for (int key = exercise::kLowestExerciseKey; key <= exercise::kHighestExerciseKey; ++key) {
                const double hz = t.keyHz(key);
                if (!(hz >= 8.0 && hz <= 12000.0) || hz <= previous)
                    fault("an accepted tuning gives a key of the exercise no rising, playable pitch");
                previous = hz;
            }
        }
    }
    return 0;
}
