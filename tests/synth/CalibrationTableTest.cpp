// The build tool that ships the default soundfont's calibration: its two workers share the
// programs, keep what is still valid and remove what is not. Run on a small font, so that it stays
// short when the tool is built for ThreadSanitizer.
#include "SynthTestSupport.h"

#include "tests/support/Sf2Builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runTool(const fs::path& font, const fs::path& folder)
{
    const std::string command = std::string("'") + SONAVIRE_CALIBRATION_TABLE_TOOL + "' '" + font.string() + "' '"
                                + folder.string() + "' --threads 2 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        run.output += buffer.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(CalibrationTableTool, TwoWorkersMeasureEachProgramOnceThenKeepWhatIsStillValid)
{
    synthtest::TempDir dir;
    sf2::SineFont font;
    font.presets.clear();
    const std::array<double, 4> mistunings{3.7, -6.1, 0.0, 2.9};
    for (std::size_t p = 0; p < mistunings.size(); ++p)
        font.presets.push_back({0, static_cast<int>(p), "Sine " + std::to_string(p), {{0, 127, mistunings[p]}}});
    const fs::path fontFile = dir.path() / "small.sf2";
    ASSERT_TRUE(sf2::writeSineSoundFont(fontFile, font));
    const fs::path table = dir.path() / "table";

    const ToolRun first = runTool(fontFile, table);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("4 programs"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("4 measured now"), std::string::npos) << first.output;
    const std::set<std::string> files = filesIn(table);
    EXPECT_EQ(files.size(), mistunings.size());

    // A file that belongs to no program of this font goes; the valid ones stay as they are.
    std::ofstream(table / "stale.cal") << "junk";
    const ToolRun second = runTool(fontFile, table);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("0 measured now, 1 stale files removed"), std::string::npos) << second.output;
    EXPECT_EQ(filesIn(table), files);
}

} // namespace
