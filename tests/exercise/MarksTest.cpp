// Marks, averages and the score texts.
#include "Harness.h"

#include <gtest/gtest.h>

using namespace exercise;
using namespace exercise::testing;

namespace {

// The cut counts the decimal separator as a character: 9.3125 becomes "9,3125" and then "9,312",
// and 17.5625 keeps two decimals as "17,56". Shorter texts are not padded, so 20 stays "20".
TEST(ScoreText, GeneralFormatCutToFiveCharacters)
{
    struct Case {
        double value;
        const char* comma;
        const char* point;
    };
    const Case cases[] = {
        {20, "20", "20"},
        {0, "0", "0"},
        {19.75, "19,75", "19.75"},
        {16.75, "16,75", "16.75"},
        {9.5, "9,5", "9.5"},
        {9.3125, "9,312", "9.312"},
        {0.25, "0,25", "0.25"},
        {52.0 / 3.0, "17,33", "17.33"},
        {50.0 / 3.0, "16,66", "16.66"},  // the cut truncates: never 16,67
        {19.999999999999996, "20", "20"},  // 15 significant digits round it to 20
        {17.5625, "17,56", "17.56"},
        {0.0001, "0,000", "0.000"},
        // Below 0.0001 the text stays plain decimal, never an exponent like "5E-5".
        {0.00005, "0,000", "0.000"},
        {1e-12, "0,000", "0.000"},
        {4.9e-324, "0,000", "0.000"},
    };
    const QLocale french(QLocale::French, QLocale::France);
    const QLocale c = QLocale::c();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        // The same value is formatted under both locales. The digits must agree and just the
        // separator may differ.
        EXPECT_EQ(ScoreText(row.value, french).toStdString(), row.comma);
        EXPECT_EQ(ScoreText(row.value, c).toStdString(), row.point);
    }
}

// Drives the scoring directly through the state, without sounding or answering a question.
// FormCreate runs first and its entries are cleared.
struct Marks : ::testing::Test {
    Harness h;

    void SetUp() override
    {
        h.exercise.FormCreate();
        h.journal.clear();
    }

    // What a validation does to the score: LastCents, then note and affiche.
    void mark(std::int32_t cents)
    {
        // note reads LastCents, so it has to be set first. affiche comes after note because it
        // displays the Mark and Average that note has just stored.
        h.state.LastCents = cents;
        h.exercise.note();
        h.exercise.affiche();
    }

    // A question counted and marked with the given deviation.
    void question(std::int32_t cents)
    {
        // The count goes up before marking because note divides the sum by QuestionCount. Counting
        // afterwards would divide the third sum by 2.
        ++h.state.QuestionCount;
        mark(cents);
    }
};

