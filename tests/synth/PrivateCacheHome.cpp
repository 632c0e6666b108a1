// Every test of the synthesizer suite keeps calibrations in a cache folder of its own, never the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateCacheHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonavire-cache-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
        setenv("XDG_CACHE_HOME", m_path.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }

private:
    std::string m_path;
};

// Registered before main() runs, so that it is set up before any test.
[[maybe_unused]] ::testing::Environment* const g_cacheHome = ::testing::AddGlobalTestEnvironment(new PrivateCacheHome);

} // namespace
