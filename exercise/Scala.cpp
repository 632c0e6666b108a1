// Scala tuning files: a line reader for .scl scales and .kbm keyboard mappings.
#include "exercise/Scala.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <limits>

namespace exercise {

namespace {

// Pitches further than this from 1/1 are no pitch a keyboard plays (about 83 octaves).
constexpr double kMaxCents = 100000.0;
constexpr long long kMaxRatioTerm = 2147483647; // the format's own limit for a ratio's terms
constexpr int kMaxMappingSize = 4096;

struct Line {
    int number = 0; // 1-based, as an editor shows it
    QByteArrayView text; // trimmed
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

// The lines that are not comments. A line whose first character is '!' is a comment; blank
// lines are kept only when `keepBlank` (the description of a scale may be empty).
class Lines {
public:
    explicit Lines(const QByteArray& bytes) : m_bytes(bytes) { }

    std::optional<Line> next(bool keepBlank)
    {
        while (m_start <= m_bytes.size()) {
            if (m_start == m_bytes.size()) {
                m_start = m_bytes.size() + 1;
                return std::nullopt;
            }
            qsizetype end = m_bytes.indexOf('\n', m_start);
            if (end < 0)
                end = m_bytes.size();
            const QByteArrayView raw(m_bytes.constData() + m_start, end - m_start);
            m_start = end + 1;
            ++m_number;
            if (raw.startsWith('!'))
                continue;
            const QByteArrayView text = trimmed(raw);
            if (text.isEmpty() && !keepBlank)
                continue;
            return Line{m_number, text};
        }
        return std::nullopt;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_start = 0;
    int m_number = 0;
};

QByteArrayView firstToken(QByteArrayView text)
{
    qsizetype end = 0;
    while (end < text.size() && !isSpace(text[end]))
        ++end;
    return text.first(end);
}

bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<long long> readWhole(QByteArrayView text, long long high)
{
    if (!allDigits(text) || text.size() > 12)
        return std::nullopt;
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > high)
        return std::nullopt;
    return value;
}

// A plain decimal: optional sign, digits with at most one point, at least one digit.
std::optional<double> readDecimal(QByteArrayView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool point = false;
    int digits = 0;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] >= '0' && text[j] <= '9')
            ++digits;
        else if (text[j] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0 || digits > 40)
        return std::nullopt;
    // from_chars takes no '+'; a leading point is read as "0.".
    std::string plain(text.data() + i, static_cast<std::size_t>(text.size() - i));
    if (plain.front() == '.')
        plain.insert(plain.begin(), '0');
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return text[0] == '-' ? -value : value;
}

QString decodeDescription(QByteArrayView text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(text);
    if (utf8.hasError())
        decoded = QString::fromLatin1(text);
    return decoded;
}

// The sentences say where a file is wrong and how, never what it holds: a file of any other kind
// named as a scale (a saved path, a command line) must not have its lines shown.
class Errors {
public:
    explicit Errors(const QString& fileName) : m_fileName(fileName) { }
    QString at(int line, const QString& what) const
    {
        return QStringLiteral("Fichier « %1 », ligne %2 : %3").arg(m_fileName).arg(line).arg(what);
    }
    QString whole(const QString& what) const { return QStringLiteral("Fichier « %1 » : %2").arg(m_fileName, what); }

private:
    QString m_fileName;
};

// One pitch line: cents when the value holds a point, otherwise a ratio "a/b" or a whole "a".
std::optional<double> readPitch(QByteArrayView token, QString& why)
{
    if (token.contains('.')) {
        const auto cents = readDecimal(token);
        if (!cents) {
            why = QStringLiteral("la hauteur n'est pas un nombre de cents (chiffres avec un point décimal).");
            return std::nullopt;
        }
        if (std::fabs(*cents) > kMaxCents) {
            why = QStringLiteral("la hauteur est hors de toute tessiture (plus de %1 cents).")
                      .arg(kMaxCents, 0, 'f', 0);
            return std::nullopt;
        }
        return *cents;
    }
    if (token.startsWith('-')) {
        why = QStringLiteral("le rapport est négatif.");
        return std::nullopt;
    }
    const qsizetype slash = token.indexOf('/');
    const QByteArrayView top = slash < 0 ? token : token.first(slash);
    const QByteArrayView bottom = slash < 0 ? QByteArrayView("1") : token.sliced(slash + 1);
    const auto numerator = readWhole(top, kMaxRatioTerm);
    const auto denominator = readWhole(bottom, kMaxRatioTerm);
    if (!numerator || !denominator) {
        why = QStringLiteral("la hauteur n'est ni un nombre de cents (avec un point) ni un rapport comme 3/2.");
        return std::nullopt;
    }
    if (*numerator == 0 || *denominator == 0) {
        why = QStringLiteral("le rapport a un terme nul.");
        return std::nullopt;
    }
    return 1200.0 * std::log2(static_cast<double>(*numerator) / static_cast<double>(*denominator));
}

} // namespace

