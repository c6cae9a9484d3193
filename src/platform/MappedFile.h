#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vl::platform {

// A whole file mapped read-only, for reading a large file without copying it into fresh
// memory. Its bytes stay valid while the object lives. Only for files that are replaced by a
// rename, as writeFileAtomically does: a file cut short in place while mapped would fault its
// reader, so hold it no longer than one reading (platform::HeldFile reads it again safely).
// Any thread.
class MappedFile
{
public:
    // None when the file is missing, unreadable, not a regular file (a pipe or a device is
    // never waited for) or larger than `limit` bytes.
    static std::optional<MappedFile> open(const std::filesystem::path& path,
                                          std::size_t limit = kDataFileSizeLimit);

    // The first `size` bytes of an open regular file; the descriptor stays the caller's.
    static std::optional<MappedFile> ofDescriptor(int fd, std::size_t size);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    MappedFile(void* data, size_t size) : m_data(data), m_size(size) {}

    void* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace vl::platform
