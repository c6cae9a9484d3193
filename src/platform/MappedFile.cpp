/*
 * Maps a file's bytes read-only and unmaps them when their one owner goes. A null m_data means
 * there is nothing to unmap: an empty file or a moved-from object.
 */
#include "platform/MappedFile.h"

#include "platform/HeldFile.h"

#include <sys/mman.h>
#include <utility>

namespace vl::platform {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t limit)
{
    const std::optional<HeldFile> file = HeldFile::open(path, limit);
    return file ? file->map() : std::nullopt;
}

std::optional<MappedFile> MappedFile::ofDescriptor(int fd, std::size_t size)
{
    // mmap refuses a length of zero, so an empty file becomes an empty view instead of a failure.
    if (size == 0) {
        return MappedFile(nullptr, 0);
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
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
        // The old mapping goes before its address is overwritten, or it would stay mapped.
        if (m_data) {
            munmap(m_data, m_size);
        }
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    if (m_data) {
        munmap(m_data, m_size);
    }
}

} // namespace vl::platform
