// The musician's tuning: pitch standard, temperaments, intervals and chords, beats, fine steps.
#include "exercise/Tuning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace exercise {

namespace {

const double kPureFifth = 1200.0 * std::log2(3.0 / 2.0);
const double kSyntonicComma = 1200.0 * std::log2(81.0 / 80.0);
const double kPythagoreanComma = 1200.0 * std::log2(531441.0 / 524288.0);
const double kSchisma = kPythagoreanComma - kSyntonicComma;

// A temperament laid out as a chain of fifths from C: `up` fifths upwards (C-G, G-D, ...) then
// the others downwards (F-C, Bb-F, ...); each entry is how much narrower than pure that fifth
// is. The fifth that closes the circle, between the two ends, takes what is left (the wolf of
// meantone and Pythagorean tuning).
struct FifthChain {
    int up;
    std::array<double, 11> narrowing; // the `up` upward fifths, then the downward ones
};

std::array<double, 12> fromChain(const FifthChain& chain)
{
    std::array<double, 12> cents{};
    double pitch = 0;
    int pitchClass = 0;
    for (int i = 0; i < chain.up; ++i) {
        pitch += kPureFifth - chain.narrowing[static_cast<std::size_t>(i)];
        pitchClass = (pitchClass + 7) % 12;
        cents[static_cast<std::size_t>(pitchClass)] = std::fmod(pitch, 1200.0);
    }
    pitch = 0;
    pitchClass = 0;
    for (int i = chain.up; i < 11; ++i) {
        pitch -= kPureFifth - chain.narrowing[static_cast<std::size_t>(i)];
        pitchClass = (pitchClass + 5) % 12;
        cents[static_cast<std::size_t>(pitchClass)] = std::fmod(std::fmod(pitch, 1200.0) + 1200.0, 1200.0);
    }
    return cents;
}

std::array<double, 12> equalCents()
{
    std::array<double, 12> cents{};
    for (int i = 0; i < 12; ++i)
        cents[static_cast<std::size_t>(i)] = 100.0 * i;
    return cents;
}

std::array<BuiltInTemperament, 9> makeTemperaments()
{
    const double q = kSyntonicComma / 4; // quarter of the syntonic comma
    const double s = kSyntonicComma / 6;
    const double pq = kPythagoreanComma / 4;
    const double ps = kPythagoreanComma / 6;
    return {{
        {TemperamentId::Equal, "egal", "Tempérament égal", equalCents()},
        {TemperamentId::Just, "juste", "Intervalles justes sur la note de référence", equalCents()},
        // Pure fifths from E flat to G sharp, as the Scala archive's pyth_12.scl lays them out
        // (C sharp 2187/2048, G sharp 6561/4096); the wolf lies between G sharp and E flat, where
        // the meantones have theirs.
        {TemperamentId::Pythagorean, "pythagoricien", "Pythagoricien", fromChain({8, {}})},
        // Fifths narrowed by a quarter (a sixth) of the syntonic comma from E flat to G sharp.
        {TemperamentId::QuarterCommaMeantone, "mesotonique-1/4", "Mésotonique 1/4 de comma",
         fromChain({8, {q, q, q, q, q, q, q, q, q, q, q}})},
        {TemperamentId::SixthCommaMeantone, "mesotonique-1/6", "Mésotonique 1/6 de comma",
         fromChain({8, {s, s, s, s, s, s, s, s, s, s, s}})},
        // C-G, G-D, D-A and B-F sharp narrowed by a quarter of the Pythagorean comma.
        {TemperamentId::WerckmeisterIII, "werckmeister3", "Werckmeister III",
         fromChain({11, {pq, pq, pq, 0, 0, pq, 0, 0, 0, 0, 0}})},
        // C-G, G-D, D-A and A-E narrowed by a quarter of the syntonic comma (so C-E is pure),
        // F sharp-C sharp by a schisma.
        {TemperamentId::KirnbergerIII, "kirnberger3", "Kirnberger III",
         fromChain({11, {q, q, q, q, 0, 0, kSchisma, 0, 0, 0, 0}})},
        // F-C to E-B narrowed by a sixth of the Pythagorean comma (F-C closes the circle).
        {TemperamentId::Vallotti, "vallotti", "Vallotti", fromChain({11, {ps, ps, ps, ps, ps, 0, 0, 0, 0, 0, 0}})},
        // Young's second temperament (1799), Vallotti's moved up a fifth: C-G to B-F sharp
        // narrowed by a sixth of the Pythagorean comma, the other six fifths pure. The Scala
        // archive files it as young.scl; its young2.scl is another table.
        {TemperamentId::Young, "young", "Young (second tempérament, 1799)",
         fromChain({11, {ps, ps, ps, ps, ps, ps, 0, 0, 0, 0, 0}})},
    }};
}

QString sanitizedFileName(QString name)
{
    for (QChar& c : name) {
        if (c == u',' || c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u'_';
    }
    return name;
}

// Frequencies an instrument plays and the note and bend of the sound layer can reach.
constexpr double kLowestPlayableHz = 8.0;
constexpr double kHighestPlayableHz = 12000.0;

} // namespace

std::optional<int> ParseA4Tenths(QStringView text)
{
    QString plain = text.trimmed().toString();
    if (plain.endsWith(QStringLiteral("hz"), Qt::CaseInsensitive))
        plain = plain.chopped(2).trimmed();
    plain.replace(u',', u'.');
    const qsizetype point = plain.indexOf(u'.');
    const QString whole = point < 0 ? plain : plain.first(point);
    const QString fraction = point < 0 ? QString() : plain.sliced(point + 1);
    if (whole.isEmpty() || whole.size() > 3 || fraction.size() > 1 || (point >= 0 && fraction.isEmpty()))
        return std::nullopt;
    for (const QChar c : whole + fraction)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int tenths = whole.toInt() * 10 + (fraction.isEmpty() ? 0 : fraction.toInt());
    if (tenths < kLowestA4Tenths || tenths > kHighestA4Tenths)
        return std::nullopt;
    return tenths;
}

QString A4Text(int tenths, const QLocale& locale)
{
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return locale.toString(tenths / 10.0, 'f', 1);
}

QString A4FileText(int tenths) { return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10); }