double ScalaScale::degreeCents(long long degree) const
{
    const auto size = static_cast<long long>(cents.size());
    long long periods = degree / size;
    long long step = degree % size;
    if (step < 0) {
        step += size;
        --periods;
    }
    const double within = step == 0 ? 0.0 : cents[static_cast<std::size_t>(step - 1)];
    return static_cast<double>(periods) * cents.back() + within;
}

ScalaRead<ScalaScale> ParseScl(const QByteArray& bytes, const QString& fileName)
{
    const Errors errors(fileName);
    if (bytes.size() > kMaxScalaFileBytes)
        return {std::nullopt, errors.whole(QStringLiteral("trop grand pour une gamme (plus d'un mégaoctet)."))};
    if (bytes.contains('\0'))
        return {std::nullopt, errors.whole(QStringLiteral("ce n'est pas un fichier texte."))};
    Lines lines(bytes);
    const auto description = lines.next(true);
    if (!description)
        return {std::nullopt, errors.whole(QStringLiteral("vide : il manque la ligne de description."))};
    ScalaScale scale;
    scale.description = decodeDescription(description->text);

    const auto countLine = lines.next(false);
    if (!countLine)
        return {std::nullopt, errors.whole(QStringLiteral("il manque le nombre de notes après la description."))};
    const auto count = readWhole(firstToken(countLine->text), kMaxScalaNotes);
    if (!count) {
        return {std::nullopt,
                errors.at(countLine->number,
                          QStringLiteral("le nombre de notes doit être un entier de 1 à %1.").arg(kMaxScalaNotes))};
    }
    if (*count == 0)
        return {std::nullopt, errors.at(countLine->number, QStringLiteral("la gamme n'a aucune note."))};

    int lastLine = countLine->number;
    for (long long i = 0; i < *count; ++i) {
        const auto line = lines.next(false);
        if (!line) {
            return {std::nullopt,
                    errors.whole(
                        QStringLiteral("la gamme annonce %1 notes mais n'en donne que %2.").arg(*count).arg(i))};
        }
        QString why;
        const auto cents = readPitch(firstToken(line->text), why);
        if (!cents)
            return {std::nullopt, errors.at(line->number, why)};
        scale.cents.push_back(*cents);
        lastLine = line->number;
    }
    if (const auto extra = lines.next(false)) {
        return {std::nullopt,
                errors.at(extra->number,
                          QStringLiteral("la gamme annonce %1 notes mais en donne davantage.").arg(*count))};
    }
    if (scale.cents.back() <= 0.0) {
        return {std::nullopt,
                errors.at(lastLine,
                          QStringLiteral("la dernière note (l'octave de la gamme) doit être au-dessus de 1/1."))};
    }
    return {std::move(scale), {}};
}

