#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace vl {

// One entry as the service sent it; the timeline reads its keys. Shared and read-only.
using VLFeedEntryDictionary = std::shared_ptr<const nlohmann::json>;

// What an entries sync has gathered so far: the first entries of a list its run only appends
// to. Every call of a sync hands over everything gathered so far, so a call is a view of the
// run's one list, not a copy of it: a run of n entries in p pages costs n, not n times p.
// Main thread only. Iterators last until the run's next page; indices and views stay good.
class GatheredEntries
{
public:
    using Store = std::deque<VLFeedEntryDictionary>;
    using const_iterator = Store::const_iterator;

    GatheredEntries() = default;
    // A list of its own, for a single delivery.
    explicit GatheredEntries(std::vector<VLFeedEntryDictionary> entries)
        : m_store(std::make_shared<Store>(std::make_move_iterator(entries.begin()),
                                          std::make_move_iterator(entries.end()))),
          m_count(m_store->size())
    {}
    // The first count entries of a run's list.
    GatheredEntries(std::shared_ptr<const Store> store, size_t count)
        : m_store(std::move(store)), m_count(m_store ? count : 0)
    {}

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const VLFeedEntryDictionary& operator[](size_t index) const { return (*m_store)[index]; }
    const_iterator begin() const { return m_store ? m_store->cbegin() : Store::const_iterator(); }
    const_iterator end() const
    {
        return m_store ? m_store->cbegin() + static_cast<std::ptrdiff_t>(m_count)
                       : Store::const_iterator();
    }

    // Whether this view holds everything the earlier one did, in the same places: a later
    // call of the same run.
    bool extends(const GatheredEntries& earlier) const
    {
        return earlier.m_count == 0 || (m_store == earlier.m_store && m_count >= earlier.m_count);
    }

    std::vector<VLFeedEntryDictionary> toVector() const { return {begin(), end()}; }

private:
    std::shared_ptr<const Store> m_store;
    size_t m_count = 0;
};

} // namespace vl
