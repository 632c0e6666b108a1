// The MIDI output replaced while the program runs: the old one silenced and closed, the new one
// opened with the chosen instrument, the question where it was.
#include "Harness.h"

#include "sound/choice/OutputSwitch.h"

#include <gtest/gtest.h>

using namespace exercise;
using namespace exercise::testing;

namespace {

struct OutputChange : ::testing::Test {
    OutputChange()
    {
        // The switch destroys the output it replaces: what each one received is kept outside it.
        auto first = std::make_unique<JournalDevice>(oldSent);
        old = first.get();
        sound::OutputChoice choice;
        choice.device = std::move(first);
        output = std::make_unique<sound::OutputSwitch>(std::move(choice), sound::OutputOptions{},
                                                       [this](const sound::OutputOptions& options) {
                                                           asked.push_back(options.midiOutput);
                                                           sound::OutputChoice next;
                                                           next.device = std::move(nextDevice);
                                                           return next;
                                                       });
        midi = std::make_unique<TMidi>(
            *output, [](int) {}, [this](const std::string&) { ++boxes; });
        exercise = std::make_unique<Exercise>(state, view, *midi, env);
        auto second = std::make_unique<JournalDevice>(freshSent);
        fresh = second.get();
        nextDevice = std::move(second);
        oldSent.clear();
    }

    Journal journal;
    Journal oldSent;
    Journal freshSent;
    RecordingView view{journal};
    Env env;
    ExerciseState state;
    JournalDevice* old = nullptr; ///< gone once replaced
    JournalDevice* fresh = nullptr;
    std::unique_ptr<sound::MidiDevice> nextDevice;
    std::vector<std::string> asked;
    std::unique_ptr<sound::OutputSwitch> output;
    std::unique_ptr<TMidi> midi;
    std::unique_ptr<Exercise> exercise;
    int boxes = 0;
};

TEST_F(OutputChange, OldOutputIsSilencedAndClosedTheNewOneGetsTheInstrument)
{
    state.Program = 41;
    state.QuestionOpen = true;
    const ExerciseState before = state;
    sound::OutputOptions options;
    options.midiOutput = "synth";
    EXPECT_TRUE(exercise->changeOutput([&] { output->switchTo(options); }));

    Lines silenced;
    for (int channel = 1; channel <= 16; ++channel)
        silenced.push_back(allOff(channel));
    EXPECT_EQ(oldSent.entries, silenced);
    EXPECT_EQ(asked, std::vector<std::string>{"synth"});
    EXPECT_TRUE(fresh->opened);
    Lines expected = silenced;
    expected.push_back("word " + std::to_string(0xC0 | (40 << 8)));
    expected.push_back("word " + std::to_string(0xC1 | (40 << 8)));
    EXPECT_EQ(freshSent.entries, expected);
    EXPECT_EQ(output->options().midiOutput, "synth");
    EXPECT_EQ(state.QuestionOpen, before.QuestionOpen) << "the question goes on";
    EXPECT_EQ(boxes, 0);
}

TEST_F(OutputChange, AnOutputThatCannotPlayIsSaidWithoutTheStartBox)
{
    fresh->outputs = 0;
    EXPECT_FALSE(exercise->changeOutput([&] { output->switchTo({}); }));
    EXPECT_EQ(boxes, 0) << "the settings window says what went wrong, not the start's box";
    EXPECT_TRUE(freshSent.entries.empty()) << "nothing is sent to an output that does not exist";
    EXPECT_EQ(midi->OpenResult, -1);
}

} // namespace
