#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace vl::glib {

// Owns a timeout or idle source on the default main context and destroys it when the
// owner goes. Safe after the source ended on its own (a one-shot that returned false).
class SourceId
{
public:
    SourceId() = default;
    // Takes an id from g_timeout_add and friends, on the default main context.
    explicit SourceId(guint id)
    {
        if (id != 0) {
            if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) {
                m_source = g_source_ref(source);
            }
        }
    }
    ~SourceId() { reset(); }
    SourceId(SourceId&& other) noexcept : m_source(std::exchange(other.m_source, nullptr)) {}
    SourceId& operator=(SourceId&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_source = std::exchange(other.m_source, nullptr);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

    // Calls the function after the delay, again while it answers true.
    static SourceId timeout(guint milliseconds, std::function<bool()> callback)
    {
        return attach(g_timeout_source_new(milliseconds), std::move(callback));
    }
    static SourceId idle(std::function<bool()> callback)
    {
        return attach(g_idle_source_new(), std::move(callback));
    }

    // Whether the source is still going to run.
    bool isActive() const { return m_source && !g_source_is_destroyed(m_source); }
    explicit operator bool() const { return isActive(); }

    void reset()
    {
        if (GSource* source = std::exchange(m_source, nullptr)) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }

private:
    using Callback = std::function<bool()>;

    static SourceId attach(GSource* source, Callback callback)
    {
        g_source_set_callback(source, &SourceId::dispatch, new Callback(std::move(callback)),
                              &SourceId::destroyCallback);
        g_source_attach(source, nullptr);
        SourceId result;
        result.m_source = source; // keeps the reference g_*_source_new gave
        return result;
    }
    static gboolean dispatch(gpointer data) noexcept
    {
        // GLib keeps the callback data alive during dispatch, even when the callback
        // destroys its own SourceId.
        return (*static_cast<Callback*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    static void destroyCallback(gpointer data) noexcept { delete static_cast<Callback*>(data); }

    GSource* m_source = nullptr;
};

} // namespace vl::glib
