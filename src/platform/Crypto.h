#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::platform {

// Lower-case hexadecimal SHA-1 of the bytes.
std::string sha1Hex(const std::string& bytes);

// A fresh random (version 4) UUID in lower case.
std::string makeUUID();

// Bytes from the system's cryptographically secure source.
std::vector<uint8_t> secureRandomBytes(size_t count);

// The same bytes as lower-case hexadecimal text.
std::string secureRandomHex(size_t byteCount);

} // namespace vl::platform
