/*
 * Makes SHA-1 digests, UUIDs and random bytes. Random requests try getrandom first and fall back
 * to /dev/urandom; if both fail the process aborts, so a returned buffer is always completely
 * filled. The hexadecimal form encodes such a buffer at two characters a byte.
 */
#include "platform/Crypto.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vl::platform {

namespace {

std::string toHex(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // High four bits first, so 0xaf becomes "af" and 0x05 keeps its leading zero as "05".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

bool fillFromGetrandom(uint8_t* out, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        // May deliver fewer bytes than asked, so the loop goes on from what is filled; with flags
        // 0 it waits until the kernel's pool is initialised.
        ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

bool fillFromDevice(uint8_t* out, size_t count)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t filled = 0;
    while (filled < count) {
        ssize_t got = read(fd, out + filled, count - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file counts as failure too, since retrying a read that returns 0 could loop
        // forever.
        if (got <= 0) {
            close(fd);
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

} // namespace

std::string sha1Hex(const std::string& bytes)
{
    // Freed on return, after the digest text it owns has been copied into the result.
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    // GLib already writes lower-case hexadecimal.
    return g_checksum_get_string(checksum);
}

std::string makeUUID()
{
    g_autofree char* uuid = g_uuid_string_random();
    std::string text(uuid);
    for (char& c : text) {
        c = g_ascii_tolower(c);
    }
    return text;
}

std::vector<uint8_t> secureRandomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    if (count == 0) {
        return bytes;
    }
    // The fallback starts again at the first byte, overwriting whatever a partial getrandom left.
    if (!fillFromGetrandom(bytes.data(), count) && !fillFromDevice(bytes.data(), count)) {
        // Predictable bytes would weaken sign-in state and identifiers silently; stop instead.
        std::fputs("vesket: no secure random source available\n", stderr);
        std::abort();
    }
    return bytes;
}

std::string secureRandomHex(size_t byteCount)
{
    auto bytes = secureRandomBytes(byteCount);
    return toHex(bytes.data(), bytes.size());
}

} // namespace vl::platform
