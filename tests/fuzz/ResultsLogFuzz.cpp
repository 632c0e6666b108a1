// Fuzz target: whatever bytes the results log holds, a save keeps every line of it and appends
// exactly one line; the line splitting loses nothing but the line ends.
//
// The input is the log's content before the save. Checked: SplitLines gives lines free of CR and
// LF whose join equals the input with its line ends normalised; Sauveresul succeeds and leaves
// exactly those lines, each followed by CR LF, then the new summary line (a header first only
// when there was no file).
#include "FuzzEnv.h"

#include "exercise/Exercise.h"
#include "exercise/ResultsLog.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "tests/support/SilentView.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "results log fuzz: %s\n", what);
    std::abort();
}

struct Fixture {
    Fixture()
    {
        state.QuestionCount = 4;
        state.Average = 17.5625;
        expectedLine = exercise::ToWindows1252(
            exercise::ResultsLine(env.localNow(), env.locale, state.QuestionCount, state.Average));
        QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("Marvendo")));
    }

    QTemporaryDir dir;
    std::uint32_t clockMs = 0;
    exercise::Env env = fuzzsupport::fuzzEnv(dir.path(), clockMs);
    sound::RecordingDevice device;
    TMidi midi{device, [](int) {}, nullptr};
    testsupport::SilentView view;
    exercise::ExerciseState state;
    exercise::Exercise exercise{state, view, midi, env};
    QByteArray expectedLine;
};

// CR LF, then a lone CR, become LF; one final line end closes the last line instead of opening another.
QByteArray normalised(QByteArray bytes)
{
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

void checkSplit(const QByteArray& content, const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        if (line.contains('\r') || line.contains('\n'))
            fault("a split line still holds a line end");
    }
    if (lines.isEmpty() != content.isEmpty())
        fault("an empty text has no line, any other text at least one");
    if (lines.join('\n') != normalised(content))
        fault("the split lines do not put the text back together");
}

void checkSave(Fixture& f, const QByteArray& content, const QList<QByteArray>& lines)
{
    QFile log(f.env.resultsLogPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate) || log.write(content) != content.size())
        fault("cannot write the log before the save");
    log.close();

    if (!f.exercise.Sauveresul() || !f.view.errors.isEmpty())
        fault("the save failed");

    QByteArray expected;
    for (const QByteArray& line : lines)
        expected += line + "\r\n";
    expected += f.expectedLine + "\r\n";
    if (!log.open(QIODevice::ReadOnly))
        fault("cannot read the log after the save");
    const QByteArray after = log.readAll();
    log.close();
    if (after != expected)
        fault("the old lines were not kept, or not exactly one line was appended");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    if (!fixture.dir.isValid())
        fault("no temporary folder");
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> lines = exercise::SplitLines(content);
    checkSplit(content, lines);
    checkSave(fixture, content, lines);
    return 0;
}
