/*
 * Ties the life of a sigc++ slot to a move-only object, so that exactly one owner disconnects it.
 */
#pragma once

#include <sigc++/connection.h>

#include <utility>

namespace vl::glib {

// A sigc++ connection that disconnects when it goes.
class ScopedConnection
{
public:
    ScopedConnection() = default;
    // Left implicit so that the result of a signal's connect() can be assigned directly.
    ScopedConnection(const sigc::connection& connection) : m_connection(connection) {}
    ~ScopedConnection() { m_connection.disconnect(); }
    // The source gets an empty connection, so its destructor disconnects nothing.
    ScopedConnection(ScopedConnection&& other) noexcept
        : m_connection(std::exchange(other.m_connection, sigc::connection()))
    {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept
    {
        if (this != &other) {
            // Dropping the old connection object alone would leave its slot connected.
            m_connection.disconnect();
            m_connection = std::exchange(other.m_connection, sigc::connection());
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    void disconnect() { m_connection.disconnect(); }
    bool connected() const { return m_connection.connected(); }

private:
    sigc::connection m_connection;
};

} // namespace vl::glib
