#include "service/VLAvatarLoader.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/ImageDecoding.h"
#include "platform/Text.h"
#include "platform/Url.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <utility>

namespace vl {

namespace {

constexpr const char* kIconsFolderName = "Icons";
constexpr size_t kMaxHostPrefixLength = 64;

std::string asciiLowercase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Only letters, digits, "-" and "." of the host, without leading dots, so the prefix can
// never name another folder or a hidden file, however the host is written.
std::string fileNamePrefixForHost(const std::string& host)
{
    std::string prefix;
    for (const char c : host) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed || (c == '.' && prefix.empty())) {
            continue;
        }
        prefix.push_back(c);
        if (prefix.size() == kMaxHostPrefixLength) {
            break;
        }
    }
    return prefix;
}

Date systemDateFromFileTime(std::filesystem::file_time_type time)
{
    return std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(time));
}

} // namespace

VLAvatarLoader::VLAvatarLoader(std::shared_ptr<platform::HttpTransport> transport,
                               std::shared_ptr<platform::TaskQueue> sessionQueue,
                               std::shared_ptr<platform::MainQueue> mainQueue,
                               std::function<Date()> clock)
    : m_imageSession(std::move(transport)), m_sessionQueue(std::move(sessionQueue)),
      m_mainQueue(std::move(mainQueue)),
      m_clock(clock ? std::move(clock) : std::function<Date()>(platform::now))
{
    VLPathUtilities::cleanupLegacyFiles();
}

VLAvatarLoader::~VLAvatarLoader() = default;

std::string VLAvatarLoader::normalizedURLString(const std::string& urlString)
{
    return platform::trimWhitespaceAndNewlines(urlString);
}

bool VLAvatarLoader::isExpiredDate(Date date, Date now)
{
    const auto lifetime = std::chrono::duration_cast<Date::duration>(
        std::chrono::duration<double>(kCacheLifetimeSeconds));
    return date < now - lifetime;
}

std::string VLAvatarLoader::sha1StringForString(const std::string& text)
{
    return platform::sha1Hex(text);
}

std::string VLAvatarLoader::preferredCacheFileExtensionForURLString(const std::string& urlString)
{
    static const std::array<const char*, 6> kImageExtensions = {"jpg", "jpeg", "gif",
                                                                "png", "ico",  "webp"};
    auto parsed = platform::Url::parse(normalizedURLString(urlString));
    if (parsed) {
        const std::string& path = parsed->path();
        const size_t slash = path.rfind('/');
        const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = last.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            std::string extension = asciiLowercase(last.substr(dot + 1));
            for (const char* known : kImageExtensions) {
                if (extension == known) {
                    return extension;
                }
            }
        }
    }
    return "avatar";
}

std::string VLAvatarLoader::cacheFileNameForURLString(const std::string& urlString)
{
    const std::string normalized = normalizedURLString(urlString);
    std::string name = sha1StringForString(normalized);
    if (auto parsed = platform::Url::parse(normalized)) {
        // The host as written, so the file name does not depend on how it would be decoded.
        const std::string prefix = fileNamePrefixForHost(asciiLowercase(parsed->encodedHost()));
        if (!prefix.empty()) {
            name = prefix + "-" + name;
        }
    }
    return name + "." + preferredCacheFileExtensionForURLString(normalized);
}

OptionalPath VLAvatarLoader::cacheDirectoryURLCreatingIfNeeded(bool create)
{
    return VLPathUtilities::appSubdirectoryURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                                     kIconsFolderName, create);
}

OptionalPath VLAvatarLoader::cacheFileURLForURLString(const std::string& urlString,
                                                      bool createDirectory)
{
    const std::string normalized = normalizedURLString(urlString);
    if (normalized.empty()) {
        return std::nullopt;
    }
    auto directory = cacheDirectoryURLCreatingIfNeeded(createDirectory);
    if (!directory) {
        return std::nullopt;
    }
    const std::filesystem::path name = cacheFileNameForURLString(normalized);
    // The name is built to be one plain component; anything else stays out of the folder.
    if (name.has_parent_path() || name == "." || name == "..") {
        return std::nullopt;
    }
    return *directory / name;
}

OptionalDate VLAvatarLoader::createdDateForCachedFileAtURL(const std::filesystem::path& path)
{
    auto time = platform::fileCreationOrModificationTime(path);
    if (!time) {
        return std::nullopt;
    }
    return systemDateFromFileTime(*time);
}

