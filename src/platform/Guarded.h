#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace vl::platform {

// The callback behind a lifetime guard: called with the same arguments while `alive` lives;
// once it has gone the call does nothing and answers a default value (false, none, empty).
// For callbacks an object hands out that capture it by pointer. Main thread.
template <typename Callback> auto guarded(std::weak_ptr<void> alive, Callback callback)
{
    return [alive = std::move(alive), callback = std::move(callback)](auto&&... args) mutable {
        using Answer = decltype(callback(std::forward<decltype(args)>(args)...));
        const auto held = alive.lock();
        if constexpr (std::is_void_v<Answer>) {
            if (held) {
                callback(std::forward<decltype(args)>(args)...);
            }
        } else {
            return held ? callback(std::forward<decltype(args)>(args)...) : Answer{};
        }
    };
}

} // namespace vl::platform