ScalaRead<KeyboardMapping> ParseKbm(const QByteArray& bytes, const QString& fileName)
{
    const Errors errors(fileName);
    if (bytes.size() > kMaxScalaFileBytes)
        return {std::nullopt, errors.whole(QStringLiteral("trop grand pour une correspondance de clavier."))};
    if (bytes.contains('\0'))
        return {std::nullopt, errors.whole(QStringLiteral("ce n'est pas un fichier texte."))};
    Lines lines(bytes);
    KeyboardMapping mapping;

    struct Field {
        const char* name;
        long long high;
        int* out;
    };
    const Field fields[] = {
        {"la taille du motif", kMaxMappingSize, &mapping.size}, {"la première touche", 127, &mapping.firstKey},
        {"la dernière touche", 127, &mapping.lastKey},          {"la touche du milieu", 127, &mapping.middleKey},
        {"la touche de référence", 127, &mapping.referenceKey},
    };
    for (const Field& field : fields) {
        const auto line = lines.next(false);
        if (!line)
            return {std::nullopt, errors.whole(QStringLiteral("il manque %1.").arg(QString::fromUtf8(field.name)))};
        const auto value = readWhole(firstToken(line->text), field.high);
        if (!value) {
            return {std::nullopt, errors.at(line->number, QStringLiteral("%1 doit être un nombre entier de 0 à %2.")
                                                              .arg(QString::fromUtf8(field.name))
                                                              .arg(field.high))};
        }
        *field.out = static_cast<int>(*value);
    }
    if (mapping.firstKey > mapping.lastKey)
        return {std::nullopt, errors.whole(QStringLiteral("la première touche est au-dessus de la dernière."))};

    const auto frequencyLine = lines.next(false);
    if (!frequencyLine)
        return {std::nullopt, errors.whole(QStringLiteral("il manque la fréquence de la touche de référence."))};
    const auto frequency = readDecimal(firstToken(frequencyLine->text));
    if (!frequency || *frequency < 1.0 || *frequency > 100000.0) {
        return {std::nullopt, errors.at(frequencyLine->number,
                                        QStringLiteral("la fréquence de référence doit être un nombre de hertz de 1 à "
                                                       "100000."))};
    }
    mapping.referenceHz = *frequency;

    const auto octaveLine = lines.next(false);
    if (!octaveLine)
        return {std::nullopt, errors.whole(QStringLiteral("il manque le degré qui sert d'octave."))};
    const auto octave = readWhole(firstToken(octaveLine->text), kMaxScalaNotes * 16LL);
    if (!octave) {
        return {std::nullopt,
                errors.at(octaveLine->number, QStringLiteral("le degré qui sert d'octave doit être un nombre "
                                                             "entier positif."))};
    }
    mapping.octaveDegree = static_cast<int>(*octave);

    while (const auto line = lines.next(false)) {
        if (static_cast<int>(mapping.degrees.size()) == mapping.size) {
            return {std::nullopt,
                    errors.at(line->number, QStringLiteral("le motif a %1 touches mais la correspondance en "
                                                           "donne davantage.")
                                                .arg(mapping.size))};
        }
        const QByteArrayView token = firstToken(line->text);
        if (token == "x" || token == "X") {
            mapping.degrees.push_back(-1);
            continue;
        }
        const auto degree = readWhole(token, kMaxScalaNotes * 16LL);
        if (!degree) {
            return {std::nullopt,
                    errors.at(line->number, QStringLiteral("ce n'est ni un degré de la gamme ni « x »."))};
        }
        mapping.degrees.push_back(static_cast<int>(*degree));
    }
    // A pattern may list fewer keys than its size: the others are left unmapped.
    if (mapping.size > 0)
        mapping.degrees.resize(static_cast<std::size_t>(mapping.size), -1);
    return {std::move(mapping), {}};
}

KeyboardMapping DefaultMapping(double a4Hz)
{
    KeyboardMapping mapping;
    mapping.referenceHz = a4Hz;
    return mapping;
}

namespace {

std::optional<double> keyCents(const ScalaScale& scale, const KeyboardMapping& mapping, int key)
{
    const long long offset = key - mapping.middleKey;
    if (mapping.size == 0)
        return scale.degreeCents(offset);
    long long repeats = offset / mapping.size;
    long long slot = offset % mapping.size;
    if (slot < 0) {
        slot += mapping.size;
        --repeats;
    }
    const int degree = mapping.degrees[static_cast<std::size_t>(slot)];
    if (degree < 0)
        return std::nullopt;
    return scale.degreeCents(degree) + static_cast<double>(repeats) * scale.degreeCents(mapping.octaveDegree);
}

} // namespace

std::optional<double> ScalaKeyHz(const ScalaScale& scale, const KeyboardMapping& mapping, int key)
{
    if (key < mapping.firstKey || key > mapping.lastKey || scale.cents.empty())
        return std::nullopt;
    if (mapping.size > 0 && mapping.degrees.size() != static_cast<std::size_t>(mapping.size))
        return std::nullopt;
    const auto cents = keyCents(scale, mapping, key);
    const auto reference = keyCents(scale, mapping, mapping.referenceKey);
    if (!cents || !reference)
        return std::nullopt;
    const double hz = mapping.referenceHz * std::exp2((*cents - *reference) / 1200.0);
    if (!std::isfinite(hz) || hz <= 0.0)
        return std::nullopt;
    return hz;
}

} // namespace exercise