void VLAvatarLoader::removeCachedFileAtURL(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void VLAvatarLoader::removeCachedImageFileForURLString(const std::string& urlString)
{
    if (auto path = cacheFileURLForURLString(urlString, false)) {
        removeCachedFileAtURL(*path);
    }
}

bool VLAvatarLoader::writeCachedImageData(const std::string& data, const std::string& urlString)
{
    auto path = cacheFileURLForURLString(urlString, true);
    if (!path) {
        return false;
    }
    return platform::writeFileAtomically(*path, data);
}

VLImage VLAvatarLoader::cachedImageForURLString(const std::string& urlString)
{
    platform::assertMainThread();
    const std::string url = normalizedURLString(urlString);
    if (url.empty()) {
        return {};
    }
    const Date now = m_clock();

    if (auto memory = m_imageByURL.find(url); memory != m_imageByURL.end()) {
        auto date = m_cacheDateByURL.find(url);
        if (date != m_cacheDateByURL.end() && !isExpiredDate(date->second, now)) {
            return memory->second;
        }
        m_imageByURL.erase(memory);
        m_cacheDateByURL.erase(url);
        removeCachedImageFileForURLString(url);
    }

    auto path = cacheFileURLForURLString(url, false);
    if (!path) {
        return {};
    }
    auto created = createdDateForCachedFileAtURL(*path);
    if (!created || isExpiredDate(*created, now)) {
        removeCachedFileAtURL(*path);
        return {};
    }
    auto data = platform::readImageFile(*path);
    if (!data || data->empty()) {
        removeCachedFileAtURL(*path);
        return {};
    }
    VLImage image = platform::imageFromData(*data, platform::kThumbnailImageLimits);
    if (!image) {
        removeCachedFileAtURL(*path);
        return {};
    }
    m_imageByURL[url] = image;
    m_cacheDateByURL[url] = *created;
    return image;
}

bool VLAvatarLoader::isLoadingURLString(const std::string& urlString) const
{
    platform::assertMainThread();
    return m_pendingURLStrings.count(normalizedURLString(urlString)) > 0;
}

void VLAvatarLoader::loadImageForURLString(const std::string& urlString)
{
    platform::assertMainThread();
    const std::string url = normalizedURLString(urlString);
    if (url.empty() || m_pendingURLStrings.count(url) > 0 || cachedImageForURLString(url)) {
        return;
    }
    // Only web addresses are fetched: a file: or data: text never reaches the transport.
    auto parsed = platform::Url::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
        parsed->encodedHost().empty()) {
        return;
    }
    m_pendingURLStrings.insert(url);

    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.maxBodyBytes = platform::kImageBodyLimit;
    std::weak_ptr<VLAvatarLoader> weakSelf = weak_from_this();
    std::weak_ptr<platform::TaskQueue> weakQueue = m_sessionQueue;
    m_imageSession->send(std::move(request), [weakSelf, weakQueue, mainQueue = m_mainQueue,
                                              url](Result<platform::HttpResponse> answer) {
        auto queue = weakQueue.lock();
        if (!queue) {
            return;
        }
        // The worker holds no reference to the loader, so the loader (and its
        // queue) never goes away on the worker's own thread.
        queue->dispatch([weakSelf, mainQueue, url, answer = std::move(answer)] {
            VLImage image = imageFromAnswer(url, answer);
            mainQueue->dispatch([weakSelf, url, image] {
                if (auto self = weakSelf.lock()) {
                    self->finishLoading(url, image);
                }
            });
        });
    });
}

VLImage VLAvatarLoader::imageFromAnswer(const std::string& urlString,
                                        const Result<platform::HttpResponse>& answer)
{
    // The status does not matter: any answer whose body is an image counts.
    VLImage image;
    if (answer.ok() && !answer->body.empty()) {
        image = platform::imageFromData(answer->body, platform::kThumbnailImageLimits);
        if (image) {
            writeCachedImageData(answer->body, urlString);
        }
    }
    return image;
}

void VLAvatarLoader::finishLoading(const std::string& urlString, const VLImage& image)
{
    m_pendingURLStrings.erase(urlString);
    if (!image) {
        return;
    }
    m_imageByURL[urlString] = image;
    m_cacheDateByURL[urlString] = m_clock();
    m_imageLoaded.emit(urlString);
}

} // namespace vl
