#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

namespace vl::platform {

// The files of the user's own work that could not be read and were moved aside during this
// run, kept until the user has been told of them. Any thread.
class SetAsideFiles
{
public:
    struct File
    {
        std::filesystem::path original;
        std::filesystem::path aside;

        bool operator==(const File&) const = default;
    };

    void add(std::filesystem::path original, std::filesystem::path aside);
    // What was added since the last call, in order; each file is handed out once.
    std::vector<File> take();

private:
    std::mutex m_mutex;
    std::vector<File> m_files;
};

} // namespace vl::platform
