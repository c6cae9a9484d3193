#include "platform/MessageAlert.h"

#include "platform/ApplicationWindows.h"
#include "platform/PopoverMenus.h"
#include "platform/glib/Timers.h"

#include <gtkmm/window.h>

#include <adwaita.h>
#include <utility>

namespace vl::platform {

namespace {

constexpr const char* kContentKey = "vesket-alert-content";
constexpr const char* kDestroyKey = "vesket-alert-destroy";

struct Answered
{
    std::function<void(const std::string&)> handler;
};

void deleteContent(gpointer data) noexcept
{
    delete static_cast<AlertContent*>(data);
}

void deleteAnswered(gpointer data, GClosure*) noexcept
{
    delete static_cast<Answered*>(data);
}

void deleteTimer(gpointer data) noexcept
{
    delete static_cast<TimerHandle*>(data);
}

void respond(AdwMessageDialog* dialog, const char* response, gpointer data) noexcept
{
    auto* answered = static_cast<Answered*>(data);
    auto handler = std::move(answered->handler);
    answered->handler = nullptr;
    if (!handler) {
        return;
    }
    const std::string answer = response ? response : "";
    // Hidden at once, so that what the handler shows next is not held by it; destroyed on the
    // next turn, once the dialog is done with its own signal. The timer goes with the dialog.
    GtkWindow* window = GTK_WINDOW(dialog);
    g_object_set_data(G_OBJECT(window), kContentKey, nullptr);
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    // The keyboard goes back where it was in the parent, so its keys work at once.
    if (GtkWindow* parent = gtk_window_get_transient_for(window)) {
        focusRemembered(wrapWindow(parent));
    }
    g_object_set_data_full(G_OBJECT(window), kDestroyKey, new TimerHandle(glib::idle([window] {
                               gtk_window_destroy(window);
                               return false;
                           })),
                           deleteTimer);
    handler(answer);
}

AdwResponseAppearance appearance(AlertAnswer::Look look)
{
    switch (look) {
    case AlertAnswer::Look::Suggested:
        return ADW_RESPONSE_SUGGESTED;
    case AlertAnswer::Look::Destructive:
        return ADW_RESPONSE_DESTRUCTIVE;
    case AlertAnswer::Look::Plain:
        break;
    }
    return ADW_RESPONSE_DEFAULT;
}

} // namespace

Gtk::Window* presentMessageAlert(Gtk::Window* parent, const AlertContent& content,
                                 std::function<void(const std::string& answer)> answered)
{
    Gtk::Window* window = makeMessageAlert(parent, content, std::move(answered));
    window->present();
    return window;
}

Gtk::Window* makeMessageAlert(Gtk::Window* parent, const AlertContent& content,
                              std::function<void(const std::string& answer)> answered)
{
    adw_init();
    GtkWidget* widget =
        adw_message_dialog_new(parent ? parent->gobj() : nullptr, content.title.c_str(), nullptr);
    AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(widget);
    // Named in the window list and to assistive technology as it reads.
    gtk_window_set_title(GTK_WINDOW(widget), content.title.c_str());
    // Service texts are plain text, never markup.
    adw_message_dialog_set_body_use_markup(dialog, FALSE);
    adw_message_dialog_set_body(dialog, content.message.c_str());
    for (const AlertAnswer& answer : content.answers) {
        adw_message_dialog_add_response(dialog, answer.id.c_str(), answer.label.c_str());
        adw_message_dialog_set_response_appearance(dialog, answer.id.c_str(),
                                                   appearance(answer.look));
        adw_message_dialog_set_response_enabled(dialog, answer.id.c_str(), answer.enabled);
    }
    if (!content.defaultAnswer.empty()) {
        adw_message_dialog_set_default_response(dialog, content.defaultAnswer.c_str());
    }
    if (!content.closeAnswer.empty()) {
        adw_message_dialog_set_close_response(dialog, content.closeAnswer.c_str());
    }
    g_object_set_data_full(G_OBJECT(dialog), kContentKey, new AlertContent(content), deleteContent);
    g_signal_connect_data(dialog, "response", G_CALLBACK(respond),
                          new Answered{std::move(answered)}, deleteAnswered, GConnectFlags{});

    Gtk::Window* window = &wrapWindow(GTK_WINDOW(widget));
    // Its own close after a click only hides it: it goes once its answer has been handled.
    gtk_window_set_hide_on_close(GTK_WINDOW(widget), TRUE);
    // An alert about a window that has gone has nothing left to say.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    if (parent) {
        rememberFocus(*parent);
        attachModal(*window, *parent);
    } else {
        // Without a parent, modal means modal for every window of the program.
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    }
    addToApplication(*window);
    return window;
}

std::optional<AlertContent> messageAlertContent(Gtk::Window& alert)
{
    auto* content =
        static_cast<AlertContent*>(g_object_get_data(G_OBJECT(alert.gobj()), kContentKey));
    if (!content) {
        return std::nullopt;
    }
    return *content;
}

void setMessageAlertMessage(Gtk::Window& alert, const std::string& message)
{
    auto* content =
        static_cast<AlertContent*>(g_object_get_data(G_OBJECT(alert.gobj()), kContentKey));
    if (!content) {
        return;
    }
    content->message = message;
    adw_message_dialog_set_body(ADW_MESSAGE_DIALOG(alert.gobj()), message.c_str());
}

void answerMessageAlert(Gtk::Window& alert, const std::string& answer)
{
    if (ADW_IS_MESSAGE_DIALOG(alert.gobj())) {
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(alert.gobj()), answer.c_str());
    }
}

} // namespace vl::platform
