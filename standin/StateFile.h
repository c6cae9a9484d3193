#pragma once

#include "platform/Error.h"
#include "standin/ServiceState.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace vl::standin {

// What the user changed in the account, kept between runs of the stand-in: read and bookmark
// state, subscriptions and the entries of feeds followed later, highlights, posts and the
// Lookback's day. The seed is made again from the current time on each start, with the same
// identifiers, and this goes over it, so the account stays a recent week without losing what
// the user did.
nlohmann::json userStateJSON(const ServiceState& state);
// Puts saved changes over a freshly seeded state; a malformed document changes nothing.
Result<void> applyUserState(ServiceState& state, const nlohmann::json& saved);

// A missing file leaves the state as seeded; an unreadable or malformed one is an error, so
// it is never written over unread.
Result<void> loadStateFile(const std::filesystem::path& path, ServiceState& state);
// Written whole through a temporary and a rename.
Result<void> saveStateFile(const std::filesystem::path& path, const ServiceState& state);

} // namespace vl::standin
