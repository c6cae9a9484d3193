#pragma once

#include "service/CacheFileWriter.h"
#include "service/VLHighlight.h"
#include "service/VLPathUtilities.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl::platform {
class SetAsideFiles;
}

namespace vl::service {

// The rules of the client's highlight list and of its mirror "Highlights.json". It works on a
// list it does not own, on the main thread. Records go in and out by value, so nobody shares a
// record with the store. Matching goes through an index, so loading, normalising and merging
// cost time in proportion to the number of highlights.
class HighlightStore
{
public:
    using LocationProvider = std::function<OptionalPath()>;

    // Changes go to the list and then to the file the provider names (by default
    // "Highlights.json" in the application-support folder); none keeps them in memory only.
    // With a writer the file is written from a snapshot by it, else inside the call.
    explicit HighlightStore(std::vector<VLHighlight>& items,
                            LocationProvider location = &HighlightStore::highlightsCacheURL,
                            CacheFileWriter* writer = nullptr);

    // The list the file holds; empty when it is missing. The file holds highlights not yet sent,
    // so one that cannot be read is moved aside (and reported to `setAside`, which may be null)
    // before the next write, and the highlights that can still be read in it are kept.
    static std::vector<VLHighlight>
    load(const LocationProvider& location = &HighlightStore::highlightsCacheURL,
         platform::SetAsideFiles* setAside = nullptr);

    const std::vector<VLHighlight>& items() const { return m_items; }

    // Stores a new local highlight and writes the file. Answers the stored record: when the
    // store already held the same selection, that record (it may already carry the service's
    // identifier). None when the entry is below 1 or the text is blank.
    std::optional<VLHighlight> saveLocalHighlight(int64_t entryID, const std::string& postTitle,
                                                  const std::string& postURL,
                                                  const std::string& selectionText,
                                                  int64_t selectionStart, int64_t selectionEnd);
    void assignRemoteHighlightID(const std::string& remoteHighlightID,
                                 const std::string& localHighlightID, int64_t entryID);
    // An empty list changes and writes nothing.
    void mergeRemoteHighlights(const std::vector<VLHighlight>& highlights);
    // Removes every stored highlight that is the same as the argument.
    void removeHighlight(const VLHighlight& highlight);

    // Pure rules, shared with the client's requests.
    static std::vector<VLHighlight> highlightsForEntryID(const std::vector<VLHighlight>& items,
                                                         int64_t entryID);
    // Highlights made here that the service has not acknowledged, in the list's order.
    static std::vector<VLHighlight> pendingHighlights(const std::vector<VLHighlight>& items);
    // The acknowledged service identifier of the first highlight of the list that is the same
    // as the argument; empty when there is none.
    static std::string
    acknowledgedRemoteIDOfMatchingHighlight(const VLHighlight& highlight,
                                            const std::vector<VLHighlight>& items);
    static OptionalPath highlightsCacheURL();
    static std::string generatedLocalHighlightID();
    static std::string generatedLocalHighlightID(Date now, const std::string& uuid);
    // Trimmed service identifier, else a trimmed local one not made here; empty when unsynced.
    static std::string normalizedRemoteHighlightIDForHighlight(const VLHighlight& highlight);
    // Like the remote identifier, but the "vl-" fallbacks the store makes up count as none:
    // the only identifiers a request may carry.
    static std::string acknowledgedRemoteHighlightID(const VLHighlight& highlight);
    static std::string highlightSignature(const VLHighlight& highlight);
    static bool isSameStoredHighlight(const VLHighlight& highlight, const VLHighlight& other);
    static long indexOfMatchingHighlight(const VLHighlight& highlight,
                                         const std::vector<VLHighlight>& collection);
    static VLHighlight mergedHighlightFromExisting(const std::optional<VLHighlight>& existing,
                                                   const VLHighlight& incoming);
    static int64_t highlightSortTimestamp(const VLHighlight& highlight);
    static std::vector<VLHighlight>
    sortedHighlightsFromHighlights(std::vector<VLHighlight> highlights);
    // How many highlights the store and a list read from the service keep: the newest, and
    // every one not yet sent besides.
    static constexpr size_t kHighlightLimit = 10'000;
    // A list sorted newest first, cut to the limit.
    static std::vector<VLHighlight> keptHighlights(std::vector<VLHighlight> sorted);
    static std::vector<VLHighlight>
    normalizedHighlightsFromHighlights(const std::vector<VLHighlight>& highlights);

    // The file's item objects; none for a highlight without an entry, or an item that is refused.
    static std::optional<nlohmann::json> dictionaryFromHighlight(const VLHighlight& highlight);
    static std::optional<VLHighlight> highlightFromDictionary(const nlohmann::json& item);
    static std::string fileDataFromHighlights(const std::vector<VLHighlight>& highlights);
    // The items of a damaged file that can still be read, normalised.
    static std::vector<VLHighlight> highlightsRecoveredFromFileData(const std::string& data);
    // The service's JSON Feed highlights answer, normalised.
    static std::vector<VLHighlight> highlightsFromFeedPayload(const nlohmann::json& payload,
                                                              int64_t defaultEntryID);

private:
    // Distinct: no two records of the list are the same, so only sorting is left to do.
    void replaceAndWrite(std::vector<VLHighlight> highlights, bool distinct = false);

    LocationProvider m_location;
    std::vector<VLHighlight>& m_items;
    CacheFileWriter* m_writer = nullptr;
};

} // namespace vl::service
