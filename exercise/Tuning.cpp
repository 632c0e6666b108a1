// The musician's tuning: the temperaments, the frequencies of a tuning's keys and intervals, fine steps.
#include "exercise/Tuning.h"

#include "exercise/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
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
        {TemperamentId::Equal, kEqualTemperamentKey, "Tempérament égal", equalCents()},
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

namespace {

struct ScalaBytes {
    std::optional<QByteArray> bytes; ///< none: the file is not there
    QString error;
};

// A Scala file's bytes, one more than the reader takes at most. A FIFO, a device or a folder in
// its place is refused without being waited on.
ScalaBytes readScalaFile(const QString& path)
{
    const auto cannot = [&path](const QString& why) {
        return ScalaBytes{std::nullopt,
                          QStringLiteral("Impossible de lire le fichier « %1 » : %2.").arg(ShownPath(path), why)};
    };
    const files::OpenedFile opened = files::openRegularFile(LocalPath(path));
    if (opened.missing())
        return {};
    if (opened.notRegular())
        return cannot(QStringLiteral("ce n'est pas un fichier ordinaire"));
    if (!opened.fd)
        return cannot(SystemCause(opened.error));
    QByteArray bytes(kMaxScalaFileBytes + 1, Qt::Uninitialized);
    const long long read = files::readFully(opened.fd.get(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (read < 0)
        return cannot(SystemCause(errno));
    bytes.truncate(static_cast<qsizetype>(read));
    return {std::move(bytes), {}};
}

} // namespace

ScalaRead<Tuning> Tuning::loadScala(const QString& sclPath, int a4Tenths)
{
    const QFileInfo info(sclPath);
    const QString name = info.fileName();
    const ScalaBytes scl = readScalaFile(sclPath);
    if (!scl.error.isEmpty())
        return {std::nullopt, scl.error};
    if (!scl.bytes) {
        return {std::nullopt,
                QStringLiteral("Impossible de lire le fichier « %1 » : il n'existe pas.").arg(ShownPath(sclPath))};
    }
    const auto scale = ParseScl(*scl.bytes, name);
    if (!scale.value)
        return {std::nullopt, scale.error};

    // The mapping beside the scale, when there is one: whatever stands under its name is read as
    // one, so that a mapping that cannot be read is said rather than left out.
    std::optional<KeyboardMapping> mapping;
    const QString kbmPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".kbm"));
    const ScalaBytes kbm = readScalaFile(kbmPath);
    if (!kbm.error.isEmpty())
        return {std::nullopt, kbm.error};
    if (kbm.bytes) {
        const auto read = ParseKbm(*kbm.bytes, QFileInfo(kbmPath).fileName());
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

double Tuning::targetHz(double baseHz, int semitones, bool harmonic) const
{
    if (harmonic || justAboveReference())
        return baseHz * HarmonicRatio(semitones).value();
    if (legacyPitches())
        return baseHz * exercise::semitones(semitones);
    return upperHz(baseHz, semitones);
}

double DrawReferenceHz(RandomGenerator& random, std::int32_t ambitus, bool tempered, const Tuning& tuning)
{
    if (!tempered || tuning.legacyPitches())
        return DrawReferenceHz(random, ambitus, tempered);
    // The same draw as the exercise's own, naming a key of the tuning instead of an
    // equal-tempered note at 440 Hz: A3 upwards, or C3 upwards over two octaves.
    if (ambitus == 2)
        return tuning.keyHz(57 + random.draw(12));
    return tuning.keyHz(48 + random.draw(24));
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

double MovedByCents(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

} // namespace exercise
