#pragma once

#include "service/CacheFileWriter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vl {
// Entry identifiers, compared by value.
using VLEntryIDSet = std::set<int64_t>;
} // namespace vl

namespace vl::service {

// The unread identifiers the client knows: the last applied list from the service, the read
// and unread changes the service accepted but no list has confirmed yet, the order of the
// list requests, and the mirror "UnreadEntryIDs.json". Main thread only; the file is written
// by the serial writer from a snapshot.
class UnreadStateStore
{
public:
    // Starts with the set the file holds; writes go to the writer (none: not written).
    explicit UnreadStateStore(CacheFileWriter* writer);

    // The number of the next list request of this run (1 for the first).
    int64_t nextRequestID();
    // Applies a fetched set when asked to and no later request's set was applied, keeps the
    // overrides it does not confirm, and answers the set with them.
    VLEntryIDSet merge(std::optional<VLEntryIDSet> remote, int64_t requestID, bool apply);
    // What merge answers without a list, shared: the same set until the state changes, so the
    // calls of a long sync hand over one set, not a copy each.
    std::shared_ptr<const VLEntryIDSet> current();
    // A change the service accepted: applied to the set and kept as an override.
    void record(const std::vector<int64_t>& entryIDs, bool markedUnread);
    // Sign-out: the set and the overrides go; the request order stays.
    void clear();

    const VLEntryIDSet& entryIDs() const { return m_entryIDs; }
    const std::map<int64_t, bool>& overrides() const { return m_overrides; }

    // The identifiers above 0 of a JSON array (numbers or numeric texts).
    static VLEntryIDSet entryIDsFromPayload(const nlohmann::json& payload);
    // A sorted compact JSON array ("[]" when empty).
    static std::string fileText(const VLEntryIDSet& entryIDs);
    // The file's set; empty when it is missing or no JSON array.
    static VLEntryIDSet load();
    // Writes the file inside the call.
    static void writeNow(const VLEntryIDSet& entryIDs);

private:
    void write();

    CacheFileWriter* m_writer;
    VLEntryIDSet m_entryIDs;
    std::map<int64_t, bool> m_overrides;
    std::shared_ptr<const VLEntryIDSet> m_current;
    int64_t m_requestIDCounter = 0;
    int64_t m_latestAppliedRequestID = 0;
};

} // namespace vl::service
