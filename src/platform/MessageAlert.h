#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace vl::platform {

// One answer an alert offers: what it reports, its button's label and how the button looks.
struct AlertAnswer
{
    enum class Look
    {
        Plain,
        // The answer the alert suggests.
        Suggested,
        // An answer that destroys or loses something (Delete, Unsubscribe, Don't Save).
        Destructive,
    };
    std::string id;
    std::string label;
    Look look = Look::Plain;
    // A disabled answer shows but cannot be chosen.
    bool enabled = true;
};

// What an alert says and offers.
struct AlertContent
{
    std::string title;
    // Plain text under the title, never markup.
    std::string message;
    // In the order the buttons show.
    std::vector<AlertAnswer> answers;
    // Return chooses it.
    std::string defaultAnswer;
    // Escape and the window manager's close choose it.
    std::string closeAnswer;
};

// An alert in the desktop's style: the title as its heading, the message under it, a button
// for each answer. Modal for its parent alone and placed over it, or for every window of the
// program without one. `answered` runs once, on the main thread, with the answer's id; the
// alert is gone once it has run, and goes with its parent unanswered. Answers the alert's window.
Gtk::Window* presentMessageAlert(Gtk::Window* parent, const AlertContent& content,
                                 std::function<void(const std::string& answer)> answered);
// The alert presentMessageAlert shows, made but not shown yet: presenting it shows it.
Gtk::Window* makeMessageAlert(Gtk::Window* parent, const AlertContent& content,
                              std::function<void(const std::string& answer)> answered);

// For a window presentMessageAlert made: its title, message and answers; none for another,
// or once it has been answered.
std::optional<AlertContent> messageAlertContent(Gtk::Window& alert);
// The alert says the message instead, as plain text.
void setMessageAlertMessage(Gtk::Window& alert, const std::string& message);
// Chooses an answer of the alert as its button does.
void answerMessageAlert(Gtk::Window& alert, const std::string& answer);

} // namespace vl::platform
