#include "platform/WarningAlert.h"

#include "platform/MessageAlert.h"

namespace vl::platform {

void presentWarningAlert(Gtk::Window* parent, const std::string& title, const std::string& message)
{
    presentMessageAlert(parent, {title, message, {{"ok", "OK"}}, "ok", "ok"},
                        [](const std::string&) {});
}

} // namespace vl::platform
