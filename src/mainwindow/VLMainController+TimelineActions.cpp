/*
 * Registers the main window's commands, routes them when they are chosen, and keeps their enabled
 * states, check marks and titles current. installWindowActions hands the names to the window once;
 * after that performWindowCommand takes the sharing and toolbar commands itself and passes the
 * others to performCommand. updateWindowActionsState works from one snapshot of the command state
 * and can be run again whenever something changes.
 */
#include "mainwindow/VLMainController.h"

namespace vl {

namespace {

constexpr const char* kShareCopyLink = "shareCopyLink";
constexpr const char* kShareOpenInBrowser = "shareOpenInBrowser";
constexpr const char* kShareByEmail = "shareByEmail";

} // namespace

void VLMainController::installWindowActions()
{
    if (!m_ui || m_didInstallWindowActions) {
        return;
    }
    // Set once a window is known to exist, which lets updateWindowActionsState use m_ui behind
    // this flag without a null check.
    m_didInstallWindowActions = true;
    std::vector<mainwindow::WindowCommand> commands;
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        // The sort items carry a check mark; the find item carries its tag.
        auto kind = mainwindow::WindowCommand::Kind::Plain;
        if (name == "sortNewestAtTop" || name == "sortOldestAtTop") {
            kind = mainwindow::WindowCommand::Kind::Check;
        } else if (name == "performFindPanelAction") {
            kind = mainwindow::WindowCommand::Kind::Tagged;
        }
        commands.push_back({name, kind});
    }
    // The sharing menu's items act on the entry that was shared.
    for (const char* name : {kShareCopyLink, kShareOpenInBrowser, kShareByEmail}) {
        commands.push_back({name});
    }
    commands.push_back({kToolbarNewPostAction});
    m_ui->addCommands(commands);
    updateWindowActionsState();
}

void VLMainController::performWindowCommand(const std::string& name, std::optional<int> tag)
{
    if (name == kShareCopyLink) {
        copySharedLink();
    } else if (name == kShareOpenInBrowser) {
        openSharedLinkInBrowser();
    } else if (name == kShareByEmail) {
        emailSharedItem();
    } else if (name == kToolbarNewPostAction) {
        // The header bar's New Post is a control, not the menu's "New Post..." item: without a
        // selection its composer starts empty.
        openPostWindow("");
    } else {
        performCommand(name, tag);
    }
}

void VLMainController::updateWindowActionsState()
{
    const mainwindow::CommandState state = commandState();
    if (m_didInstallWindowActions) {
        m_ui->setCommandEnabled(kToolbarNewPostAction, state.canOpenPostWindow);
    }
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        const mainwindow::CommandValidation validation = mainwindow::validateCommand(name, state);
        if (m_didInstallWindowActions) {
            m_ui->setCommandEnabled(name, validation.enabled);
            // A command without a state has no check mark to set, so its mark is left alone.
            if (validation.state) {
                m_ui->setCommandChecked(name, *validation.state);
            }
        }
        if (validation.title && m_headerBar) {
            // Remembers the last title sent and skips repeats. A new name starts as an empty
            // string, so its first non-empty title goes out; setHeaderBar clears the map so that a
            // new bar receives the titles again.
            auto& shown = m_commandTitles[name];
            if (shown != *validation.title) {
                shown = *validation.title;
                m_headerBar->setCommandTitle(name, shown);
            }
        }
    }
}

} // namespace vl
