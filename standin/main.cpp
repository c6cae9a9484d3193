// vesket-standin: the local stand-in of the service, for the demo and for trying things by hand.

#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/UserSettings.h"
#include "service/TokenStore.h"
#include "standin/HostileCases.h"
#include "standin/StandIn.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The caller picks the stream: requested help goes to standard output and ends with 0, while a
// wrong argument sends the same text to standard error and ends with 64.
void printUsage(FILE* to)
{
    std::fputs("usage: vesket-standin [--port N] [--token T] [--auto-approve] [--state-file PATH]\n"
               "                      [--hostile CASE]...\n"
               "       vesket-standin [--token T] --store-token-for APP_ID\n"
               "       vesket-standin --delete-token-for APP_ID\n"
               "  --port N         listen on 127.0.0.1:N (default 8765; 0 picks a free port)\n"
               "  --token T        the demo account's token (default demo-token)\n"
               "  --auto-approve   the sign-in page approves at once, without a button\n"
               "  --state-file PATH\n"
               "                   keep what is changed in the account (read state, bookmarks,\n"
               "                   highlights, posts, subscriptions) in PATH, and start from it\n"
               "  --hostile CASE   answer as a hostile service would, for memory checks:\n"
               "                   highlights (50,000), bookmarks (250,000), conversation\n"
               "                   (100,000 replies and mentions), feed-choices (50,000 feeds\n"
               "                   for a new feed), subscriptions (50,000 feeds more),\n"
               "                   huge-image (every image 20,000 x 20,000 pixels),\n"
               "                   large-photo (every photo 40 megapixels), animated-image\n"
               "                   (every image 3,000 frames on a 3,400 x 3,400 canvas),\n"
               "                   endless (no GET answer ends)\n"
               "  --store-token-for APP_ID\n"
               "                   store the token where Vesket built as APP_ID finds it (its\n"
               "                   own secure store, in the session's keyring), then end\n"
               "  --delete-token-for APP_ID\n"
               "                   remove that token again, then end\n",
               to);
}