QString A4SearchCaption(int tenths, const QLocale& locale)
{
    return QStringLiteral("Recherche du LA ") + A4Text(tenths, locale);
}

const std::array<BuiltInTemperament, 9>& BuiltInTemperaments()
{
    static const std::array<BuiltInTemperament, 9> temperaments = makeTemperaments();
    return temperaments;
}

const BuiltInTemperament* FindTemperament(QStringView key)
{
    for (const BuiltInTemperament& t : BuiltInTemperaments())
        if (key.compare(QLatin1String(t.key), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

Tuning::Tuning() : m_centsFromC(equalCents()) { }

Tuning Tuning::builtIn(TemperamentId id, int a4Tenths)
{
    Tuning tuning;
    tuning.m_a4Tenths = a4Tenths;
    for (const BuiltInTemperament& t : BuiltInTemperaments()) {
        if (t.id == id) {
            tuning.m_id = id;
            tuning.m_centsFromC = t.centsFromC;
        }
    }
    return tuning;
}

ScalaRead<Tuning> Tuning::scala(const ScalaScale& scale, const std::optional<KeyboardMapping>& mapping, int a4Tenths,
                                const QString& fileName)
{
    Tuning tuning;
    tuning.m_id = TemperamentId::Scala;
    tuning.m_a4Tenths = a4Tenths;
    tuning.m_scale = std::make_shared<const ScalaScale>(scale);
    tuning.m_mapping = mapping;
    tuning.m_scalaName = fileName;

    // Without a mapping the pitches follow the pitch standard: checking the two ends of its
    // range here means a later change of standard cannot take a key out of reach.
    std::vector<KeyboardMapping> checked;
    if (mapping) {
        checked.push_back(*mapping);
    } else {
        checked.push_back(DefaultMapping(kLowestA4Tenths / 10.0));
        checked.push_back(DefaultMapping(kHighestA4Tenths / 10.0));
    }
    // French octave numbers: the A of the pitch standard is la3.
    const auto keyName = [](int key) {
        static const char* const names[]
            = {"do", "do♯", "ré", "mi♭", "mi", "fa", "fa♯", "sol", "sol♯", "la", "si♭", "si"};
        return QStringLiteral("%1 (%2%3)").arg(key).arg(QString::fromUtf8(names[key % 12])).arg(key / 12 - 2);
    };
    for (const KeyboardMapping& m : checked) {
        double previous = 0;
        for (int key = kLowestExerciseKey; key <= kHighestExerciseKey; ++key) {
            const auto hz = ScalaKeyHz(scale, m, key);
            if (!hz) {
                return {std::nullopt,
                        QStringLiteral("« %1 » ne donne aucune hauteur à la touche %2, dont l'exercice a besoin "
                                       "(touches %3 à %4).")
                            .arg(fileName, keyName(key))
                            .arg(kLowestExerciseKey)
                            .arg(kHighestExerciseKey)};
            }
            if (*hz < kLowestPlayableHz || *hz > kHighestPlayableHz) {
                return {std::nullopt,
                        QStringLiteral("« %1 » place la touche %2 à %3 Hz, hors de portée d'un instrument.")
                            .arg(fileName, keyName(key))
                            .arg(*hz, 0, 'f', 1)};
            }
            if (*hz <= previous) {
                return {std::nullopt,
                        QStringLiteral("« %1 » ne monte pas de la touche %2 à la suivante : l'exercice veut "
                                       "des notes de plus en plus hautes.")
                            .arg(fileName, keyName(key - 1))};
            }
            previous = *hz;
        }
    }
    return {std::move(tuning), {}};
}

ScalaRead<Tuning> Tuning::loadScala(const QString& sclPath, int a4Tenths)
{
    const QFileInfo info(sclPath);
    const QString name = info.fileName();
    QFile scl(sclPath);
    if (!info.isFile() || !scl.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Impossible de lire le fichier « %1 ».").arg(sclPath)};
    const QByteArray sclBytes = scl.read(kMaxScalaFileBytes + 1);
    const auto scale = ParseScl(sclBytes, name);
    if (!scale.value)
        return {std::nullopt, scale.error};

    std::optional<KeyboardMapping> mapping;
    const QString kbmPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".kbm"));
    QFile kbm(kbmPath);
    if (QFileInfo(kbmPath).isFile()) {
        if (!kbm.open(QIODevice::ReadOnly))
            return {std::nullopt, QStringLiteral("Impossible de lire le fichier « %1 ».").arg(kbmPath)};
        const auto read = ParseKbm(kbm.read(kMaxScalaFileBytes + 1), QFileInfo(kbmPath).fileName());
        if (!read.value)
            return {std::nullopt, read.error};
        mapping = read.value;
    }
    auto tuning = scala(*scale.value, mapping, a4Tenths, name);
    if (tuning.value)
        tuning.value->m_scalaPath = info.absoluteFilePath();
    return tuning;
}

Tuning Tuning::withA4(int a4Tenths) const
{
    Tuning tuning = *this;
    tuning.m_a4Tenths = a4Tenths;
    return tuning;
}

bool Tuning::legacyPitches() const
{
    return m_a4Tenths == kDefaultA4Tenths && (m_id == TemperamentId::Equal || m_id == TemperamentId::Just);
}

QString Tuning::recordName() const
{
    if (m_id == TemperamentId::Scala)
        return QStringLiteral("scala:") + sanitizedFileName(m_scalaName);
    for (const BuiltInTemperament& t : BuiltInTemperaments())
        if (t.id == m_id)
            return QString::fromUtf8(t.key);
    return {};
}

QString Tuning::label() const
{
    if (m_id == TemperamentId::Scala) {
        QString text = QStringLiteral("Scala : ") + m_scalaName;
        if (m_scale && !m_scale->description.trimmed().isEmpty())
            text += QStringLiteral(" (") + m_scale->description.trimmed() + u')';
        return text;
    }
    for (const BuiltInTemperament& t : BuiltInTemperaments())
        if (t.id == m_id)
            return QString::fromUtf8(t.label);
    return {};
}

double Tuning::keyHz(int key) const
{
    if (m_id == TemperamentId::Scala) {
        const KeyboardMapping mapping = m_mapping ? *m_mapping : DefaultMapping(a4Hz());
        return ScalaKeyHz(*m_scale, mapping, key).value_or(0.0);
    }
    // Each pitch class's distance from its equal-tempered place, with A at the pitch standard.
    const int pitchClass = ((key % 12) + 12) % 12;
    const double offset = m_centsFromC[static_cast<std::size_t>(pitchClass)] - 100.0 * pitchClass;
    const double offsetOfA = m_centsFromC[9] - 900.0;
    return a4Hz() * std::exp2((100.0 * (key - kA4Key) + offset - offsetOfA) / 1200.0);
}

int Tuning::nearestKey(double hz) const
{
    int best = kA4Key;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int key = 0; key <= 127; ++key) {
        const double keyFreq = keyHz(key);
        if (keyFreq <= 0)
            continue;
        const double distance = std::fabs(std::log2(keyFreq / hz));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = key;
        }
    }
    return best;
}

