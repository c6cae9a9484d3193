/*
 * Pairs a descriptor with the stat taken at opening and compares later states of the file with it.
 * Reading goes through readInto, which checks before and after the copy; map checks once, before
 * handing on the descriptor. A moved-from object holds -1, for which isUnchanged is false, so
 * reading or mapping it gives nothing.
 */
#include "platform/HeldFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vl::platform {

std::optional<HeldFile> HeldFile::open(const std::filesystem::path& path, std::size_t limit)
{
    // O_NONBLOCK keeps a FIFO without a writer from stalling the open, before fstat can turn it
    // away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uintmax_t>(status.st_size) > limit) {
        close(fd);
        return std::nullopt;
    }
    return HeldFile(fd, status);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status)
{}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
    }
    return *this;
}

HeldFile::~HeldFile()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool HeldFile::isUnchanged() const
{
    struct stat now = {};
    return m_fd >= 0 && fstat(m_fd, &now) == 0 && now.st_size == m_status.st_size &&
           now.st_mtim.tv_sec == m_status.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == m_status.st_mtim.tv_nsec;
}

bool HeldFile::readInto(std::size_t offset, std::size_t length, char* out) const
{
    // Subtracting cannot overflow as offset + length could: with size 100 and offset 90, a length
    // of 20 exceeds the remaining 10.
    if (offset > size() || length > size() - offset || !isUnchanged()) {
        return false;
    }
    // pread answers short where the file was cut, where a mapping would fault.
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(m_fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file reached before the span was full.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Written over while it was read: what was read may be part old, part new.
    return isUnchanged();
}

std::optional<std::string> HeldFile::read(std::size_t offset, std::size_t length) const
{
    std::string bytes(length, '\0');
    if (!readInto(offset, length, bytes.data())) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<MappedFile> HeldFile::map() const
{
    if (!isUnchanged()) {
        return std::nullopt;
    }
    return MappedFile::ofDescriptor(m_fd, size());
}

} // namespace vl::platform
