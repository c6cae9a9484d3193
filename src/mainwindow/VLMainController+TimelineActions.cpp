#include "mainwindow/VLMainController.h"

#include <glibmm/variant.h>

namespace vl {

namespace {

// The sort items carry a check mark; the find item carries its tag.
bool isCheckCommand(const std::string& name)
{
    return name == "sortNewestAtTop" || name == "sortOldestAtTop";
}

std::optional<int> intParameter(const Glib::VariantBase& parameter)
{
    if (!parameter || !parameter.is_of_type(Glib::VARIANT_TYPE_INT32)) {
        return std::nullopt;
    }
    return Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(parameter).get();
}

} // namespace

void VLMainController::installWindowActions()
{
    if (!m_window || !m_windowActions.empty()) {
        return;
    }
    auto add = [this](const std::string& name, std::function<void(std::optional<int>)> run,
                      Glib::RefPtr<Gio::SimpleAction> action) {
        // A handler of our own, so a check item's mark is what validation says rather than
        // what the last click left.
        action->signal_activate().connect(
            whileAlive([run = std::move(run)](const Glib::VariantBase& parameter) {
                run(intParameter(parameter));
            }));
        m_window->add_action(action);
        m_windowActions[name] = action;
    };
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        Glib::RefPtr<Gio::SimpleAction> action;
        if (isCheckCommand(name)) {
            action = Gio::SimpleAction::create_bool(name, false);
        } else if (name == "performFindPanelAction") {
            action = Gio::SimpleAction::create(name, Glib::VARIANT_TYPE_INT32);
        } else {
            action = Gio::SimpleAction::create(name);
        }
        add(
            name, [this, name](std::optional<int> tag) { performCommand(name, tag); }, action);
    }
    // The sharing menu's items act on the entry that was shared.
    add(
        "shareCopyLink", [this](std::optional<int>) { copySharedLink(); },
        Gio::SimpleAction::create("shareCopyLink"));
    add(
        "shareOpenInBrowser", [this](std::optional<int>) { openSharedLinkInBrowser(); },
        Gio::SimpleAction::create("shareOpenInBrowser"));
    add(
        "shareByEmail", [this](std::optional<int>) { emailSharedItem(); },
        Gio::SimpleAction::create("shareByEmail"));
    // The header bar's New Post is a control, not the menu's "New Post..." item: without a
    // selection its composer starts empty.
    add(
        kToolbarNewPostAction, [this](std::optional<int>) { openPostWindow(""); },
        Gio::SimpleAction::create(kToolbarNewPostAction));
    updateWindowActionsState();
}

void VLMainController::updateWindowActionsState()
{
    const mainwindow::CommandState state = commandState();
    if (auto it = m_windowActions.find(kToolbarNewPostAction); it != m_windowActions.end()) {
        it->second->set_enabled(state.canOpenPostWindow);
    }
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        const mainwindow::CommandValidation validation = mainwindow::validateCommand(name, state);
        if (auto it = m_windowActions.find(name); it != m_windowActions.end()) {
            const auto& action = it->second;
            if (action->get_enabled() != validation.enabled) {
                action->set_enabled(validation.enabled);
            }
            if (validation.state) {
                action->set_state(Glib::Variant<bool>::create(*validation.state));
            }
        }
        if (validation.title && m_chrome) {
            auto& shown = m_commandTitles[name];
            if (shown != *validation.title) {
                shown = *validation.title;
                m_chrome->setCommandTitle(name, shown);
            }
        }
    }
}

} // namespace vl