double Tuning::upperHz(double baseHz, int semitones) const
{
    if (m_id == TemperamentId::Just) {
        const Ratio r = HarmonicRatio(semitones);
        return baseHz * r.upper / r.lower;
    }
    const int key = nearestKey(baseHz);
    const double keyFreq = keyHz(key);
    const double upperFreq = keyHz(key + semitones);
    if (keyFreq <= 0 || upperFreq <= 0)
        return baseHz * std::exp2(semitones / 12.0);
    if (keyFreq == baseHz)
        return upperFreq;
    return baseHz * (upperFreq / keyFreq);
}

ScalaRead<Tuning> TuningFromName(const QString& nameOrFile, int a4Tenths)
{
    if (const BuiltInTemperament* t = FindTemperament(nameOrFile))
        return {Tuning::builtIn(t->id, a4Tenths), {}};
    if (nameOrFile.endsWith(QStringLiteral(".scl"), Qt::CaseInsensitive))
        return Tuning::loadScala(nameOrFile, a4Tenths);
    QStringList names;
    for (const BuiltInTemperament& t : BuiltInTemperaments())
        names << QString::fromUtf8(t.key);
    return {std::nullopt, QStringLiteral("Tempérament inconnu « %1 » : choisissez parmi %2, ou un fichier Scala .scl.")
                              .arg(nameOrFile, names.join(QStringLiteral(", ")))};
}

