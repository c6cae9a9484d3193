/*
 * Splits a URL into its still percent-encoded parts, derives edited copies and writes them back as
 * text. Url::parse is the only way in from text, and the appending methods work on a copy, so the
 * URL they are called on stays as it was. Splitting and joining share the same GUri flags, which
 * keeps percent forms from being escaped a second time on the way out. The escaping methods meet
 * in one helper, while host and query readers go through decode on each call.
 */
#include "platform/Url.h"

#include "platform/Text.h"
#include "platform/glib/UniquePtr.h"

#include <glib.h>

#include <algorithm>

namespace vl::platform {

namespace {

// Encoded, so percent forms stay as written; non-DNS, so a host is taken as written too
// (no IDN conversion, which would turn a host text into another one).
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);

// The query-allowed characters less "=", "&", "+" and "?", which would end or change an item.
constexpr const char* kQueryComponentAllowed = "!$'()*,/:;@";

// Takes over a string GLib allocated and frees it once copied. Null becomes none and "" stays a
// value, so an absent query and a bare "?" remain distinct.
std::optional<std::string> adopt(char* text)
{
    if (!text) {
        return std::nullopt;
    }
    glib::CharPtr owned(text);
    return std::string(owned.get());
}

std::string escaped(std::string_view text, const char* allowed)
{
    // With allowed characters given, GLib looks each byte up with strchr, which finds a NUL
    // in any set and would pass it through raw; so NUL bytes are written here.
    std::string result;
    // The bound is inclusive so that the piece after a final NUL is visited too: "a\0b" gives "a",
    // "%00", "b", and start ends at 4, past the size of 3.
    for (size_t start = 0; start <= text.size();) {
        const size_t nul = std::min(text.find('\0', start), text.size());
        glib::CharPtr part(g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data() + start),
                                              nul - start, allowed));
        result += part.get();
        if (nul < text.size()) {
            result += "%00";
        }
        start = nul + 1;
    }
    return result;
}

} // namespace

std::optional<Url> Url::parse(const std::string& text)
{
    char* scheme = nullptr;
    char* userinfo = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    char* fragment = nullptr;
    int port = -1;
    // A NUL inside the text would cut it short unseen.
    if (text.find('\0') != std::string::npos ||
        !g_uri_split(text.c_str(), kFlags, &scheme, &userinfo, &host, &port, &path, &query,
                     &fragment, nullptr)) {
        return std::nullopt;
    }
    Url url;
    auto ownedScheme = adopt(scheme);
    url.m_userinfo = adopt(userinfo);
    url.m_host = adopt(host);
    url.m_port = port;
    url.m_path = adopt(path).value_or("");
    url.m_query = adopt(query);
    url.m_fragment = adopt(fragment);
    // Checked only after every part has been adopted, since returning sooner would leak the
    // others. A reference such as "//host/a" splits well but ends here.
    if (!ownedScheme) {
        return std::nullopt;
    }
    url.m_scheme = lowercase(*ownedScheme);
    return url;
}

std::string Url::host() const
{
    return m_host ? decode(*m_host) : std::string();
}

const std::string& Url::encodedHost() const
{
    // Static because the method returns a reference, which must outlive the call. An empty host
    // and an absent one look alike here; hasHost() tells them apart.
    static const std::string kNone;
    return m_host ? *m_host : kNone;
}

Url::QueryItems Url::queryItems() const
{
    return m_query ? decodeQueryItems(*m_query) : QueryItems{};
}

std::optional<std::string> Url::queryItemValue(const std::string& name) const
{
    // Names are compared after decoding, so "%61=1" answers to "a". The list is a temporary of
    // this call, which is why the value can be moved out.
    for (auto& [itemName, value] : queryItems()) {
        if (itemName == name) {
            return std::move(value);
        }
    }
    return std::nullopt;
}

std::optional<Url> Url::appendingPath(const std::string& path) const
{
    if (!isValidUTF8(path)) {
        return std::nullopt;
    }
    Url url = *this;
    // An empty `path` still drops the slashes: "/v1/" becomes "/v1", and "/" becomes "".
    while (!url.m_path.empty() && url.m_path.back() == '/') {
        url.m_path.pop_back();
    }
    if (!path.empty() && path.front() != '/') {
        url.m_path.push_back('/');
    }
    url.m_path += path;
    return url;
}

std::optional<Url> Url::appendingQueryItems(const QueryItems& items) const
{
    Url url = *this;
    for (const auto& [name, value] : items) {
        auto encodedName = encodeQueryComponent(name);
        auto encodedValue = encodeQueryComponent(value);
        if (!encodedName || !encodedValue) {
            return std::nullopt;
        }
        // An absent or empty query starts afresh without "&". Each item writes at least "=", so
        // later rounds find text and append: "a=1" becomes "a=1&b=2".
        std::string& query =
            url.m_query && !url.m_query->empty() ? url.m_query->append("&") : url.m_query.emplace();
        query += *encodedName + "=" + *encodedValue;
    }
    return url;
}

std::string Url::toString() const
{
    // Takes the part by reference because the returned pointer is into the member's own text. Null
    // leaves the part out along with its delimiter.
    auto optionalText = [](const std::optional<std::string>& part) {
        return part ? part->c_str() : nullptr;
    };
    glib::CharPtr text(g_uri_join(kFlags, m_scheme.c_str(), optionalText(m_userinfo),
                                  optionalText(m_host), m_port, m_path.c_str(),
                                  optionalText(m_query), optionalText(m_fragment)));
    return text.get();
}

std::optional<std::string> Url::encodeQueryComponent(std::string_view text)
{
    if (!isValidUTF8(std::string(text))) {
        return std::nullopt;
    }
    return escaped(text, kQueryComponentAllowed);
}

// Unlike the other two encoders this accepts bytes that are not UTF-8, each escaped singly: 0xFF
// becomes "%FF".
std::optional<std::string> Url::encodePathSegment(std::string_view text)
{
    if (text.empty() || text == "." || text == "..") {
        return std::nullopt;
    }
    return escaped(text, nullptr);
}

std::optional<std::string> Url::encodeUnreserved(std::string_view text)
{
    if (!isValidUTF8(std::string(text))) {
        return std::nullopt;
    }
    return escaped(text, nullptr);
}

std::string Url::decode(std::string_view text, PlusSign plus)
{
    std::string input(text);
    // Must come before unescaping, or a "+" written as "%2B" would turn into a space too:
    // "a+b%2Bc" reads "a b+c". Text with a broken form is returned with this replacement already
    // made.
    if (plus == PlusSign::Space) {
        std::replace(input.begin(), input.end(), '+', ' ');
    }
    glib::BytesPtr bytes(
        g_uri_unescape_bytes(input.data(), static_cast<gssize>(input.size()), nullptr, nullptr));
    if (!bytes) {
        return input;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

Url::QueryItems Url::decodeQueryItems(std::string_view query, PlusSign plus)
{
    QueryItems items;
    size_t start = 0;
    while (start <= query.size()) {
        // Splitting precedes decoding, so "%26" and "%3D" stay inside their item. Only the first
        // "=" divides: "a=b=c" gives "a" and "b=c".
        size_t end = std::min(query.find('&', start), query.size());
        std::string_view item = query.substr(start, end - start);
        if (!item.empty()) {
            size_t equals = item.find('=');
            if (equals == std::string_view::npos) {
                items.emplace_back(decode(item, plus), std::string());
            } else {
                items.emplace_back(decode(item.substr(0, equals), plus),
                                   decode(item.substr(equals + 1), plus));
            }
        }
        start = end + 1;
    }
    return items;
}

} // namespace vl::platform
