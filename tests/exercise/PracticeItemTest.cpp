// Rows read as items, and the items' names.
#include "PracticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace exercise;
using namespace exercise::practice_testing;

// Checks how a stored answer row becomes a practice item through ItemOf, and how ItemLabel words
// an item in French. The first test runs a table of rows, each paired with the item expected or
// with nullopt, then probes RegisterOf near its limits and two labels. The second keeps one fifth
// and varies only its A and temperament. Each case starts from the fixture's makeRow or item and
// overrides a few fields, so no case depends on another.
TEST(PracticeItems, RowsReadAsItems)
{
    const struct {
        const char* what;
        AnswerRow row;
        std::optional<PracticeItem> item;
    } cases[] = {
        {"fifth, middle register", makeRow(at(0), {7, 2}), item(7)},
        {"low register", makeRow(at(0), {4, 2, Register::Grave, true}), item(4, Register::Grave, true)},
        {"high register", makeRow(at(0), {0, 2, Register::Aigu}), item(0, Register::Aigu)},
        {"the A search is no interval",
         [] {
             AnswerRow r = makeRow(at(0), {0, 2});
             r.kind = 15;
             r.interval = QString::fromUtf8(kA440Name);
             r.referenceHz = 0;
             return r;
         }(),
         std::nullopt},
        {"a name that is no interval",
         [] {
             AnswerRow r = makeRow(at(0), {7, 2});
             // Only the name differs from the first case, which does read as item(7), so the name
             // alone must make the row unusable.
             r.interval = QStringLiteral("neuvième");
             return r;
         }(),
         std::nullopt},
        {"a random question is its drawn interval",
         [] {
             AnswerRow r = makeRow(at(0), {9, 2});
             r.kind = 14;
             return r;
         }(),
         item(9)},
        {"a note sung from a score is a sung interval above its root",
         [] {
             AnswerRow r = makeRow(at(0), {4, 2});
             // The exercise field is what must turn into singing; harmonic and temperament must
             // come through unchanged.
             r.exercise = AnswerExercise::Partition;
             r.harmonic = true;
             r.temperament = QStringLiteral("juste");
             return r;
         }(),
         [] {
             PracticeItem i = item(4);
             i.singing = true;
             i.harmonic = true;
             i.temperament = QStringLiteral("juste");
             return i;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemOf(c.row), c.item);
    }
    // Whole-number references a few Hz under their A stay with it.
    EXPECT_EQ(RegisterOf(216), Register::Medium);
    // The lower limit lies between 212 and 216 Hz, the upper one between 419 and 430 Hz.
    EXPECT_EQ(RegisterOf(212), Register::Grave);
    EXPECT_EQ(RegisterOf(419), Register::Medium);
    EXPECT_EQ(RegisterOf(430), Register::Aigu);
    EXPECT_EQ(ItemLabel(item(7)), QStringLiteral("quinte juste, médium, notes successives"));
    PracticeItem harmonic = item(4, Register::Grave, true);
    harmonic.harmonic = true;
    EXPECT_EQ(ItemLabel(harmonic), QStringLiteral("tierce Majeure, grave, notes simultanées, intervalle harmonique"));
}

TEST(PracticeItems, TuningsAreNamedAsTheRestOfTheProgramNamesThem)
{
    // Equal temperament at 440 Hz adds nothing to the label. As soon as either value differs, both
    // are written: 442 with "egal" still names the temperament, and 440 with a Scala file still
    // names the A.
    const struct {
        double a4Hz;
        const char* temperament;
        const char* label;
    } cases[] = {
        {440, "egal", "quinte juste, médium, notes successives"},
        {442, "egal", "quinte juste, médium, notes successives, LA 442 Hz, Tempérament égal"},
        {440, "scala:ptolemee.scl", "quinte juste, médium, notes successives, LA 440 Hz, Scala : ptolemee.scl"},
        {415, "werckmeister3", "quinte juste, médium, notes successives, LA 415 Hz, Werckmeister III"},
    };
    for (const auto& c : cases) {
        PracticeItem i = item(7);
        i.a4Hz = c.a4Hz;
        i.temperament = QString::fromUtf8(c.temperament);
        EXPECT_EQ(ItemLabel(i).toStdString(), c.label);
        // The stored prefix must not reach the user; the check is case-sensitive, so the expected
        // "Scala : " passes.
        EXPECT_FALSE(ItemLabel(i).contains(QStringLiteral("scala:")));
    }
}
