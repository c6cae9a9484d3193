#include "app/VLAppDelegate.h"

#include "BuildConfig.h"
#include "platform/MainQueue.h"
#include "platform/UserSettings.h"
#include "service/VLBrowserHelpers.h"

#include <glibmm/variant.h>

#include <utility>

namespace vl {

namespace app {

bool isTokenRejection(const OptionalError& error)
{
    if (!error) {
        return true;
    }
    if (error->domain != client::kErrorDomain) {
        // The transport's own failure: the service was never reached.
        return false;
    }
    const long code = error->code;
    // 4xx: the service answered and refused the token. 1000 and up: the client's own codes,
    // here a 2xx answer it could not read as a verification.
    return (code >= 400 && code <= 499) || code >= 1000;
}

} // namespace app

namespace {

constexpr const char* kShowTitleFieldKey = "ShowTitleField";

} // namespace

VLAppDelegate::VLAppDelegate(app::AppServices services) : m_services(std::move(services)) {}

VLAppDelegate::~VLAppDelegate() = default;

void VLAppDelegate::applicationDidFinishLaunching()
{
    platform::assertMainThread();
    if (m_client) {
        return;
    }
    m_client = m_services.makeClient ? m_services.makeClient() : std::make_shared<VLClient>();
    m_authController = std::make_unique<VLAuthController>(m_client);
    m_sessionController = std::make_unique<VLSessionController>();
    // While a saved token is being verified nothing is shown.
    if (m_sessionController->hasToken()) {
        verifySavedTokenAndContinue();
    } else {
        showWelcomeWindow();
    }
    validateMenuItems();
}

void VLAppDelegate::application(const std::vector<std::string>& openURLs)
{
    platform::assertMainThread();
    if (!m_authController) {
        return;
    }
    auto self = shared_from_this();
    for (const auto& url : openURLs) {
        const bool accepted = m_authController->handleCallbackURL(
            url, [self](std::optional<std::string> token, OptionalError error) {
                if (!error && token && !token->empty()) {
                    auto saved = self->m_sessionController->saveToken(*token);
                    if (!saved.ok()) {
                        // Without the keyring the sign-in would not survive this run, and the
                        // verification would find no token to check.
                        self->presentSignInError(saved.error().message);
                        return;
                    }
                    self->verifySavedTokenAndContinue();
                    return;
                }
                self->presentSignInError(error ? error->message : std::string());
            });
        if (accepted) {
            break;
        }
    }
}

void VLAppDelegate::applicationWillTerminate()
{
    if (m_services.cleanupCachedAudioFiles) {
        m_services.cleanupCachedAudioFiles();
    }
}

void VLAppDelegate::showMainWindowAction()
{
    showMainWindow();
}

void VLAppDelegate::showPreferences()
{
    if (m_mainController) {
        m_mainController->showPreferences();
    }
}

void VLAppDelegate::showHelp()
{
    (void)openURLStringInBrowser(build::kHelpURL);
}

void VLAppDelegate::openPostWindow(const std::string& senderTitle)
{
    setupMainControllerIfNeeded();
    if (m_mainController) {
        m_mainController->openPostWindow(senderTitle);
    }
}

void VLAppDelegate::preview()
{
    if (auto composer = keyWindowComposer()) {
        composer->preview();
    }
    validateMenuItems();
}

void VLAppDelegate::toggleTitleField()
{
    if (auto composer = keyWindowComposer()) {
        composer->toggleTitleField();
    }
    validateMenuItems();
}

void VLAppDelegate::signOut()
{
    platform::assertMainThread();
    if (!m_sessionController) {
        return;
    }
    // The order matters: the stored account goes first, then what the client holds in memory,
    // so nothing the main window does while closing can bring the account back.
    m_sessionController->clearToken();
    m_client->resetAccountState();
    closeMainWindow();
    showWelcomeWindow();
    validateMenuItems();
}

VLAppDelegate::MenuItemValidation VLAppDelegate::validateMenuItem(const std::string& action) const
{
    if (action == "preview") {
        auto composer = keyWindowComposer();
        return {composer != nullptr, composer && composer->isPreviewEnabled()};
    }
    if (action == "toggleTitleField") {
        // The mark follows the setting even while no composer is key.
        return {keyWindowComposer() != nullptr,
                platform::UserSettings::standard().boolForKey(kShowTitleFieldKey)};
    }
    return {};
}

void VLAppDelegate::installActions(Gio::ActionMap& actionMap)
{
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    auto add = [&](const std::string& name, void (VLAppDelegate::*method)(), bool checkItem) {
        auto action = checkItem ? Gio::SimpleAction::create_bool(name, false)
                                : Gio::SimpleAction::create(name);
        // A handler of our own replaces the default toggling of a check item: its mark is
        // what validation says, not what the last click left.
        action->signal_activate().connect([weakSelf, method](const Glib::VariantBase&) {
            if (auto self = weakSelf.lock()) {
                ((*self).*method)();
            }
        });
        actionMap.add_action(action);
        m_actions[name] = action;
    };
    add("showMainWindowAction", &VLAppDelegate::showMainWindowAction, false);
    add("showPreferences", &VLAppDelegate::showPreferences, false);
    add("showHelp", &VLAppDelegate::showHelp, false);
    add("preview", &VLAppDelegate::preview, true);
    add("toggleTitleField", &VLAppDelegate::toggleTitleField, true);
    add("signOut", &VLAppDelegate::signOut, false);

    auto openPost = Gio::SimpleAction::create("openPostWindow");
    openPost->signal_activate().connect([weakSelf](const Glib::VariantBase&) {
        // The menu's "New Post..." item is the only one bound to this action.
        if (auto self = weakSelf.lock()) {
            self->openPostWindow(kNewPostMenuItemTitle);
        }
    });
    actionMap.add_action(openPost);
    m_actions["openPostWindow"] = openPost;

    auto quit = Gio::SimpleAction::create("quit");
    quit->signal_activate().connect([weakSelf](const Glib::VariantBase&) {
        if (auto self = weakSelf.lock(); self && self->m_services.quit) {
            self->m_services.quit();
        }
    });
    actionMap.add_action(quit);
    m_actions["quit"] = quit;

    validateMenuItems();
}

void VLAppDelegate::validateMenuItems()
{
    for (const auto& [name, action] : m_actions) {
        const MenuItemValidation validation = validateMenuItem(name);
        if (action->get_enabled() != validation.enabled) {
            action->set_enabled(validation.enabled);
        }
        if (validation.state) {
            action->set_state(Glib::Variant<bool>::create(*validation.state));
        }
    }
}

void VLAppDelegate::verifySavedTokenAndContinue()
{
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    m_client->verifyToken(currentToken(), [weakSelf](bool verified, OptionalError error) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        const bool succeeded = verified && !error;
        // A service that cannot be reached has not turned the token down: the user stays
        // signed in with what the caches hold, and the next launch asks again.
        if (succeeded || !app::isTokenRejection(error)) {
            self->closeWelcomeWindow();
            // A main window made while signed out (or for another token) would go on sending
            // the token it was made with.
            if (self->m_mainController && self->m_mainControllerToken != self->currentToken()) {
                self->closeMainWindow();
            }
            self->showMainWindow();
            self->validateMenuItems();
            return;
        }
        self->m_sessionController->clearToken();
        self->showWelcomeWindow();
        self->presentSignInError(error ? error->message : std::string());
        self->validateMenuItems();
    });
}

