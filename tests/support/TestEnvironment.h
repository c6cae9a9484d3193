#pragma once

#include <filesystem>
#include <string>

namespace vl::test {

// Points the XDG folders at a fresh temporary directory for this process and fixes the
// locale-independent settings; the UI tests' main initialises GTK after it.
void prepareProcessEnvironment();

// A temporary directory removed when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Gives each test its own XDG cache, data and config homes under a temporary
// directory and restores nothing: every test sets them afresh.
class ScopedXdgHome
{
public:
    ScopedXdgHome();
    const std::filesystem::path& root() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

} // namespace vl::test
