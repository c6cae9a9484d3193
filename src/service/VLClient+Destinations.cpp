/*
 * Fetches the account's Micropub destinations and keeps them in a JSON file for later reads.
 * Service answers and file content pass through the same normalisation, so callers see one shape
 * whatever the source. A fetch writes the file only while the account it was sent for is still
 * current, and then delivers the list. Reads remember the last parsed list with the file's
 * identity and parse again only when that identity changes, so the writer need not tell the
 * readers.
 */
#include "platform/Files.h"
#include "service/JsonReaders.h"
#include "service/ServiceRequests.h"
#include "service/VLClient.h"
#include "service/VLPathUtilities.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vl {

namespace lenient = service::lenient;
namespace http = service::http;

namespace {

constexpr const char* kDestinationsFileName = "Destinations.json";

// Writer and readers share this one location. Without one the cache is simply absent: nothing is
// written and reads find nothing.
OptionalPath micropubDestinationsCacheURL()
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(
        VLSearchPathDirectory::ApplicationSupport, kDestinationsFileName, true);
}

// An empty optional means no usable cache: the file is unreadable, empty, or holds no JSON array.
// A file holding [] gives an empty vector instead.
std::optional<std::vector<VLMicropubDestinationDictionary>>
readMicropubDestinations(const std::filesystem::path& location)
{
    auto bytes = platform::readFile(location);
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    auto list = lenient::fromBody(*bytes);
    if (!list || !list->is_array()) {
        return std::nullopt;
    }
    return VLClient::normalizedMicropubDestinationsFromDestinations(*list);
}

} // namespace

// Keeps the input's order and duplicates and drops unknown keys. For example, {"uid": " a1 ",
// "name": " Blog ", "ostrel_default": true} becomes {"uid": "a1", "name": "Blog",
// "ostrel-default": true}.
std::vector<VLMicropubDestinationDictionary>
VLClient::normalizedMicropubDestinationsFromDestinations(const nlohmann::json& destinations)
{
    std::vector<VLMicropubDestinationDictionary> normalized;
    if (!destinations.is_array()) {
        return normalized;
    }
    for (const auto& element : destinations) {
        if (!element.is_object()) {
            continue;
        }
        std::string uid =
            lenient::trimmed(lenient::stringValueOrNumber(lenient::valueForKey(element, "uid")));
        // The uid is the one required field; an entry with an empty name stays in the list.
        if (uid.empty()) {
            continue;
        }
        std::string name =
            lenient::trimmed(lenient::stringValue(lenient::valueForKey(element, "name")));
        bool isDefault = lenient::boolValue(lenient::valueForKey(element, "ostrel-default"), false);
        // Either spelling can set the flag: a false under the hyphenated key still yields to a
        // true under the other.
        if (!isDefault) {
            isDefault = lenient::boolValue(lenient::valueForKey(element, "ostrel_default"), false);
        }
        // The result uses the hyphenated key alone, which is read first above, so normalising a
        // list again when it is cached or read back changes nothing.
        normalized.push_back(
            {{"uid", std::move(uid)}, {"name", std::move(name)}, {"ostrel-default", isDefault}});
    }
    return normalized;
}

void VLClient::cacheMicropubDestinations(
    const std::vector<VLMicropubDestinationDictionary>& destinations)
{
    auto location = micropubDestinationsCacheURL();
    if (!location) {
        return;
    }
    // Starting from an array makes an empty list come out as [] and not null, which the reader
    // would reject.
    nlohmann::json list = nlohmann::json::array();
    for (auto& destination : normalizedMicropubDestinationsFromDestinations(destinations)) {
        list.push_back(std::move(destination));
    }
    // The atomic write keeps a reader from finding a half-written list.
    platform::writeJSONFileAtomically(*location, list);
}