// The mark is 20 minus a quarter of the cents: 7 gives 20 - 1.75 = 18.25 and 79 gives 0.25. At 80
// it reaches 0 and larger deviations stay there.
TEST_F(Marks, QuarterPointPerCentNeverBelowZero)
{
    struct Case {
        std::int32_t cents;
        double mark;
        const char* label;
    };
    const Case cases[] = {
        {0, 20, "Note: 20"},
        {1, 19.75, "Note: 19,75"},
        {4, 19, "Note: 19"},
        {7, 18.25, "Note: 18,25"},
        {79, 0.25, "Note: 0,25"},
        {80, 0, "Note: 0"},
        {81, 0, "Note: 0"},
        {500, 0, "Note: 0"},
        {2235, 0, "Note: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        // With one question counted and an empty sum, the average equals the mark, so each row
        // stands alone even though the harness is shared.
        h.state.QuestionCount = 1;
        h.state.MarkSum = 0;
        h.state.LastCents = c.cents;
        h.exercise.note();
        EXPECT_EQ(h.state.Mark, c.mark);
        EXPECT_EQ(h.state.Average, c.mark);
        EXPECT_EQ(h.view.texts[Text::Label7].toStdString(), c.label);
    }
}

TEST_F(Marks, NoteWritesItsOwnTextsAndAfficheRewritesThem)
{
    question(0);
    question(1);
    // Keeps the entries of the third question alone. The sum still includes the first two: 20 +
    // 19.75 + 12.25 = 52, and 52 / 3 shows as 17,33.
    h.journal.clear();
    question(31);  // 12.25

    EXPECT_DOUBLE_EQ(h.state.MarkSum, 52.0);
    EXPECT_EQ(h.state.Average, 52.0 / 3.0);
    // The two methods space the average differently: note writes a blank after the colon and
    // affiche does not. The text left on screen is therefore the one from affiche.
    EXPECT_EQ(h.journal.entries, (Lines{
                                     text("Label7", "Note: 12,25"),
                                     text("Label8", "Moyenne  : 17,33"),
                                     text("Label3", "Questions: 3"),
                                     text("Label7", "Note: 12,25"),
                                     text("Label8", "Moyenne  :17,33"),
                                 }));
}

TEST_F(Marks, AverageIsTruncatedNotRounded)
{
    // The marks are 20, 15 and 15, so the average is 50 / 3 = 16.666..., which rounding would show
    // as 16,67.
    question(0);
    question(20);
    question(20);
    EXPECT_EQ(h.view.texts[Text::Label8], "Moyenne  :16,66");
}

TEST_F(Marks, PointLocaleShowsAPoint)
{
    Harness point;
    // The exercise is already built at this point, so the test depends on it reading the locale
    // from the harness's own env.
    point.env.locale = QLocale::c();
    point.exercise.FormCreate();
    // Spells out what question() does, because that helper works on the fixture's harness and not
    // on this one.
    for (const std::int32_t cents : {0, 1, 31}) {
        ++point.state.QuestionCount;
        point.state.LastCents = cents;
        point.exercise.note();
        point.exercise.affiche();
    }
    EXPECT_EQ(point.view.texts[Text::Label7], "Note: 12.25");
    EXPECT_EQ(point.view.texts[Text::Label8], "Moyenne  :17.33");
}

// The mark and the average are hidden by separate conditions. The mark needs a closed question and
// a count above 0, while the average disappears when it holds 21, a value above the top mark of 20
// that means nothing has been averaged yet. An open question can therefore still show 17,5.
TEST_F(Marks, AfficheHidesTheMarkWhileAQuestionIsOpenOrNoneIsCounted)
{
    struct Case {
        const char* what;
        bool open;
        std::int32_t count;
        double average;
        Lines texts;
    };
    const Case cases[] = {
        {"after a validation", false, 2, 17.5, {"Questions: 2", "Note: 18,25", "Moyenne  :17,5"}},
        {"question open", true, 3, 17.5, {"Questions: 3", "Note:    ", "Moyenne  :17,5"}},
        {"counted, none marked", true, 1, 21, {"Questions: 1", "Note:    ", "Moyenne   :"}},
        {"after a reset", false, 0, 21, {"Questions: 0", "Note:    ", "Moyenne   :"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.journal.clear();
        h.state.QuestionOpen = c.open;
        h.state.QuestionCount = c.count;
        h.state.Mark = 18.25;
        h.state.Average = c.average;
        // Displaying must not change the score: hiding the mark affects the text, and the stored
        // values are compared with this copy.
        const ExerciseState before = h.state;
        h.exercise.affiche();
        EXPECT_EQ(h.journal.entries,
                  (Lines{text("Label3", c.texts[0].c_str()), text("Label7", c.texts[1].c_str()),
                         text("Label8", c.texts[2].c_str())}));
        EXPECT_EQ(h.state.Mark, before.Mark);
        EXPECT_EQ(h.state.Average, before.Average);
    }
}

TEST_F(Marks, AMarkWithNoQuestionCountedStaysOutOfTheAverage)
{
    // The score was reset while a question was open: QuestionCount is 0 when it is validated.
    h.state.MarkSum = 0;
    // The 4 cents give a mark of 19, which note shows and affiche then hides because the count is
    // 0. The sum stays untouched, as does the average of 21.
    mark(4);

    EXPECT_EQ(h.state.Mark, 19.0);
    EXPECT_EQ(h.state.MarkSum, 0.0);
    EXPECT_EQ(h.state.Average, 21.0);
    EXPECT_EQ(h.journal.entries, (Lines{
                                     text("Label7", "Note: 19"),
                                     text("Label8", "Moyenne   :"),
                                     text("Label3", "Questions: 0"),
                                     text("Label7", "Note:    "),
                                     text("Label8", "Moyenne   :"),
                                 }));

    // The next counted question makes the first average: its mark alone.
    question(8);
    // Had the uncounted 19 been added, the sum would now be 19 + 18 = 37 over one question, an
    // average far above 20.
    EXPECT_EQ(h.state.MarkSum, 18.0);
    EXPECT_EQ(h.state.Average, 18.0);
    EXPECT_EQ(h.view.texts[Text::Label8], "Moyenne  :18");
}

} // namespace
