#pragma once

#include "platform/Error.h"

#include <glib.h>

#include <string>

namespace vl::glib {

// A GError as the program's error value: the quark's name as domain, code and message kept.
inline Error toError(const GError* error)
{
    if (!error) {
        return Error{"vl-glib-error", 0, "Unknown error"};
    }
    return Error{g_quark_to_string(error->domain), error->code,
                 error->message ? error->message : ""};
}

} // namespace vl::glib