void VLAppDelegate::showWelcomeWindow()
{
    if (!m_services.makeWelcomeController) {
        return;
    }
    if (!m_welcomeController) {
        m_welcomeController = m_services.makeWelcomeController();
        std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
        m_welcomeController->setSignInHandler([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->beginSignIn();
            }
        });
    }
    m_welcomeController->showWindow();
}

void VLAppDelegate::closeWelcomeWindow()
{
    if (m_welcomeController) {
        m_welcomeController->close();
        m_welcomeController.reset();
    }
}

void VLAppDelegate::setupMainControllerIfNeeded()
{
    if (m_mainController || !m_client || !m_services.makeMainController) {
        return;
    }
    m_mainControllerToken = currentToken();
    m_mainController = m_services.makeMainController(m_client, m_mainControllerToken);
}

void VLAppDelegate::showMainWindow()
{
    setupMainControllerIfNeeded();
    if (m_mainController) {
        m_mainController->showWindow();
    }
}

void VLAppDelegate::closeMainWindow()
{
    if (m_mainController) {
        m_mainController->close();
        m_mainController.reset();
        m_mainControllerToken.clear();
    }
}

void VLAppDelegate::beginSignIn()
{
    if (!m_authController) {
        return;
    }
    auto self = shared_from_this();
    m_authController->beginSignInWithCompletion([self](OptionalError error) {
        // On success the browser has the page; nothing to show here.
        if (error) {
            self->presentSignInError(error->message);
        }
    });
}

void VLAppDelegate::presentSignInError(const std::string& message)
{
    const std::string text = message.empty() ? kSignInFailedFallbackMessage : message;
    if (m_welcomeController && m_welcomeController->hasWindow()) {
        m_welcomeController->presentAlertSheet(kSignInFailedTitle, text);
    } else if (m_services.runApplicationModalAlert) {
        m_services.runApplicationModalAlert(kSignInFailedTitle, text);
    }
}

std::string VLAppDelegate::currentToken() const
{
    return m_sessionController ? m_sessionController->token().value_or("") : std::string();
}

std::shared_ptr<app::KeyComposer> VLAppDelegate::keyWindowComposer() const
{
    return m_services.keyWindowComposer ? m_services.keyWindowComposer() : nullptr;
}

} // namespace vl