QString TemperamentLabel(const QString& recordName)
{
    if (const BuiltInTemperament* t = FindTemperament(recordName))
        return QString::fromUtf8(t->label);
    if (recordName.startsWith(QStringLiteral("scala:")))
        return QStringLiteral("Scala : ") + recordName.mid(6);
    return recordName;
}

QString WorldText(int a4Tenths, const QString& recordName, const QLocale& locale)
{
    return QStringLiteral("LA ") + A4Text(a4Tenths, locale) + QStringLiteral(" Hz, ") + TemperamentLabel(recordName);
}

// ---- Intervals ---------------------------------------------------------------------------

namespace {

struct IntervalWords {
    const char* noun;
    bool masculine;
    bool elided; // starts with a vowel: "l'"
};

// The names musicians use inside a chord: the unmarked "tierce", "sixte" and "seconde" are
// major, the unmarked "septième" the minor one of a dominant seventh chord.
constexpr std::array<IntervalWords, 13> kWords = {{
    {"unisson", true, true},
    {"seconde mineure", false, false},
    {"seconde", false, false},
    {"tierce mineure", false, false},
    {"tierce", false, false},
    {"quarte", false, false},
    {"triton", true, false},
    {"quinte", false, false},
    {"sixte mineure", false, false},
    {"sixte", false, false},
    {"septième", false, false},
    {"septième majeure", false, false},
    {"octave", false, true},
}};

constexpr std::array<Ratio, 13> kPureRatios = {{
    {1, 1},
    {16, 15},
    {9, 8},
    {6, 5},
    {5, 4},
    {4, 3},
    {7, 5},
    {3, 2},
    {8, 5},
    {5, 3},
    {7, 4},
    {15, 8},
    {2, 1},
}};

constexpr std::array<Ratio, 13> kHarmonicRatios = {{
    {1, 1},
    {17, 16},
    {9, 8},
    {6, 5},
    {5, 4},
    {4, 3},
    {11, 8},
    {3, 2},
    {13, 8},
    {5, 3},
    {7, 4},
    {15, 8},
    {2, 1},
}};

const IntervalWords& words(int semitones) { return kWords[static_cast<std::size_t>(std::clamp(semitones, 0, 12))]; }

QString noun(int semitones) { return QString::fromUtf8(words(semitones).noun); }

// "de la tierce", "de l'octave", "du triton"
QString ofThe(int semitones)
{
    const IntervalWords& w = words(semitones);
    if (w.elided)
        return QStringLiteral("de l'") + noun(semitones);
    return (w.masculine ? QStringLiteral("du ") : QStringLiteral("de la ")) + noun(semitones);
}

// "la tierce", "l'octave", "le triton"
QString the(int semitones)
{
    const IntervalWords& w = words(semitones);
    if (w.elided)
        return QStringLiteral("l'") + noun(semitones);
    return (w.masculine ? QStringLiteral("le ") : QStringLiteral("la ")) + noun(semitones);
}

QString pureWord(int semitones) { return words(semitones).masculine ? QStringLiteral("pur") : QStringLiteral("pure"); }
QString temperedWord(int semitones)
{
    return words(semitones).masculine ? QStringLiteral("tempéré") : QStringLiteral("tempérée");
}

long roundedCents(double cents) { return std::lround(std::fabs(cents)); }

// "à 2 c de la tierce pure", "sur la tierce pure"
QString nearPart(int semitones, double distance, const QString& adjective)
{
    const long cents = roundedCents(distance);
    if (cents == 0)
        return QStringLiteral("sur ") + the(semitones) + u' ' + adjective;
    return QStringLiteral("à %1 c ").arg(cents) + ofThe(semitones) + u' ' + adjective;
}

// "12 c sous la tierce tempérée", "3 c au-dessus de la tierce pure"
QString sidePart(int semitones, double signedDistance, const QString& adjective)
{
    const long cents = roundedCents(signedDistance);
    if (cents == 0)
        return QStringLiteral("sur ") + the(semitones) + u' ' + adjective;
    if (signedDistance < 0)
        return QStringLiteral("%1 c sous ").arg(cents) + the(semitones) + u' ' + adjective;
    return QStringLiteral("%1 c au-dessus ").arg(cents) + ofThe(semitones) + u' ' + adjective;
}

} // namespace