// GLib calls this from the running main loop and not inside the signal handler, so ordinary GLib
// calls are allowed. Keeping the source leaves its identifier valid for the g_source_remove()
// calls at the end of main().
gboolean quit(gpointer loop) noexcept
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    long port = 8765;
    vl::standin::StandIn::Options options;
    std::string keyringAppID;
    bool deleteToken = false;
    std::vector<std::string> hostileCases;
    // An option that takes a value matches only when another argument follows, and ++i then
    // consumes that value. A trailing "--port" therefore matches no branch and ends in the usage
    // text with 64.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // The end pointer must have reached the end of the text, so "80x" is refused. A number
            // too large for long comes back as the largest long and fails the range check, as
            // 65536 does.
            if (!end || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "vesket-standin: \"%s\" is not a port number\n", argv[i]);
                return 64;
            }
        } else if (arg == "--token" && i + 1 < argc) {
            options.token = argv[++i];
            if (options.token.empty()) {
                std::fputs("vesket-standin: the token must not be empty\n", stderr);
                return 64;
            }
        } else if ((arg == "--store-token-for" || arg == "--delete-token-for") && i + 1 < argc) {
            // Storing and deleting share one application id and one flag, so the last of these
            // options wins: "--store-token-for" with one id followed by "--delete-token-for" with
            // another only deletes the second one's token.
            deleteToken = arg == "--delete-token-for";
            keyringAppID = argv[++i];
            if (!g_application_id_is_valid(keyringAppID.c_str())) {
                std::fprintf(stderr, "vesket-standin: \"%s\" is no application id\n", argv[i]);
                return 64;
            }
        } else if (arg == "--state-file" && i + 1 < argc) {
            options.stateFile = argv[++i];
            if (options.stateFile.empty()) {
                std::fputs("vesket-standin: the state file's path must not be empty\n", stderr);
                return 64;
            }
        } else if (arg == "--hostile" && i + 1 < argc) {
            // The name is added before it is checked, but an unknown one ends the program at once.
            // Checking here reports a mistyped case before any server starts. Repeated names are
            // kept and applied again.
            hostileCases.emplace_back(argv[++i]);
            const auto& names = vl::standin::hostileCaseNames();
            if (std::find(names.begin(), names.end(), hostileCases.back()) == names.end()) {
                std::fprintf(stderr, "vesket-standin: \"%s\" is no hostile case\n", argv[i]);
                return 64;
            }
        } else if (arg == "--auto-approve") {
            options.autoApprove = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        } else {
            printUsage(stderr);
            return 64;
        }
    }

    // This mode ends before a server is made. The other options are still checked during parsing,
    // but the port, state file and hostile cases then have no effect.
    if (!keyringAppID.empty()) {
        // The program's own token store over its keyring and settings, so the demo stores the
        // token exactly as a sign-in does and never copies the schema.
        auto mainQueue = vl::platform::makeGLibMainQueue();
        vl::service::TokenStore tokens(
            vl::platform::makeSecretServiceStore(keyringAppID, mainQueue),
            std::make_shared<vl::platform::UserSettings>(
                vl::platform::UserSettings::fileForAppID(keyringAppID)),
            mainQueue);
        // Deleting needs no token, so a --token given with it is ignored; storing uses the given
        // token or the default from Options.
        auto done = deleteToken ? tokens.removeToken() : tokens.saveToken(options.token);
        if (!done.ok()) {
            std::fprintf(stderr, "vesket-standin: the keyring refused: %s\n",
                         done.error().message.c_str());
            return 1;
        }
        return 0;
    }

    vl::standin::StandIn standIn(options);
    // The cast loses nothing, because parsing has limited the port to 0 through 65535.
    auto started = standIn.start(static_cast<uint16_t>(port));
    if (!started) {
        // A taken port ends with 2, other start failures with 1 and wrong arguments with 64, so a
        // calling script can tell when another port might help.
        if (vl::standin::isAddressInUse(started.error())) {
            std::fprintf(stderr,
                         "vesket-standin: port %ld on 127.0.0.1 is already in use. Stop the "
                         "program that holds it, or choose another port with --port.\n",
                         port);
            return 2;
        }
        std::fprintf(stderr, "vesket-standin: could not start on port %ld: %s\n", port,
                     started.error().message.c_str());
        return 1;
    }

    // The cases are applied after start(), which builds the seed data, and before the main loop
    // runs. Since requests are handled on that loop, none is answered before the cases are in
    // place.
    for (const std::string& name : hostileCases) {
        vl::standin::applyHostileCase(standIn, name);
        std::printf("hostile: %s\n", name.c_str());
    }
    std::printf("vesket-standin listening on %s\n", standIn.baseURL().c_str());
    std::printf("sign-in approval: %s\n", options.autoApprove ? "automatic" : "by button");
    std::printf("addresses a new subscription can find:\n");
    for (const auto& site : standIn.state().directory) {
        std::printf("  follow: %s (%zu %s)\n", site.siteURL.c_str(), site.feeds.size(),
                    site.feeds.size() == 1 ? "feed" : "feeds to choose from");
        for (const auto& feed : site.feeds) {
            std::printf("  follow: %s (%s)\n", feed.feedURL.c_str(), feed.title.c_str());
        }
    }
    std::printf("press Ctrl+C to stop\n");
    // Output to a pipe or file is buffered in blocks. Without the flush, a program waiting for the
    // address would not see it while the loop runs.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    guint interrupt = g_unix_signal_add(SIGINT, quit, loop);
    guint terminate = g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    // Both signal sources hold the bare loop pointer without a reference, so they are removed
    // before the loop is released.
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(loop);
    standIn.stop();
    std::printf("vesket-standin stopped\n");
    return 0;
}
