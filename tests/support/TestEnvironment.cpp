#include "support/TestEnvironment.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace vl::test {

namespace {

void pointXdgAt(const std::filesystem::path& root)
{
    for (const char* name : {"cache", "data", "config"}) {
        std::filesystem::create_directories(root / name);
    }
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // The keyring daemon already runs with its own data home, so moving ours is safe.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

// Tests date their entries minutes or hours before now and expect them under "Today". Near
// midnight that fails, so each test process runs in a fixed-offset zone whose local time is
// midday now; tests that need a particular zone still set their own.
void pinLocalTimeNearMidday()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int hoursEast = 12 - utc.tm_hour; // -11 ... 12
    // POSIX zone offsets count hours west of UTC.
    const std::string zone = "VLT" + std::to_string(-hoursEast);
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

} // namespace

void prepareProcessEnvironment()
{
    pinLocalTimeNearMidday();
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    static TempDir processRoot;
    pointXdgAt(processRoot.path());
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vesket-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedXdgHome::ScopedXdgHome()
{
    pointXdgAt(m_dir.path());
}

} // namespace vl::test
