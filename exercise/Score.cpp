// The score's parts and key, the French names of notes, and the reading of a score file whatever its kind.
#include "exercise/Score.h"

#include "exercise/RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exercise {

// An empty part gives 127 here and 0 from highestKey, so the lowest key lies above the highest. A
// caller that computes a range from the two must test for notes first.
int ScorePart::lowestKey() const
{
    int lowest = 127;
    for (const ScoreNote& n : notes)
        lowest = std::min(lowest, n.key);
    return lowest;
}

int ScorePart::highestKey() const
{
    int highest = 0;
    for (const ScoreNote& n : notes)
        highest = std::max(highest, n.key);
    return highest;
}

// Works on a sorted copy, so the part's own notes stay as they are. With key 60 at beat 0 for 4
// beats, key 64 at 0 for 1 and key 62 at 2, the result is 64 from 0 to 1, then 62. The dropped 60
// does not fill the rest left between beats 1 and 2.
std::vector<ScoreNote> ScorePart::line() const
{
    std::vector<ScoreNote> sorted = notes;
    // Higher keys come first among equal starts, which is what lets the loop below keep the first
    // note of each start and skip the others.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ScoreNote& a, const ScoreNote& b) {
        return a.startBeats != b.startBeats ? a.startBeats < b.startBeats : a.key > b.key;
    });
    std::vector<ScoreNote> kept;
    for (const ScoreNote& n : sorted) {
        if (!kept.empty() && kept.back().startBeats == n.startBeats)
            continue;
        // Starts in kept strictly increase, because equal ones were skipped just above, so a cut
        // note always keeps a length above zero.
        if (!kept.empty() && kept.back().endBeats() > n.startBeats)
            kept.back().lengthBeats = n.startBeats - kept.back().startBeats;
        kept.push_back(n);
    }
    return kept;
}

int KeySignature::tonicPitchClass() const
{
    // Each fifth adds 7 semitones. The second modulo brings negative counts back into 0..11: one
    // flat gives -7, then 5, which is fa.
    const int major = ((fifths * 7) % 12 + 12) % 12;
    // The relative minor's tonic lies 9 semitones above the major one: three flats give 3 in major
    // and (3 + 9) % 12 = 0, do, in minor.
    return minor ? (major + 9) % 12 : major;
}

KeySignature Score::keyOrInferred() const
{
    if (key)
        return *key;
    std::array<double, 12> weight{};
    for (const ScorePart& part : parts)
        for (const ScoreNote& n : part.notes)
            weight[static_cast<std::size_t>(n.key % 12)] += n.lengthBeats;
    // The last note of the lowest part ends most phrases on the tonic.
    int lastBass = -1;
    double lastEnd = -1;
    int lowestKey = 128;
    for (const ScorePart& part : parts) {
        for (const ScoreNote& n : part.notes) {
            // Searches the notes of all parts for the one that ends last. Ends within 1e-9 of a
            // beat count as equal, since they are sums of doubles, and then the lower key wins.
            if (n.endBeats() > lastEnd + 1e-9 || (n.endBeats() > lastEnd - 1e-9 && n.key < lowestKey)) {
                lastEnd = n.endBeats();
                lowestKey = n.key;
                lastBass = n.key % 12;
            }
        }
    }
    constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
    // The seventh degree is the raised one, so la minor counts sol♯ and not sol. This separates it
    // from do major, which has the same signature.
    constexpr std::array<int, 7> kHarmonicMinor = {0, 2, 3, 5, 7, 8, 11};
    KeySignature best;
    double bestScore = -1;
    for (int fifths = -6; fifths <= 6; ++fifths) {
        for (const bool minor : {false, true}) {
            const KeySignature k{fifths, minor};
            const int tonic = k.tonicPitchClass();
            double score = 0;
            for (const int step : minor ? kHarmonicMinor : kMajor)
                score += weight[static_cast<std::size_t>((tonic + step) % 12)];
            // Ties between a key and its relative or its neighbours: the final bass note, then
            // the tonic's own weight, then major before minor.
            if (tonic == lastBass)
                score += 1e-3 * (1.0 + weight[static_cast<std::size_t>(tonic)]);
            // Each tie-break is far smaller than the one before. A single la of 4 beats gives 4 to
            // every key that contains it; la major and la minor rise to 4.005004, and the last
            // 1e-9 decides for major.
            score += 1e-6 * weight[static_cast<std::size_t>(tonic)] - (minor ? 1e-9 : 0.0);
            // The strict comparison keeps the first of equal scores. Six flats and six sharps
            // share the same pitch classes, so the flat spelling, tried first, wins.
            if (score > bestScore) {
                bestScore = score;
                best = k;
            }
        }
    }
    return best;
}

