// The daily practice's items: what a row answered and how it is named.
#include "exercise/PracticeItem.h"

#include "exercise/ExerciseState.h"
#include "exercise/PitchStandard.h"
#include "exercise/Tuning.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace exercise {

namespace {

// A quarter tone under the A: the registers' boundaries.
constexpr double kQuarterToneDown = 0.971531941153606; // 2^(-1/24)

// The place of a name in kIntervalNames is its size in semitones, which PracticeIntervalName turns
// back into the name. The match is exact; any other text gives -1.
int intervalOfName(const QString& name)
{
    // Built on the first call and only read afterwards.
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> names;
        for (std::size_t i = 0; i < kIntervalNames.size(); ++i)
            names.insert(QString::fromUtf8(kIntervalNames[i]), static_cast<int>(i));
        return names;
    }();
    return byName.value(name, -1);
}

} // namespace

// Mixes in the same fields that operator== compares, so equal items hash alike; a field added to
// the item belongs here too. The pitch standard enters in rounded hundredths of a hertz: closer
// values share a hash and operator== tells them apart.
std::size_t PracticeItemHash::operator()(const PracticeItem& item) const
{
    std::size_t h = static_cast<std::size_t>(item.interval);
    h = h * 31 + (item.harmonic ? 1 : 0);
    h = h * 31 + static_cast<std::size_t>(item.reg);
    h = h * 31 + (item.simultaneous ? 1 : 0);
    h = h * 31 + (item.singing ? 1 : 0);
    h = h * 31 + static_cast<std::size_t>(std::llround(item.a4Hz * 100));
    h = h * 31 + qHash(item.temperament);
    return h;
}

// At 440 Hz the boundaries are about 213.7 and 427.5 Hz; a reference exactly on one belongs to the
// register above it.
Register RegisterOf(double referenceHz, double a4Hz)
{
    if (referenceHz < a4Hz / 2 * kQuarterToneDown)
        return Register::Grave;
    if (referenceHz < a4Hz * kQuarterToneDown)
        return Register::Medium;
    return Register::Aigu;
}

std::optional<PracticeItem> ItemOf(const AnswerRow& row)
{
    // Without a positive reference there is no register to place the item in.
    if (row.kind == kA440Question || row.referenceHz <= 0)
        return std::nullopt;
    const int interval = intervalOfName(row.interval);
    if (interval < 0)
        return std::nullopt;
    PracticeItem item;
    item.interval = interval;
    item.harmonic = row.harmonic;
    // Rows written before these columns read as 440 Hz, equal temperament and listening.
    item.a4Hz = row.a4Tenths / 10.0;
    item.temperament = row.temperament;
    // A note sung from a score is a sung interval above its tonic or its chord's root.
    item.singing = row.exercise != AnswerExercise::Listening;
    // Needs a4Hz set above: a reference of 428 Hz is aigu at 440 Hz but médium at 442 Hz, where
    // the boundary is about 429.4.
    item.reg = RegisterOf(row.referenceHz, item.a4Hz);
    item.simultaneous = row.simultaneous;
    return item;
}

QString RegisterName(Register reg)
{
    switch (reg) {
    case Register::Grave: return QStringLiteral("grave");
    case Register::Medium: return QStringLiteral("médium");
    case Register::Aigu: return QStringLiteral("aigu");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString PracticeIntervalName(std::int32_t interval)
{
    // Clamped to keep the index in range: -1 reads as the unison, 13 as the octave.
    return QString::fromUtf8(kIntervalNames[static_cast<std::size_t>(std::clamp(interval, 0, 12))]);
}

QString ItemLabel(const PracticeItem& item)
{
    QString text
        = PracticeIntervalName(item.interval) + QStringLiteral(", ") + RegisterName(item.reg)
          + (item.simultaneous ? QStringLiteral(", notes simultanées") : QStringLiteral(", notes successives"));
    if (item.harmonic)
        text += QStringLiteral(", intervalle harmonique");
    // Rounded, as a product falling just under a whole number would lose a tenth if cut.
    const int a4Tenths = static_cast<int>(std::lround(item.a4Hz * 10));
    // One difference is enough to name the whole tuning: equal temperament at 442 Hz is shown, at
    // the default pitch it is not.
    if (item.temperament != QLatin1String(kEqualTemperamentKey) || a4Tenths != kDefaultA4Tenths)
        text += QStringLiteral(", ") + WorldText(a4Tenths, item.temperament, QLocale());
    if (item.singing)
        text += QStringLiteral(", chanté");
    return text;
}

} // namespace exercise
