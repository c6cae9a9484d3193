#include "app/VLAppDelegate.h"

#include "BuildConfig.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/SecureStore.h"
#include "platform/SetAsideFiles.h"
#include "platform/UserSettings.h"
#include "service/CacheFiles.h"
#include "service/VLBrowserHelpers.h"
#include "storage/TimelineCache.h"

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
    // Only the service's own refusal counts. A 404, 407, 408 or 429 and a captive portal's page
    // come from something between the program and the service, or from a service in trouble.
    const long code = error->code;
    return code == 401 || code == 403 || code == client::kVerifyResponseInvalid.code ||
           code == client::kMissingTokenToVerify.code;
}

} // namespace app

namespace {

constexpr const char* kShowTitleFieldKey = "ShowTitleField";

} // namespace

VLAppDelegate::VLAppDelegate(app::AppServices services) : m_services(std::move(services)) {}

VLAppDelegate::~VLAppDelegate() = default;

void VLAppDelegate::prepareLaunch(const Services& services)
{
    if (services.fileQueue && services.cacheFiles) {
        storage::TimelineCache::readRecentEntriesAhead(*services.cacheFiles, *services.fileQueue);
    }
    if (services.secureStore) {
        services.secureStore->connectAhead();
    }
}

void VLAppDelegate::applicationDidFinishLaunching()
{
    platform::assertMainThread();
    if (m_client) {
        return;
    }
    const Services& services = m_services.services;
    m_client =
        m_services.makeClient ? m_services.makeClient() : std::make_shared<VLClient>(services);
    m_authController =
        std::make_unique<VLAuthController>(m_client, services.workspace, services.mainQueue);
    m_sessionController = std::make_unique<VLSessionController>(
        services.tokenStore, services.settings, services.mainQueue);
    // The cached timeline is read off the main thread while the keyring answers and the main
    // window is built; a signed-out launch drops the reading with the welcome window.
    prepareLaunch(services);
    // Nothing waits on the keyring: each step goes on when its answer comes.
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    // A token that the last sign-out could not remove goes before anything reads it.
    m_sessionController->retryPendingTokenRemoval([weakSelf](const Result<void>& removed) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (!removed.ok()) {
            self->showWelcomeWindow();
            self->presentAlert(kSignOutFailedTitle, removed.error().message);
            self->validateMenuItems();
            return;
        }
        self->m_sessionController->loadToken([weakSelf](const std::optional<std::string>& token) {
            if (auto loaded = weakSelf.lock()) {
                loaded->continueLaunch(token);
            }
        });
    });
    validateMenuItems();
}