QString PitchClassName(int pitchClass, bool flats)
{
    static const char* const kSharps[]
        = {"do", "do♯", "ré", "ré♯", "mi", "fa", "fa♯", "sol", "sol♯", "la", "la♯", "si"};
    static const char* const kFlats[] = {"do", "ré♭", "ré", "mi♭", "mi", "fa", "sol♭", "sol", "la♭", "la", "si♭", "si"};
    const int pc = ((pitchClass % 12) + 12) % 12;
    return QString::fromUtf8(flats ? kFlats[pc] : kSharps[pc]);
}

QString KeyName(int key, bool flats)
{
    // French musicians number octaves from do -1 (key 0): the A at 440 Hz is la 3.
    const int octave = key / 12 - 2;
    return PitchClassName(key % 12, flats) + QLatin1Char(' ') + QString::number(octave);
}

ScoreRead ParseScore(const QByteArray& bytes, const QString& fileName)
{
    if (bytes.startsWith("MThd"))
        return ParseMidiScore(bytes, fileName);
    if (bytes.startsWith("PK\x03\x04"))
        return ParseMxl(bytes, fileName);
    // Only this short copy is trimmed and stripped of its UTF-8 byte order mark; the parser
    // receives the bytes untouched.
    QByteArray start = bytes.first(std::min<qsizetype>(bytes.size(), 64)).trimmed();
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3).trimmed();
    if (start.startsWith('<'))
        return ParseMusicXml(bytes, fileName);
    // The name is consulted only once the content has matched nothing, and only to choose a more
    // precise error.
    if (fileName.endsWith(QLatin1String(".mxl"), Qt::CaseInsensitive))
        return {std::nullopt, QStringLiteral("« %1 » : ce n'est pas un conteneur MusicXML compressé (un fichier .mxl "
                                             "est une archive zip, celui-ci n'en est pas une).")
                                  .arg(fileName)};
    return {std::nullopt, QStringLiteral("« %1 » n'est ni un fichier MIDI (.mid), ni une partition MusicXML "
                                         "(.musicxml, .xml, .mxl).")
                              .arg(fileName)};
}

ScoreRead ReadScoreFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Opened without waiting, and only a regular file read: a FIFO or a device in its place
    // would hang the window or never end.
    const int fd = ::open(LocalPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, QStringLiteral("« %1 » ne s'ouvre pas : %2.").arg(name, SystemCause(errno))};
    struct stat info { };
    // Checks the open descriptor rather than the path, so the file examined is the one read below
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("« %1 » n'est pas un fichier ordinaire.").arg(name)};
    }
    if (info.st_size > kLargestScoreBytes) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("« %1 » est trop grand pour une partition (plus de %2 Mo).")
                                  .arg(name)
                                  .arg(kLargestScoreBytes / (1024 * 1024))};
    }
    QFile file;
    // Once open succeeds the QFile closes the descriptor itself; until then each early return must
    // close it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, QStringLiteral("« %1 » ne se lit pas.").arg(name)};
    }
    // Asks for one byte beyond the limit because the file may have grown since fstat: receiving
    // that byte proves it is too large.
    const QByteArray bytes = file.read(kLargestScoreBytes + 1);
    if (bytes.size() > kLargestScoreBytes)
        return {std::nullopt, QStringLiteral("« %1 » est trop grand pour une partition.").arg(name)};
    if (bytes.isEmpty())
        return {std::nullopt, QStringLiteral("« %1 » est vide.").arg(name)};
    return ParseScore(bytes, name);
}

} // namespace exercise
