/*
 * Pairs a handler id with a weak reference to the instance it belongs to, and uses both to
 * disconnect at most once. A GWeakRef is registered with its object by address, so it cannot be
 * moved as plain bytes; moves therefore start from an initialised empty connection and go through
 * swap(), which rewrites both references with GLib's calls.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace vl::glib {

// One C signal handler, disconnected when the connection goes. The instance is held
// weakly, so an instance that died first is simply forgotten.
class SignalConnection
{
public:
    SignalConnection() { g_weak_ref_init(&m_instance, nullptr); }
    SignalConnection(gpointer instance, gulong handlerID) : m_handlerID(handlerID)
    {
        // A handler id of 0 means that connecting failed, so no instance is remembered.
        g_weak_ref_init(&m_instance, handlerID ? instance : nullptr);
    }
    ~SignalConnection()
    {
        disconnect();
        g_weak_ref_clear(&m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept : SignalConnection() { swap(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            swap(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    // g_signal_connect with ownership of the handler.
    static SignalConnection connect(gpointer instance, const char* signal, GCallback handler,
                                    gpointer data)
    {
        return SignalConnection(instance, g_signal_connect(instance, signal, handler, data));
    }

    bool isConnected() const { return m_handlerID != 0; }

    void disconnect()
    {
        // The id is cleared first, so a nested or repeated call finds nothing to disconnect.
        gulong id = std::exchange(m_handlerID, 0);
        // The get returns a strong reference or null, which keeps the instance alive through the
        // disconnect and must be released below.
        if (gpointer instance = g_weak_ref_get(&m_instance)) {
            // The handler may already be gone by other means, and GLib warns when told to
            // disconnect an unknown id.
            if (id != 0 && g_signal_handler_is_connected(instance, id)) {
                g_signal_handler_disconnect(instance, id);
            }
            g_object_unref(instance);
        }
        g_weak_ref_set(&m_instance, nullptr);
    }

private:
    void swap(SignalConnection& other) noexcept
    {
        // Both strong references are taken before either weak one is rewritten, so neither
        // instance can vanish halfway.
        gpointer mine = g_weak_ref_get(&m_instance);
        gpointer theirs = g_weak_ref_get(&other.m_instance);
        g_weak_ref_set(&m_instance, theirs);
        g_weak_ref_set(&other.m_instance, mine);
        if (mine) {
            g_object_unref(mine);
        }
        if (theirs) {
            g_object_unref(theirs);
        }
        std::swap(m_handlerID, other.m_handlerID);
    }

    GWeakRef m_instance;
    gulong m_handlerID = 0;
};

} // namespace vl::glib
