// The practice's one pass over the record file: what it keeps and what it skips.
#include "PracticeFixture.h"
#include "exercise/HistoryFile.h"
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

TEST(PracticeRecordFile, HandEditedRecordKeepsTheGoodRows)
{
    // The file mixes line ends, a blank line, damaged rows and an unknown interval. Of these,
    // three lines count as unreadable: the one cut short, "not,a,row" and the one with words for a
    // frequency. The blank line is not counted.
    QByteArray bytes = QByteArray(kHistoryHeader) + "\n";
    const std::vector<AnswerRow> good
        = {makeRow(at(0, 0), {7, 3}), makeRow(at(0, 1), {7, -2}), makeRow(at(0, 2), {4, 9})};
    bytes += HistoryLine(good[0]) + "\r\n";
    bytes += "2026-11-02T18:00:30+01:00,8,quinte juste,261.6256,392.0\n"; // cut short
    bytes += HistoryLine(good[1]) + "\n";
    bytes += "not,a,row\n\n";
    QByteArray badNumber = HistoryLine(good[2]);
    // Works because makeRow gives the medium register this reference frequency; with another one
    // nothing would be replaced and the row would stay good.
    badNumber.replace("261.6256", "deux cents");
    bytes += badNumber + "\n";
    AnswerRow nine = good[2];
    nine.interval = QStringLiteral("neuvième");
    bytes += HistoryLine(nine) + "\n"; // well formed, but no interval practised here
    bytes += HistoryLine(good[2]); // no final line end

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The digest's day is the one after the answers, so they count as one day practised and none
    // today.
    PracticeDigest digest(at(1));
    const HistoryRead read = HistoryFile::read(
        path, 0, nullptr, [&digest](const AnswerRow& row) { digest.add(row); }, at(1));
    // Called once the rows are all in, before the record and daily figures are read.
    digest.settle();
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_EQ(read.unreadable, 3);
    // Four with the ninth, which is readable and counted here, though the practice record below
    // leaves it out.
    EXPECT_EQ(read.summary.answers, 4);
    const PracticeRecord& record = digest.record;
    ASSERT_EQ(record.items().size(), 2u);
    EXPECT_EQ(record.find(item(7))->answers, 2);
    EXPECT_EQ(record.find(item(4))->answers, 1);
    EXPECT_EQ(digest.daily.figures({}).answersToday, 0);
    EXPECT_EQ(digest.daily.figures({}).daysPractised, 1);

    // A file that does not exist reads as an empty history, not as an error.
    const HistoryRead none = HistoryFile::read(dir.filePath(QStringLiteral("none.csv")));
    EXPECT_EQ(none.summary.answers, 0);
    EXPECT_TRUE(none.error.isEmpty());
}