std::optional<std::vector<VLMicropubDestinationDictionary>>
VLClient::cachedMicropubDestinations() const
{
    auto location = micropubDestinationsCacheURL();
    if (!location) {
        return std::nullopt;
    }
    // The identity is taken before the content is read. If the file changes in between, the older
    // identity is remembered and the next call reads again; the other order could pin old content
    // to the new identity.
    auto file = service::FileIdentity::of(*location);
    if (!file) {
        // Forgets the last read, so a file that appears later is parsed afresh.
        m_destinationsRead.reset();
        return std::nullopt;
    }
    // A failed read is remembered as well, so a broken file is not parsed on each call until it
    // changes.
    if (!m_destinationsRead || !(m_destinationsRead->file == *file)) {
        m_destinationsRead =
            DestinationsRead{std::move(*file), readMicropubDestinations(*location)};
    }
    return m_destinationsRead->destinations;
}

// Looks at the size alone and parses nothing, so true does not promise that
// cachedMicropubDestinations finds a list.
bool VLClient::hasCachedMicropubDestinations() const
{
    auto location = micropubDestinationsCacheURL();
    if (!location) {
        return false;
    }
    // With an error code a missing file does not throw. The size is meaningless on failure, so the
    // error is tested first.
    std::error_code error;
    const auto size = std::filesystem::file_size(*location, error);
    return !error && size > 0;
}

void VLClient::fetchMicropubDestinationsWithToken(service::RequestOwner& owner,
                                                  const std::string& token,
                                                  const MicropubDestinationsCompletion& completion)
{
    fetchMicropubDestinationsWithToken(owner.state(), token, true, completion);
}

void VLClient::fetchMicropubDestinationsInBackgroundWithToken(
    service::RequestOwner& owner, const std::string& token,
    const MicropubDestinationsCompletion& completion)
{
    fetchMicropubDestinationsWithToken(owner.state(), token, false, completion);
}

void VLClient::fetchMicropubDestinationsWithToken(const OwnerState& owner, const std::string& token,
                                                  bool tracksNetworking,
                                                  const MicropubDestinationsCompletion& completion)
{
    auto request = accountRequest(
        "GET", "/micropub", token, client::makeError(client::kMissingTokenForMicropubConfig),
        client::makeError(client::kMicropubConfigEndpointInvalid), {{"q", "config"}});
    if (!request) {
        deliver(*m_mainQueue, completion, std::nullopt, request.error());
        return;
    }
    // Noted when the request is sent, to be compared with the account that is current when the
    // answer arrives.
    const uint64_t generation = accountGeneration();
    // The handler does not keep the client alive. If the client is gone, the list is still
    // delivered and just the caching is skipped.
    std::weak_ptr<VLClient> weakSelf = weak_from_this();
    auto handler = [mainQueue = m_mainQueue, weakSelf, generation,
                    completion](const Result<platform::HttpResponse>& answer) {
        if (auto error = http::errorFromAnswer(answer, client::kMicropubConfigFailedMessage)) {
            deliver(*mainQueue, completion, std::nullopt, std::move(error));
            return;
        }
        auto payload = lenient::fromBody(answer->body);
        if (!payload || !payload->is_object()) {
            deliver(*mainQueue, completion, std::nullopt,
                    client::makeError(client::kMicropubConfigResponseInvalid));
            return;
        }
        const nlohmann::json& destinations = lenient::valueForKey(*payload, "destination");
        // A missing key and one of another type fail alike, while an empty array is a valid answer
        // and replaces the cached list.
        if (!destinations.is_array()) {
            deliver(*mainQueue, completion, std::nullopt,
                    client::makeError(client::kMicropubConfigMissingDestination));
            return;
        }
        auto normalized = normalizedMicropubDestinationsFromDestinations(destinations);
        // An answer for an account that has signed out meanwhile must not bring its
        // destinations back into the file the sign-out removed.
        auto self = weakSelf.lock();
        if (self && self->isCurrentAccountGeneration(generation)) {
            cacheMicropubDestinations(normalized);
        }
        deliver(*mainQueue, completion, std::move(normalized), std::nullopt);
    };

    if (tracksNetworking) {
        sendCounted(owner, std::move(*request), std::move(handler));
    } else {
        sendUncounted(owner, std::move(*request), std::move(handler));
    }
}

} // namespace vl
