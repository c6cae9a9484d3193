#pragma once

#include <memory>

namespace vl {

namespace platform {
class Appearance;
class HttpTransport;
class MainQueue;
class PrintSetup;
class SecureStore;
class SetAsideFiles;
class TaskQueue;
class UserSettings;
class WebContentFilters;
class Workspace;
} // namespace platform

namespace service {
class SubscriptionsFileMemo;
class CacheFiles;
class TokenStore;
} // namespace service

class VLAvatarLoader;

// What the parts of the running program share: made once in main (tests make their own with
// fakes) and handed to the constructors that need it, whole or in parts.
struct Services
{
    // Where completions, signals and timers run: the main thread's loop.
    std::shared_ptr<platform::MainQueue> mainQueue;
    std::shared_ptr<platform::UserSettings> settings;
    std::shared_ptr<platform::SecureStore> secureStore;
    // The one owner of the stored token, over the secure store and the settings above.
    std::shared_ptr<service::TokenStore> tokenStore;
    std::shared_ptr<platform::Workspace> workspace;
    // The service's transport; the avatar loader keeps one of its own without the token.
    std::shared_ptr<platform::HttpTransport> transport;
    std::shared_ptr<VLAvatarLoader> avatarLoader;
    // The podcast pane's own session for episode files; none: episodes are only streamed.
    std::shared_ptr<platform::HttpTransport> audioTransport;
    // The photo windows' own session, with a cache on disk; none: photos take the transport.
    std::shared_ptr<platform::HttpTransport> photoTransport;
    // Where large cache files are made and written, off the main thread, and a long feeds list
    // sorted. Tests give the main queue, which writes at once; none writes at once too.
    std::shared_ptr<platform::TaskQueue> fileQueue;
    // Every writer of large cache files, and the reading of one made ahead of its use.
    std::shared_ptr<service::CacheFiles> cacheFiles;
    // The files of the user's own work that could not be read and were moved aside, until the
    // user has been told; none: nobody is told.
    std::shared_ptr<platform::SetAsideFiles> setAsideFiles;
    // What the clients of the run last read from the subscriptions cache file; none: each
    // client keeps its own.
    std::shared_ptr<service::SubscriptionsFileMemo> subscriptionsFile;
    // What the last print dialog left, made by the program with the display; none: each
    // window keeps its own.
    std::shared_ptr<platform::PrintSetup> printSetup;
    // The theme's light or dark appearance, its changes and the program's stylesheet, made by
    // the program with the display; none: each window that needs it keeps its own.
    std::shared_ptr<platform::Appearance> appearance;
    // The web views' content filters, compiled once for the run, made by the program; none:
    // each web view compiles its own.
    std::shared_ptr<platform::WebContentFilters> contentFilters;
};

// The desktop's services: the settings file under the config home, the Secret Service, the
// desktop's applications, libsoup, an avatar loader with its own worker and a file worker.
// Main thread.
Services makeStandardServices();

} // namespace vl
