#include "platform/WarningAlert.h"

#include "platform/MessageAlert.h"

#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>

#include <cstdint>

namespace vl::platform {

namespace {

// What marks a window as one of these alerts: its place in line.
constexpr const char* kOrderKey = "vesket-warning-alert-order";

void deleteOrder(gpointer order) noexcept
{
    delete static_cast<uint64_t*>(order);
}

} // namespace

void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message)
{
    // One alert at a time: the same alert again (a sign-in callback repeated) is the one that
    // shows, and another waits for it to be answered. The alerts themselves are the record, so
    // nothing outlives them; an answered one has no content left and counts no more.
    Gtk::Window* last = nullptr;
    uint64_t lastOrder = 0;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        const auto* order =
            static_cast<const uint64_t*>(g_object_get_data(G_OBJECT(window->gobj()), kOrderKey));
        const auto content = order ? messageAlertContent(*window) : std::nullopt;
        if (!content) {
            continue;
        }
        if (content->title == title) {
            if (content->message != message) {
                setMessageAlertMessage(*window, message);
            }
            if (window->get_visible()) {
                window->present();
            }
            return;
        }
        if (!last || *order > lastOrder) {
            last = window;
            lastOrder = *order;
        }
    }

    Gtk::Window* alert = makeMessageAlert(parent, {title, message, {{"ok", "OK"}}, "ok", "ok"},
                                          [](const std::string&) {});
    g_object_set_data_full(G_OBJECT(alert->gobj()), kOrderKey, new uint64_t(lastOrder + 1),
                           deleteOrder);
    if (!last) {
        alert->present();
        return;
    }
    // Shown once the alert before it is answered, or gone with its window.
    last->signal_destroy().connect(sigc::track_obj([alert] { alert->present(); }, *alert));
}

} // namespace vl::platform
