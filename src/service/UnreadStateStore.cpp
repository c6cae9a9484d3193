#include "service/UnreadStateStore.h"

#include "platform/Files.h"
#include "service/JsonReaders.h"
#include "service/VLPathUtilities.h"

#include <memory>
#include <utility>

namespace vl::service {

namespace {

constexpr const char* kUnreadCacheFilename = "UnreadEntryIDs.json";

OptionalPath unreadEntryIDsCacheURL()
{
    return VLPathUtilities::appFileURLForSearchPathDirectory(VLSearchPathDirectory::Caches,
                                                             kUnreadCacheFilename, true);
}

} // namespace

UnreadStateStore::UnreadStateStore(CacheFileWriter* writer) : m_writer(writer), m_entryIDs(load())
{}

int64_t UnreadStateStore::nextRequestID()
{
    m_requestIDCounter += 1;
    return m_requestIDCounter;
}

VLEntryIDSet UnreadStateStore::merge(std::optional<VLEntryIDSet> remote, int64_t requestID,
                                     bool apply)
{
    const bool applied = apply && remote && m_latestAppliedRequestID <= requestID;
    const VLEntryIDSet& base = applied ? *remote : m_entryIDs;
    if (applied) {
        m_latestAppliedRequestID = requestID;
        m_current.reset();
    }
    VLEntryIDSet result = base;
    std::map<int64_t, bool> kept;
    for (const auto& [entryID, markedUnread] : m_overrides) {
        if (applied && (base.count(entryID) > 0) == markedUnread) {
            // The service's list now says the same; the override has done its work.
            continue;
        }
        if (markedUnread) {
            result.insert(entryID);
        } else {
            result.erase(entryID);
        }
        kept.emplace(entryID, markedUnread);
    }
    m_overrides = std::move(kept);
    if (applied) {
        m_entryIDs = result;
        write();
    }
    return result;
}

std::shared_ptr<const VLEntryIDSet> UnreadStateStore::current()
{
    if (!m_current) {
        m_current = std::make_shared<const VLEntryIDSet>(merge(std::nullopt, 0, false));
    }
    return m_current;
}

void UnreadStateStore::record(const std::vector<int64_t>& entryIDs, bool markedUnread)
{
    m_current.reset();
    for (int64_t entryID : entryIDs) {
        if (markedUnread) {
            m_entryIDs.insert(entryID);
        } else {
            m_entryIDs.erase(entryID);
        }
        m_overrides[entryID] = markedUnread;
    }
    write();
}

void UnreadStateStore::clear()
{
    m_current.reset();
    m_entryIDs.clear();
    m_overrides.clear();
}

VLEntryIDSet UnreadStateStore::entryIDsFromPayload(const nlohmann::json& payload)
{
    VLEntryIDSet entryIDs;
    if (!payload.is_array()) {
        return entryIDs;
    }
    for (const auto& element : payload) {
        const int64_t entryID = lenient::integerValue(element);
        if (entryID > 0) {
            entryIDs.insert(entryID);
        }
    }
    return entryIDs;
}

std::string UnreadStateStore::fileText(const VLEntryIDSet& entryIDs)
{
    // A std::set is already in ascending order.
    nlohmann::json array = nlohmann::json::array();
    for (int64_t entryID : entryIDs) {
        array.push_back(entryID);
    }
    return array.dump();
}

VLEntryIDSet UnreadStateStore::load()
{
    auto path = unreadEntryIDsCacheURL();
    if (!path) {
        return {};
    }
    auto json = platform::readJSONFile(*path);
    if (!json || !json->is_array()) {
        return {};
    }
    return entryIDsFromPayload(*json);
}

void UnreadStateStore::writeNow(const VLEntryIDSet& entryIDs)
{
    if (auto path = unreadEntryIDsCacheURL()) {
        platform::writeFileAtomically(*path, fileText(entryIDs));
    }
}

void UnreadStateStore::write()
{
    auto path = unreadEntryIDsCacheURL();
    if (!path || !m_writer) {
        return;
    }
    // The writer serialises an immutable copy; the set here goes on changing.
    auto snapshot = std::make_shared<const VLEntryIDSet>(m_entryIDs);
    m_writer->write(*path,
                    [snapshot]() -> std::optional<std::string> { return fileText(*snapshot); });
}

} // namespace vl::service
