// Whole-file replacement: the new content or the old, never a part, and no temporary left behind.
#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entries(const fs::path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

bool write(const fs::path& path, const std::string& text)
{
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    return files::writeFileAtomically(path, bytes);
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sonavire-atomic-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnOldOneWhole)
{
    const fs::path file = m_dir / "table.bin";
    ASSERT_TRUE(write(file, "first, longer content"));
    EXPECT_EQ(readText(file), "first, longer content");
    ASSERT_TRUE(write(file, "second"));
    EXPECT_EQ(readText(file), "second");
    ASSERT_TRUE(write(file, ""));
    EXPECT_EQ(readText(file), "");
    EXPECT_EQ(entries(m_dir), 1u) << "a temporary file was left behind";
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldContentAndLeavesNothing)
{
    const fs::path file = m_dir / "table.bin";
    ASSERT_TRUE(write(file, "kept"));
    EXPECT_FALSE(write(m_dir / "missing" / "table.bin", "lost"));
    // A folder in the way of the rename: the temporary file is written, then removed.
    fs::create_directory(m_dir / "busy");
    std::ofstream(m_dir / "busy" / "inside") << "x";
    EXPECT_FALSE(write(m_dir / "busy", "lost"));
    EXPECT_FALSE(write(fs::path(), "lost"));
    EXPECT_EQ(readText(file), "kept");
    EXPECT_EQ(entries(m_dir), 2u);
}

// Replacing a file keeps what the user set on it: its permissions, and a symbolic link to it
// (the file is replaced where the link leads, the link stays).
TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissionsAndItsLink)
{
    const fs::path file = m_dir / "real.txt";
    ASSERT_TRUE(write(file, "old"));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.txt", m_dir / "link.txt");

    ASSERT_TRUE(write(m_dir / "link.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.txt"));
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(m_dir), 2u);
}

} // namespace
