/*
 * Builds the run-time list of the error table and turns its entries into Error records.
 */
#include "service/ClientErrors.h"

namespace vl::client {

const std::vector<ErrorCode>& allErrorCodes()
{
#define VL_CLIENT_ERROR_ENTRY(name, number, text) name,
    static const std::vector<ErrorCode> codes = {VL_CLIENT_ERROR_CODES(VL_CLIENT_ERROR_ENTRY)};
#undef VL_CLIENT_ERROR_ENTRY
    return codes;
}

Error makeError(const ErrorCode& code, std::optional<std::string> message)
{
    // An empty message that was given still replaces the table's.
    return Error{kErrorDomain, code.code,
                 message ? std::move(*message) : std::string(code.message)};
}

} // namespace vl::client
