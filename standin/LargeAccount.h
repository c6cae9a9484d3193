#pragma once

#include "standin/ServiceState.h"

namespace vl::standin {

// Replaces the account's entries with a large, evenly spread set for benchmarks: entryCount
// entries over the span before now, newest first, across the followed feeds, with content of
// the sizes real feeds send (a few kilobytes of HTML, a summary, now and then an enclosure).
// About a third are unread and a few starred. The same arguments give the same account.
void seedLargeAccount(ServiceState& state, TimePoint now, int entryCount,
                      std::chrono::seconds span);

} // namespace vl::standin
