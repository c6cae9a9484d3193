#pragma once

#include "platform/MainQueue.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vl::glib {

// GLib sources as the program's one timer type, for code that runs on the default main context
// without a main queue (widgets, the transport). The handle destroys the source when it goes
// or is cancelled, and is safe after the source ended on its own (a one-shot that returned
// false).

// Takes the caller's reference to a source attached to its context.
inline platform::TimerHandle ownSource(GSource* source)
{
    return platform::TimerHandle([source] {
        if (!g_source_is_destroyed(source)) {
            g_source_destroy(source);
        }
        g_source_unref(source);
    });
}

// Takes an id from a call that attaches a source to the default main context (a bus watch).
inline platform::TimerHandle ownSourceId(guint id)
{
    GSource* source = id != 0 ? g_main_context_find_source_by_id(nullptr, id) : nullptr;
    return source ? ownSource(g_source_ref(source)) : platform::TimerHandle();
}

namespace detail {

using SourceCallback = std::function<bool()>;

inline gboolean dispatchSource(gpointer data) noexcept
{
    // GLib keeps the callback data alive during dispatch, even when the callback cancels its
    // own handle.
    return (*static_cast<SourceCallback*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

inline void destroySourceCallback(gpointer data) noexcept
{
    delete static_cast<SourceCallback*>(data);
}

inline platform::TimerHandle attach(GSource* source, SourceCallback callback)
{
    g_source_set_callback(source, &dispatchSource, new SourceCallback(std::move(callback)),
                          &destroySourceCallback);
    g_source_attach(source, nullptr);
    return ownSource(source); // keeps the reference g_*_source_new gave
}

} // namespace detail

// Calls the function after the delay, again while it answers true.
inline platform::TimerHandle timeout(guint milliseconds, std::function<bool()> callback)
{
    return detail::attach(g_timeout_source_new(milliseconds), std::move(callback));
}

// Calls the function on the next turn of the main loop, again while it answers true.
inline platform::TimerHandle idle(std::function<bool()> callback)
{
    return detail::attach(g_idle_source_new(), std::move(callback));
}

// The same, once every other idle that waits has run (G_PRIORITY_LOW).
inline platform::TimerHandle idleAfterOthers(std::function<bool()> callback)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_LOW);
    return detail::attach(source, std::move(callback));
}

// Owns objects that must outlive the handler that lets them go (a dialog inside its own
// response): each goes on the next turn of the main loop after deleteLater, and whatever is
// still kept goes with the owner.
template <class T> class DeferredDeletion
{
public:
    T* keep(T* object)
    {
        m_kept.emplace_back(object);
        return object;
    }
    void deleteLater(T* object)
    {
        auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                 [object](const auto& held) { return held.get() == object; });
        if (kept != m_kept.end()) {
            m_waiting.push_back(std::move(*kept));
            m_kept.erase(kept);
        } else {
            m_waiting.emplace_back(object);
        }
        m_timer = idle([this] {
            auto waiting = std::move(m_waiting);
            m_waiting.clear();
            return false;
        });
    }

private:
    std::vector<std::unique_ptr<T>> m_kept;
    std::vector<std::unique_ptr<T>> m_waiting;
    platform::TimerHandle m_timer;
};

} // namespace vl::glib
