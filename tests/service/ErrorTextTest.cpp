/*
 * Checks the one-line text that failureText builds from an error's domain, code and message. Each
 * row pairs an error with its full expected text, and together they cover when a status is
 * appended, when the message is replaced, and how blanks and length are handled.
 */
#include "service/ErrorText.h"

#include "service/ClientErrors.h"
#include "service/MicropubRequests.h"

#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

TEST(ErrorTextTest, AFailureReadsAsOneLineOfTheServicesOrTheTransportsWords)
{
    const std::string longWord(400, 'x');
    struct Case
    {
        const char* name;
        Error error;
        std::string text;
    };
    // In these rows the suffix depends on domain and code together: 502 in the client's domain
    // gets one, while 1001 in the service's domain and 2 in the transport's do not.
    const Case cases[] = {
        {"service's description",
         {service::micropub::kErrorDomain, 400, "Too long."},
         "Too long. (HTTP 400)"},
        {"an HTML error page",
         {service::micropub::kErrorDomain, 500, "  <!DOCTYPE html><html><h1>Oops</h1></html>"},
         "The service could not take the request. (HTTP 500)"},
        {"the default message of an empty body",
         {service::micropub::kErrorDomain, 413, "Posting failed."},
         "Posting failed. (HTTP 413)"},
        {"a refused redirect, in the transport's words",
         {"soup-session-error-quark", 2, "The server sent the request on to another address."},
         "The server sent the request on to another address."},
        {"the client's own code is no status",
         {service::micropub::kErrorDomain, 1001, "Missing token for posting."},
         "Missing token for posting."},
        {"lines and runs of blanks",
         {client::kErrorDomain, 502, "Bad\n\n  gateway\t now "},
         "Bad gateway now (HTTP 502)"},
        {"nothing said", {"g-io-error-quark", 0, " \n"}, "The request failed."},
        {"a long message", {"x", 0, longWord}, std::string(300, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service::failureText(c.error), c.text);
    }
    // A cut never splits a character.
    const std::string accents(400, 'a');
    // In UTF-8 the accented letter takes bytes 300 and 301, so a cut at 300 bytes would halve it.
    // It is dropped whole, which leaves 299 letters before the ellipsis.
    std::string mixed = std::string(299, 'a') + "\u00e9" + accents;
    EXPECT_EQ(service::failureText({"x", 0, mixed}), std::string(299, 'a') + "\u2026");
}

} // namespace
} // namespace vl