Ratio PureRatio(int semitones) { return kPureRatios[static_cast<std::size_t>(std::clamp(semitones, 0, 12))]; }
Ratio HarmonicRatio(int semitones) { return kHarmonicRatios[static_cast<std::size_t>(std::clamp(semitones, 0, 12))]; }
double RatioCents(Ratio ratio) { return 1200.0 * std::log2(static_cast<double>(ratio.upper) / ratio.lower); }

QString ComparisonText(int semitones, double answerCents, double pureCents, double temperedCents)
{
    const double fromPure = answerCents - pureCents;
    const double fromTempered = answerCents - temperedCents;
    const QString pure = pureWord(semitones);
    const QString tempered = temperedWord(semitones);
    if (roundedCents(pureCents - temperedCents) == 0)
        return nearPart(semitones, fromPure, pure);
    if (std::fabs(fromPure) <= std::fabs(fromTempered))
        return nearPart(semitones, fromPure, pure) + QStringLiteral(", ") + sidePart(semitones, fromTempered, tempered);
    return nearPart(semitones, fromTempered, tempered) + QStringLiteral(", ") + sidePart(semitones, fromPure, pure);
}

double BeatRate(double lowerHz, double upperHz, Ratio ratio)
{
    // The lower note's partial `upper` meets the upper note's partial `lower`.
    return std::fabs(ratio.upper * lowerHz - ratio.lower * upperHz);
}