void VLAppDelegate::continueLaunch(const std::optional<std::string>& savedToken)
{
    // The main window opens from the caches at once; a slow or silent service must not keep
    // it away. A rejection still signs out when the answer comes.
    if (savedToken && !savedToken->empty()) {
        showMainWindow();
        verifySavedTokenAfterFirstFrame();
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
                    self->m_sessionController->saveToken(*token, [self](const Result<void>& saved) {
                        if (!saved.ok()) {
                            // Without the keyring the sign-in would not survive this run, and
                            // the verification would find no token to check.
                            self->presentSignInError(saved.error().message);
                            return;
                        }
                        self->verifySavedTokenAndContinue();
                    });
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

void VLAppDelegate::applicationShouldHandleReopen()
{
    if (m_mainController) {
        showMainWindow();
    } else if (m_welcomeController) {
        m_welcomeController->showWindow();
    }
}

void VLAppDelegate::windowDidClose()
{
    const auto& mainQueue = m_services.services.mainQueue;
    if (!m_services.hasWindowOnScreen || !mainQueue || m_lastWindowCheck.isActive()) {
        return;
    }
    // Looked at a turn later: a window that takes another's place (the welcome window at
    // sign-out, a new main window for another account) shows in the same turn.
    m_lastWindowCheck = mainQueue->dispatchAfter(0, [weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        self->m_lastWindowCheck = {};
        if (self->m_client && !self->m_services.hasWindowOnScreen()) {
            self->quit();
        }
    });
}

void VLAppDelegate::quit()
{
    if (!m_services.quit) {
        return;
    }
    // A composer or reply sheet kept open (Cancel, a failed draft or reply) stops the quit.
    closeWritingWindows([weakSelf = weak_from_this()](bool closed) {
        if (auto self = weakSelf.lock(); self && closed && self->m_services.quit) {
            self->m_services.quit();
        }
    });
}

void VLAppDelegate::showAbout()
{
    if (m_services.showAboutWindow) {
        m_services.showAboutWindow();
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
    (void)openURLStringInBrowser(*m_services.services.workspace, build::kHelpURL);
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
    validateComposerItems();
}

void VLAppDelegate::toggleTitleField()
{
    if (auto composer = keyWindowComposer()) {
        composer->toggleTitleField();
    }
    validateComposerItems();
}

void VLAppDelegate::signOut()
{
    platform::assertMainThread();
    if (!m_sessionController) {
        return;
    }
    // What the user is writing is asked about first, then what the service has not got yet:
    // Cancel, or a draft the service did not take, keeps the account signed in with the
    // window open.
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    const uint64_t generation = m_client->accountGeneration();
    auto answered = [weakSelf, generation](bool closed) {
        auto self = weakSelf.lock();
        // Signed out meanwhile by another way: nothing is left to forget.
        if (!self || !closed || self->m_client->accountGeneration() != generation) {
            return;
        }
        self->forgetAccount();
        self->validateMenuItems();
    };
    if (m_mainController) {
        m_mainController->confirmSignOut(std::move(answered));
    } else {
        answered(true);
    }
}

void VLAppDelegate::closeWritingWindows(std::function<void(bool closed)> answer)
{
    if (!m_mainController) {
        answer(true);
        return;
    }
    m_mainController->closeWritingWindows(std::move(answer));
}

void VLAppDelegate::forgetAccount()
{
    // The order matters: the stored account goes first, then what the client holds in memory,
    // so nothing the main window does while closing can bring the account back. The keyring's
    // answer comes later; the token counts as gone from the start.
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    m_sessionController->clearToken([weakSelf](const Result<void>& removed) {
        // The next launch would otherwise find the token and sign straight back in.
        if (auto self = weakSelf.lock(); self && !removed.ok()) {
            self->presentAlert(kSignOutFailedTitle, removed.error().message);
        }
    });
    m_client->resetAccountState();
    // The photos the account opened are no business of the next one.
    if (const auto& photos = m_services.services.photoTransport) {
        photos->discardCache();
    }
    closeMainWindow();
    showWelcomeWindow();
}

VLAppDelegate::MenuItemValidation VLAppDelegate::validateMenuItem(const std::string& action) const
{
    return validateMenuItem(action, mainWindowCommandState());
}

std::optional<mainwindow::CommandState> VLAppDelegate::mainWindowCommandState() const
{
    if (!m_mainController) {
        return std::nullopt;
    }
    return m_mainController->commandState();
}

bool VLAppDelegate::isMainWindowAction(const std::string& action)
{
    return mainwindow::isMainWindowCommand(action) || action == "showPreferences" ||
           action == "openPostWindow";
}

VLAppDelegate::MenuItemValidation
VLAppDelegate::validateMenuItem(const std::string& action,
                                const std::optional<mainwindow::CommandState>& mainWindow) const
{
    if (action == "preview") {
        auto composer = keyWindowComposer();
        return {composer != nullptr, composer && composer->isPreviewEnabled()};
    }
    if (action == "toggleTitleField") {
        // The mark follows the setting even while no composer is key.
        return {keyWindowComposer() != nullptr,
                m_services.services.settings->boolForKey(kShowTitleFieldKey)};
    }
    if (isMainWindowAction(action)) {
        // Without a main window (signed out) its commands have nothing to act on.
        if (!mainWindow) {
            return {false, std::nullopt};
        }
        // The main window's own commands answer only while it is key: another window's keys
        // are its own (a composer's text, the Settings window's Find), and a hidden main window
        // has nothing on screen to act on.
        if (mainwindow::isMainWindowCommand(action) &&
            (!m_mainController->isKeyWindow() || keyWindowComposer())) {
            return {false, std::nullopt};
        }
        const auto validation = mainwindow::validateCommand(action, *mainWindow);
        return {validation.enabled, validation.state};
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

    add("showAbout", &VLAppDelegate::showAbout, false);
    add("quit", &VLAppDelegate::quit, false);

    // The main window's commands, so that the menu and their shortcuts reach the main window
    // from any window of the program.
    for (const auto& name : mainwindow::mainWindowCommandNames()) {
        Glib::RefPtr<Gio::SimpleAction> action;
        if (name == "sortNewestAtTop" || name == "sortOldestAtTop") {
            action = Gio::SimpleAction::create_bool(name, false);
        } else if (name == "performFindPanelAction") {
            action = Gio::SimpleAction::create(name, Glib::VARIANT_TYPE_INT32);
        } else {
            action = Gio::SimpleAction::create(name);
        }
        action->signal_activate().connect([weakSelf, name](const Glib::VariantBase& parameter) {
            auto self = weakSelf.lock();
            if (!self || !self->m_mainController) {
                return;
            }
            std::optional<int> tag;
            if (parameter && parameter.is_of_type(Glib::VARIANT_TYPE_INT32)) {
                tag = Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(parameter).get();
            }
            self->m_mainController->performCommand(name, tag);
        });
        actionMap.add_action(action);
        m_actions[name] = action;
    }

    validateMenuItems();
}

void VLAppDelegate::validateMenuItems()
{
    // One look at the main window for all of its commands.
    const auto mainWindow = mainWindowCommandState();
    for (const auto& [name, action] : m_actions) {
        applyValidation(*action, validateMenuItem(name, mainWindow));
    }
}

void VLAppDelegate::validateComposerItems()
{
    // The composer's own commands change nothing the main window's commands read, whose state
    // takes a walk over every subscription to find the user's blog.
    for (const char* name : {"preview", "toggleTitleField"}) {
        if (auto it = m_actions.find(name); it != m_actions.end()) {
            applyValidation(*it->second, validateMenuItem(name, std::nullopt));
        }
    }
}

void VLAppDelegate::applyValidation(Gio::SimpleAction& action, const MenuItemValidation& validation)
{
    if (action.get_enabled() != validation.enabled) {
        action.set_enabled(validation.enabled);
    }
    if (validation.state) {
        action.set_state(Glib::Variant<bool>::create(*validation.state));
    }
}

void VLAppDelegate::verifySavedTokenAfterFirstFrame()
{
    // The verification, and the settings its answer writes, wait for the frame that shows
    // the cached timeline; a window that paints nothing sends it a second later all the same.
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    const uint64_t generation = m_client->accountGeneration();
    const auto afterFrame = [this](std::function<void()> then) {
        if (m_mainController) {
            m_mainController->afterNextFrame(std::move(then));
        } else {
            then();
        }
    };
    m_verifyAfterFrameFallback = platform::dispatchAfterFrame(
        m_services.services.mainQueue, afterFrame, 1.0, [weakSelf, generation] {
            auto self = weakSelf.lock();
            // Signed out meanwhile: there is no saved token to ask about any more.
            if (!self || self->m_client->accountGeneration() != generation) {
                return;
            }
            self->verifySavedTokenAndContinue(/*windowShown=*/true);
        });
}

void VLAppDelegate::verifySavedTokenAndContinue(bool windowShown)
{
    std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
    const std::string token = currentToken();
    const uint64_t generation = m_client->accountGeneration();
    m_client->verifyToken(
        m_requests, token,
        [weakSelf, token, generation, windowShown](bool verified, OptionalError error) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // Signed out meanwhile: the answer is about an account that is gone.
            if (self->m_client->accountGeneration() != generation) {
                return;
            }
            const bool succeeded = verified && !error;
            // A service that cannot be reached has not turned the token down: the user stays
            // signed in with what the caches hold, and the next launch asks again.
            if (succeeded || !app::isTokenRejection(error)) {
                self->closeWelcomeWindow();
                if (self->isMainWindowStale() || !windowShown || !self->m_mainController) {
                    self->showMainWindow();
                }
                self->validateMenuItems();
                return;
            }
            // A token saved since (a sign-in meanwhile) is not the one turned down.
            if (self->currentToken() != token) {
                return;
            }
            // As Sign Out does, so the next account signed in this run starts clean. A composer
            // opened from the cached timeline may hold text already: it is asked about first,
            // as Sign Out asks, and one kept open keeps the window until the user signs out.
            const std::string message = error ? error->message : std::string();
            self->closeWritingWindows([weakSelf, token, generation, message](bool closed) {
                auto later = weakSelf.lock();
                if (!later || later->m_client->accountGeneration() != generation ||
                    later->currentToken() != token) {
                    return;
                }
                if (closed) {
                    later->forgetAccount();
                }
                later->presentSignInError(message);
                later->validateMenuItems();
            });
        });
}

void VLAppDelegate::showWelcomeWindow()
{
    if (m_services.services.cacheFiles) {
        m_services.services.cacheFiles->dropReadAhead();
    }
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
    presentSetAsideFilesLater();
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
    if (m_mainController) {
        std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
        m_mainController->setCommandsChangedHandler([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->validateMenuItems();
            }
        });
    }
}

bool VLAppDelegate::isMainWindowStale() const
{
    return m_mainController && m_mainControllerToken != currentToken();
}

void VLAppDelegate::showMainWindow()
{
    if (isMainWindowStale()) {
        // A main window made while signed out (or for another token) would go on sending the
        // token it was made with. What is being written in it is asked about first; while one
        // of its windows stays open, so does it, until the next time it is asked for.
        std::weak_ptr<VLAppDelegate> weakSelf = weak_from_this();
        m_mainController->closeWritingWindows([weakSelf](bool closed) {
            auto self = weakSelf.lock();
            if (!self || !self->isMainWindowStale()) {
                return;
            }
            if (closed) {
                self->closeMainWindow();
                self->showMainWindow();
            } else {
                self->m_mainController->showWindow();
                self->validateMenuItems();
            }
        });
        return;
    }
    setupMainControllerIfNeeded();
    if (m_mainController) {
        m_mainController->showWindow();
    }
    validateMenuItems();
    presentSetAsideFilesLater();
}

void VLAppDelegate::closeMainWindow()
{
    if (m_mainController) {
        m_mainController->setCommandsChangedHandler({});
        m_mainController->close();
        m_mainController.reset();
        m_mainControllerToken.clear();
    }
    validateMenuItems();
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
    presentAlert(kSignInFailedTitle, message.empty() ? kSignInFailedFallbackMessage : message);
}

void VLAppDelegate::presentAlert(const std::string& title, const std::string& message)
{
    if (m_welcomeController && m_welcomeController->hasWindow()) {
        m_welcomeController->presentAlertSheet(title, message);
    } else if (m_services.runApplicationModalAlert) {
        m_services.runApplicationModalAlert(title, message);
    }
}

void VLAppDelegate::presentSetAsideFilesLater()
{
    const Services& services = m_services.services;
    if (!services.setAsideFiles || !services.mainQueue) {
        return;
    }
    services.mainQueue->dispatch([weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        const auto files = self->m_services.services.setAsideFiles->take();
        if (files.empty()) {
            return;
        }
        std::string message = "Vesket kept what it could still read in them and moved them "
                              "aside under new names, so nothing in them is lost:";
        for (const auto& file : files) {
            message += '\n';
            message += file.aside.string();
        }
        self->presentAlert(kFilesSetAsideTitle, message);
    });
}

std::string VLAppDelegate::currentToken() const
{
    return m_sessionController ? m_sessionController->token().value_or("") : std::string();
}

std::shared_ptr<app::KeyComposer> VLAppDelegate::keyWindowComposer() const
{
    return m_mainController ? m_mainController->keyWindowComposer() : nullptr;
}

} // namespace vl
