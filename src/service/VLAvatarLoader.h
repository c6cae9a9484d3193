#pragma once

#include "platform/Date.h"
#include "platform/HttpTransport.h"
#include "platform/ImageDecoding.h"
#include "platform/MainQueue.h"
#include "service/VLPathUtilities.h"

#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vl {

// A decoded avatar or site icon; views show it through platform::textureForImage.
using VLImage = platform::Image;

// The one loader of avatars and site icons: answers at once from memory or from the "Icons"
// cache folder (entries younger than 14 days), downloads what is in neither, one download per
// URL at a time, with a transport of its own that never carries the service's token. After a
// download that decoded it emits signalImageLoaded on the main thread with the trimmed URL;
// a failed load emits nothing and may be tried again.
class VLAvatarLoader : public std::enable_shared_from_this<VLAvatarLoader>
{
public:
    // How long an image stays usable: 14 days.
    static constexpr double kCacheLifetimeSeconds = 1209600;

    // The given transport, the queue where answers are decoded and written, the main queue
    // where loaded images are handed out, and the clock that decides expiry.
    VLAvatarLoader(std::shared_ptr<platform::HttpTransport> transport,
                   std::shared_ptr<platform::TaskQueue> sessionQueue,
                   std::shared_ptr<platform::MainQueue> mainQueue,
                   std::function<Date()> clock = platform::now);
    ~VLAvatarLoader();
    VLAvatarLoader(const VLAvatarLoader&) = delete;
    VLAvatarLoader& operator=(const VLAvatarLoader&) = delete;

    // The image at once from memory or disk, or none. Expired or damaged entries are removed
    // on the way. Main thread.
    VLImage cachedImageForURLString(const std::string& urlString);
    // Starts a download unless the URL is empty, cached, already loading, or no http or https
    // URL. Main thread.
    void loadImageForURLString(const std::string& urlString);
    // Whether a download for the URL is running. Main thread.
    bool isLoadingURLString(const std::string& urlString) const;
    // Emitted on the main thread after a download decoded, with the trimmed URL it was for.
    sigc::signal<void(const std::string& urlString)>& signalImageLoaded() { return m_imageLoaded; }

    // The text trimmed of white space and line breaks.
    static std::string normalizedURLString(const std::string& urlString);
    // Older than now minus 14 days; a date exactly that old is still good.
    static bool isExpiredDate(Date date, Date now);
    // "<host>-<sha1>.<ext>": the host lower-cased and reduced to letters, digits, "-" and "."
    // (no leading dot, at most 64 characters; left out when nothing remains), the SHA-1 of the
    // normalised URL, and the path's extension when it is jpg, jpeg, gif, png, ico or webp,
    // else "avatar". Always one plain file name.
    static std::string cacheFileNameForURLString(const std::string& urlString);
    static std::string preferredCacheFileExtensionForURLString(const std::string& urlString);
    static std::string sha1StringForString(const std::string& text);
    // The disk file for the URL in the "Icons" folder; none when it cannot be placed.
    static OptionalPath cacheFileURLForURLString(const std::string& urlString,
                                                 bool createDirectory);
    static OptionalPath cacheDirectoryURLCreatingIfNeeded(bool create);
    // When the file was made where the file system records it, else its modification time.
    static OptionalDate createdDateForCachedFileAtURL(const std::filesystem::path& path);

private:
    // On the session queue: the decoded image (written to disk), or none.
    static VLImage imageFromAnswer(const std::string& urlString,
                                   const Result<platform::HttpResponse>& answer);
    void finishLoading(const std::string& urlString, const VLImage& image);
    static bool writeCachedImageData(const std::string& data, const std::string& urlString);
    static void removeCachedImageFileForURLString(const std::string& urlString);
    static void removeCachedFileAtURL(const std::filesystem::path& path);

    std::shared_ptr<platform::HttpTransport> m_imageSession;
    std::shared_ptr<platform::TaskQueue> m_sessionQueue;
    std::shared_ptr<platform::MainQueue> m_mainQueue;
    std::function<Date()> m_clock;
    // Main thread only.
    std::map<std::string, VLImage> m_imageByURL;
    std::map<std::string, Date> m_cacheDateByURL;
    std::set<std::string> m_pendingURLStrings;
    sigc::signal<void(const std::string& urlString)> m_imageLoaded;
};

} // namespace vl
