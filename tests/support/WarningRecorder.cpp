/*
 * Hooks into GLib's structured logging to keep GTK and GDK complaints for a test. The writer
 * function is installed with the first recorder and stays for the process; constructing and
 * destroying recorders only switches the shared flag and empties the shared list.
 */
#include "support/WarningRecorder.h"

#include <glib.h>

#include <cstring>
#include <mutex>

namespace vl::test {

namespace {

// Guards the flag and the list below, since GLib calls the writer on whichever thread logs.
std::mutex recordMutex;
bool recording = false;
std::vector<std::string> recorded;

// Gives empty text for an absent field, so a message without a domain matches neither name checked
// below.
const char* fieldText(const GLogField* fields, gsize count, const char* key)
{
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, key) == 0 && fields[i].value) {
            return static_cast<const char*>(fields[i].value);
        }
    }
    return "";
}

GLogWriterOutput recordingWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer data) noexcept
{
    if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) != 0) {
        const std::string domain = fieldText(fields, count, "GLIB_DOMAIN");
        if (domain == "Gtk" || domain == "Gdk") {
            std::lock_guard lock(recordMutex);
            if (recording) {
                recorded.push_back(domain + ": " + fieldText(fields, count, "MESSAGE"));
            }
        }
    }
    // Reached for every message, recorded or not, and after the lock is released.
    return g_log_writer_default(level, fields, count, data);
}

} // namespace

WarningRecorder::WarningRecorder()
{
    // GLib takes one writer per process; it stays and records only while a recorder lives.
    static std::once_flag installed;
    std::call_once(installed, [] { g_log_set_writer_func(&recordingWriter, nullptr, nullptr); });
    std::lock_guard lock(recordMutex);
    recorded.clear();
    recording = true;
}

WarningRecorder::~WarningRecorder()
{
    std::lock_guard lock(recordMutex);
    recording = false;
    recorded.clear();
}

std::vector<std::string> WarningRecorder::warnings() const
{
    std::lock_guard lock(recordMutex);
    return recorded;
}

} // namespace vl::test
