/*
 * Hands URLs to the desktop's default applications through GIO, after checking them. A URL is
 * parsed first, its scheme is compared in lower case, and what is launched is the parsed URL
 * written out again, not the caller's string. Web URLs take one path whichever method they come in
 * by, and other schemes are launched through their default handler unless they are on the refused
 * list. No state is kept between calls.
 */
#include "platform/Workspace.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace vl::platform {

namespace {

struct ParsedURL
{
    glib::UriPtr uri;
    std::string scheme; // lower case
};

std::optional<ParsedURL> parse(const std::string& url)
{
    // Encoded leaves percent escapes as they were written, so %2F does not turn into a slash when
    // the URL is written out again. A relative reference has no scheme and does not parse.
    glib::UriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) {
        return std::nullopt;
    }
    glib::CharPtr scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
    return ParsedURL{std::move(uri), scheme.get()};
}

bool isWebScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

// Schemes that reach local or remote files, or run script, are never handed to the desktop
// from here, whatever application claims them.
bool isRefusedScheme(const std::string& scheme)
{
    // Entries have to be in lower case, as parse delivers the scheme; one with a capital would
    // never match.
    static constexpr std::array kRefused = {
        "file", "javascript", "data",  "vbscript", "about",   "blob",    "smb",
        "sftp", "ftp",        "ftps",  "afp",      "nfs",     "dav",     "davs",
        "ssh",  "resource",   "trash", "recent",   "network", "computer"};
    return std::find(kRefused.begin(), kRefused.end(), scheme) != kRefused.end();
}

bool isSchemeName(const std::string& scheme)
{
    // The empty test comes first, as front() on an empty string is undefined. "web+x" passes; "1a"
    // and "a:b" do not.
    return !scheme.empty() && g_ascii_isalpha(scheme.front()) &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

glib::ObjectPtr<GAppLaunchContext> launchContext()
{
    // With a display the launched application gets startup notification and activation.
    if (GdkDisplay* display = gdk_display_get_default()) {
        return glib::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    }
    // Without a display the launch goes ahead with a null context, which GIO accepts.
    return {};
}

class DesktopWorkspace : public Workspace
{
public:
    bool openURL(const std::string& url) override
    {
        auto parsed = parse(url);
        if (!parsed || !isWebScheme(parsed->scheme) || !g_uri_get_host(parsed->uri.get()) ||
            *g_uri_get_host(parsed->uri.get()) == '\0') {
            return false;
        }
        glib::CharPtr text(g_uri_to_string(parsed->uri.get()));
        auto context = launchContext();
        // GIO starts the handler from its desktop entry with an argument vector, no shell.
        return g_app_info_launch_default_for_uri(text.get(), context.get(), nullptr);
    }

    std::string defaultHttpsHandlerName() override
    {
        return handlerForScheme("https").value_or("");
    }

    std::optional<std::string> handlerForScheme(const std::string& scheme) override
    {
        glib::CharPtr lower(g_ascii_strdown(scheme.c_str(), -1));
        // The caller gives a bare name here, not a URL that parse has split, so its form is
        // checked before GIO is asked.
        if (!isSchemeName(lower.get())) {
            return std::nullopt;
        }
        auto app = glib::adopt(g_app_info_get_default_for_uri_scheme(lower.get()));
        if (!app) {
            return std::nullopt;
        }
        // An empty string still says that a handler exists; only nullopt says there is none.
        // defaultHttpsHandlerName gives an empty string for both.
        const char* name = g_app_info_get_display_name(app.get());
        return std::string(name ? name : "");
    }

    bool openSchemeURL(const std::string& url) override
    {
        auto parsed = parse(url);
        if (!parsed || isRefusedScheme(parsed->scheme)) {
            return false;
        }
        if (isWebScheme(parsed->scheme)) {
            // Going through openURL makes the host check hold here too.
            return openURL(url);
        }
        auto app = glib::adopt(g_app_info_get_default_for_uri_scheme(parsed->scheme.c_str()));
        if (!app) {
            return false;
        }
        glib::CharPtr text(g_uri_to_string(parsed->uri.get()));
        // A list of one on the stack that borrows the buffer of text, so text has to live until
        // the launch call returns and the list needs no freeing.
        GList uris{text.get(), nullptr, nullptr};
        auto context = launchContext();
        return g_app_info_launch_uris(app.get(), &uris, context.get(), nullptr);
    }
};

} // namespace

std::shared_ptr<Workspace> makeDesktopWorkspace()
{
    return std::make_shared<DesktopWorkspace>();
}

} // namespace vl::platform
