// Images and sounds the seed data points at, drawn on first request and kept.

#include "platform/Url.h"
#include "standin/Media.h"
#include "standin/RouteGroups.h"
#include "standin/SeedData.h"
#include "standin/StandIn.h"

#include <functional>
#include <map>
#include <memory>

namespace vl::standin {

namespace {

using Cache = std::map<std::string, std::string>;

// A positive number made only of digits, else -1.
long long numberFrom(const std::string& text)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

Response cached(Cache& cache, const std::string& key, const char* type,
                const std::function<std::string()>& make)
{
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, make()).first;
    }
    Response response = Response::bytes(type, it->second);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

Response notFound()
{
    return Response::error(404, "not_found", "No such file.");
}

} // namespace

void addMediaRoutes(StandIn& standIn)
{
    auto cache = std::make_shared<Cache>();

    standIn.addRoute("GET", "/images/icons/{id}.png", Access::Public, [cache](const Request& r) {
        long long id = numberFrom(r.param("id"));
        if (id <= 0) {
            return notFound();
        }
        return cached(*cache, r.path, "image/png", [id] { return siteIconPNG(id); });
    });

    standIn.addRoute(
        "GET", "/images/avatars/{name}.png", Access::Public, [cache](const Request& r) {
            std::string name = r.param("name");
            return cached(*cache, r.path, "image/png", [name] { return avatarPNG(name); });
        });

    standIn.addRoute("GET", "/images/photos/{n}.png", Access::Public, [cache](const Request& r) {
        long long number = numberFrom(r.param("n"));
        if (number < 0 || number > 99) {
            return notFound();
        }
        return cached(*cache, r.path, "image/png",
                      [number] { return photoPNG(static_cast<int>(number)); });
    });

    // libsoup answers Range requests from a complete body itself, so players can seek.
    // Every episode is served as a WAV tone, and the chaptered ones in their own container too.
    standIn.addRoute("GET", "/media/episode-{n}.wav", Access::Public, [cache](const Request& r) {
        long long episode = numberFrom(r.param("n"));
        if (episode <= 0 || episode > 99) {
            return notFound();
        }
        return cached(*cache, r.path, "audio/wav",
                      [episode] { return toneWAV(static_cast<int>(episode)); });
    });
    for (const char* extension : {"mp3", "mka"}) {
        standIn.addRoute(
            "GET", std::string("/media/episode-{n}.") + extension, Access::Public,
            [cache, extension](const Request& r) {
                long long episode = numberFrom(r.param("n"));
                if (episode <= 0 || episode > 99 ||
                    std::string(episodeExtension(static_cast<int>(episode))) != extension) {
                    return notFound();
                }
                return cached(*cache, r.path, episodeMIMEType(static_cast<int>(episode)),
                              [episode] { return episodeAudio(static_cast<int>(episode)); });
            });
    }

    // The photo proxy: "/photos/<size>/<percent-encoded image address>" (libsoup hands the
    // path over decoded, so the address spans several segments). It serves only the
    // stand-in's own images; anything else would make it an open relay.
    standIn.addRoute("GET", "/photos/{size}/{image*}", Access::Public,
                     [&standIn, cache](const Request& r) {
                         std::string target = platform::Url::decode(r.param("image"));
                         std::string prefix = standIn.baseURL() + "/images/photos/";
                         if (target.compare(0, prefix.size(), prefix) != 0) {
                             return notFound();
                         }
                         std::string file = target.substr(prefix.size());
                         if (file.size() < 5 || file.substr(file.size() - 4) != ".png") {
                             return notFound();
                         }
                         long long number = numberFrom(file.substr(0, file.size() - 4));
                         if (number < 0 || number > 99) {
                             return notFound();
                         }
                         return cached(*cache, "/images/photos/" + file, "image/png",
                                       [number] { return photoPNG(static_cast<int>(number)); });
                     });
}

} // namespace vl::standin
