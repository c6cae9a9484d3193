#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl::platform {

// An absolute URL, read and written by GUri. Components are kept percent-encoded as GUri
// normalises them; host() and the query items come out decoded.
class Url
{
public:
    using QueryItem = std::pair<std::string, std::string>;
    using QueryItems = std::vector<QueryItem>;

    // How a "+" in a query reads: literally, as in a URL, or as a space, as in a form body.
    enum class PlusSign
    {
        Literal,
        Space,
    };

    // A URL with a scheme; none for a relative reference or text GUri refuses (a broken
    // percent form, a port out of range).
    static std::optional<Url> parse(const std::string& text);

    const std::string& scheme() const { return m_scheme; } // lower case
    // Percent forms decoded, no IDN conversion; empty when there is no host.
    std::string host() const;
    // The host as written, percent forms kept; empty when there is none.
    const std::string& encodedHost() const;
    bool hasHost() const { return m_host.has_value(); }
    int port() const { return m_port; } // -1 when none is written
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; } // without "?"
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // The query items in order, decoded; "+" stays "+".
    QueryItems queryItems() const;
    // The value of the first item with exactly that name; none when there is none.
    std::optional<std::string> queryItemValue(const std::string& name) const;

    // The path extended: trailing "/" of the current path go, and one "/" joins the two when
    // `path` does not start with one. `path` is taken as already encoded; none when it is not
    // UTF-8.
    std::optional<Url> appendingPath(const std::string& path) const;
    // The items added after any query already there, names and values encoded by
    // encodeQueryComponent and joined by "&". None when a name or value is not UTF-8.
    std::optional<Url> appendingQueryItems(const QueryItems& items) const;

    std::string toString() const;

    // A query name or value: all but the letters, digits and !$'()*,-./:;@_~ become "%XX"
    // of their UTF-8 bytes, so " " is "%20" and "&", "=", "+", "?" are "%26", "%3D", "%2B",
    // "%3F". None for text that is not UTF-8.
    static std::optional<std::string> encodeQueryComponent(std::string_view text);
    // One path segment: all but the letters, digits and -._~ become "%XX", so the text cannot
    // reach another segment. None for "", "." and "..", which would move along the path.
    static std::optional<std::string> encodePathSegment(std::string_view text);
    // All but the ASCII letters, digits and -._~ become "%XX" of their UTF-8 bytes, "" included.
    // None for text that is not UTF-8.
    static std::optional<std::string> encodeUnreserved(std::string_view text);
    // Percent forms become their bytes; text with a broken form comes back as it is.
    static std::string decode(std::string_view text, PlusSign plus = PlusSign::Literal);
    // "a=1&b=two%20words" as pairs in order, decoded; empty items are skipped and an item
    // without "=" has the empty value.
    static QueryItems decodeQueryItems(std::string_view query, PlusSign plus = PlusSign::Literal);

    bool operator==(const Url&) const = default;

private:
    Url() = default;

    std::string m_scheme;
    std::optional<std::string> m_userinfo;
    std::optional<std::string> m_host; // percent-encoded
    int m_port = -1;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace vl::platform
