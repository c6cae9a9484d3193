#pragma once

#include "platform/Error.h"

#include <ostream>

namespace vl {

// Readable failure output for error records.
inline void PrintTo(const Error& error, std::ostream* os)
{
    *os << error.domain << " " << error.code << " \"" << error.message << "\"";
}

} // namespace vl