QString BeatText(int semitones, double answerBeats, double targetBeats, bool targetIsPure, const QLocale& locale)
{
    const auto beats = [&locale](double rate) {
        const QString shown = locale.toString(rate, 'f', 1);
        if (shown == locale.toString(0.0, 'f', 1))
            return QString();
        return shown;
    };
    const QString pronoun = words(semitones).masculine ? QStringLiteral("il") : QStringLiteral("elle");
    const QString answer = beats(answerBeats);
    QString text
        = the(semitones)
          + (answer.isEmpty() ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois par seconde").arg(answer));
    text += QStringLiteral(" ; ") + (targetIsPure ? pureWord(semitones) : temperedWord(semitones)) + u' ' + pronoun;
    const QString target = targetIsPure ? QString() : beats(targetBeats);
    text += target.isEmpty() ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois").arg(target);
    return text;
}

QString BeatGoalText(int semitones, double answerBeats, double goalBeats, bool wide, const QLocale& locale)
{
    const QString answer = locale.toString(answerBeats, 'f', 1);
    const bool still = answer == locale.toString(0.0, 'f', 1);
    const bool masculine = words(semitones).masculine;
    const QString side
        = wide ? QStringLiteral("large") : (masculine ? QStringLiteral("étroit") : QStringLiteral("étroite"));
    return the(semitones)
           + (still ? QStringLiteral(" ne bat pas") : QStringLiteral(" bat %1 fois par seconde").arg(answer))
           + QStringLiteral(" ; il fallait %1 fois, %2").arg(locale.toString(goalBeats, 'f', 1), side);
}

double UpperHzForBeats(double lowerHz, Ratio ratio, double beatsPerSecond, bool wide)
{
    // The upper note's partial `lower` sits `beatsPerSecond` above or below the lower note's
    // partial `upper`.
    const double partial = ratio.upper * lowerHz + (wide ? beatsPerSecond : -beatsPerSecond);
    return partial / ratio.lower;
}

// ---- Chords --------------------------------------------------------------------------------

std::optional<ChordQuestion> MakeChord(const Tuning& tuning, int rootKey, ChordKind kind, ChordRole role)
{
    std::vector<int> notes;
    switch (kind) {
    case ChordKind::Major: notes = {0, 4, 7}; break;
    case ChordKind::Minor: notes = {0, 3, 7}; break;
    case ChordKind::DominantSeventh: notes = {0, 4, 7, 10}; break;
    }
    int tuned = 0;
    switch (role) {
    case ChordRole::Third: tuned = kind == ChordKind::Minor ? 3 : 4; break;
    case ChordRole::Fifth: tuned = 7; break;
    case ChordRole::Seventh:
        if (kind != ChordKind::DominantSeventh)
            return std::nullopt;
        tuned = 10;
        break;
    }
    const double rootHz = tuning.keyHz(rootKey);
    // In the just world every note of the chord is pure above the root; otherwise each is the
    // temperament's own key.
    const auto noteHz = [&](int semitones) {
        if (tuning.justAboveReference()) {
            const Ratio r = PureRatio(semitones);
            return rootHz * r.upper / r.lower;
        }
        return tuning.keyHz(rootKey + semitones);
    };

    ChordQuestion chord;
    chord.semitones = tuned;
    chord.steady.push_back({1, rootHz});
    int channel = 3;
    for (const int semitones : notes) {
        if (semitones == 0 || semitones == tuned)
            continue;
        chord.steady.push_back({channel++, noteHz(semitones)});
    }
    chord.targetHz = noteHz(tuned);
    chord.pureCents = RatioCents(PureRatio(tuned));
    chord.temperedCents
        = tuning.justAboveReference() ? 100.0 * tuned : 1200.0 * std::log2(tuning.keyHz(rootKey + tuned) / rootHz);
    return chord;
}

std::optional<ChordRole> ChordRoleOf(ChordKind kind, int semitones)
{
    if (semitones == 7)
        return ChordRole::Fifth;
    if (semitones == (kind == ChordKind::Minor ? 3 : 4))
        return ChordRole::Third;
    if (kind == ChordKind::DominantSeventh && semitones == 10)
        return ChordRole::Seventh;
    return std::nullopt;
}

QString ChordName(ChordKind kind)
{
    switch (kind) {
    case ChordKind::Major: return QStringLiteral("accord majeur");
    case ChordKind::Minor: return QStringLiteral("accord mineur");
    case ChordKind::DominantSeventh: return QStringLiteral("accord de septième de dominante");
    }
    return {};
}

const char* ChordKey(ChordKind kind)
{
    switch (kind) {
    case ChordKind::Major: return "majeur";
    case ChordKind::Minor: return "mineur";
    case ChordKind::DominantSeventh: return "septieme";
    }
    return "";
}

std::optional<ChordKind> FindChord(QStringView key)
{
    for (const ChordKind kind : {ChordKind::Major, ChordKind::Minor, ChordKind::DominantSeventh})
        if (key.compare(QLatin1String(ChordKey(kind)), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

double MovedByCents(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

} // namespace exercise
