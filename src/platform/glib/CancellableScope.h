#pragma once

#include "platform/glib/ObjectPtr.h"

#include <gio/gio.h>

namespace vl::glib {

// The cancellable of the async operations an owner starts; cancels them when the owner
// goes, so their callbacks see G_IO_ERROR_CANCELLED instead of a dead owner.
class CancellableScope
{
public:
    CancellableScope() : m_cancellable(adopt(g_cancellable_new())) {}
    ~CancellableScope() { cancel(); }
    CancellableScope(CancellableScope&&) noexcept = default;
    CancellableScope& operator=(CancellableScope&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancellable = std::move(other.m_cancellable);
        }
        return *this;
    }
    CancellableScope(const CancellableScope&) = delete;
    CancellableScope& operator=(const CancellableScope&) = delete;

    GCancellable* get() const { return m_cancellable.get(); }
    bool isCancelled() const { return !m_cancellable || g_cancellable_is_cancelled(get()); }

    void cancel()
    {
        if (m_cancellable) {
            g_cancellable_cancel(m_cancellable.get());
        }
    }
    // Cancels what runs and starts afresh for the next operations.
    void renew()
    {
        cancel();
        m_cancellable = adopt(g_cancellable_new());
    }

private:
    ObjectPtr<GCancellable> m_cancellable;
};

} // namespace vl::glib
