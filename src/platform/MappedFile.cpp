#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vl::platform {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uintmax_t>(info.st_size) > limit) {
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size == 0) {
        close(fd);
        return MappedFile(nullptr, 0);
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED) {
        return std::nullopt;
    }
    // Read once from start to end.
    madvise(data, size, MADV_SEQUENTIAL);
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        if (m_data) {
            munmap(m_data, m_size);
        }
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MappedFile::releaseResidentPages() const
{
    if (m_data) {
        madvise(m_data, m_size, MADV_DONTNEED);
        madvise(m_data, m_size, MADV_RANDOM);
    }
}

MappedFile::~MappedFile()
{
    if (m_data) {
        munmap(m_data, m_size);
    }
}

} // namespace vl::platform
