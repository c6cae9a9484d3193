/*
 * Connects the settings store, the service and the settings window. The user's choices arrive
 * through the closures set in setupWindowIfNeeded(), are stored first, and are then shown,
 * announced or sent on. Answers from the service and the avatar downloads come back later through
 * weak pointers, so the object has to be held by a shared_ptr. Most methods also run without a
 * window: they then work on the store and skip the controls. Two Lookback requests can overlap,
 * and a shared generation number decides which answer still counts.
 */
#include "settings/VLPreferencesController.h"

#include "platform/Appearance.h"
#include "platform/Text.h"
#include "platform/UserSettings.h"
#include "settings/PreferencesWindow.h"
#include "settings/SettingsValues.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

using platform::trimWhitespaceAndNewlines;
using namespace settings;

} // namespace

// The initialisers run in the order the header declares the members: the client and the trimmed
// token are ready before the feeds controller takes them. Moving m_feedsController above either of
// them in the class would hand it an unfinished member.
VLPreferencesController::VLPreferencesController(const Services& services, VLClientPtr client,
                                                 const std::string& token, UiFactory uiFactory,
                                                 VLFeedsController::UiFactory feedsUiFactory)
    : m_services(services),
      m_client(client ? std::move(client) : std::make_shared<VLClient>(services)),
      m_token(trimWhitespaceAndNewlines(token)), m_uiFactory(std::move(uiFactory)),
      m_feedsController(std::make_shared<VLFeedsController>(services, m_client, m_token,
                                                            std::move(feedsUiFactory)))
{
    // prefersDarkSystemAppearance() dereferences the appearance without a check and the window
    // receives it as well, so it is settled here, before either can run.
    m_services.appearance = platform::appearanceOrOwn(std::move(m_services.appearance));
}

// Members go in reverse order of declaration, which would release the feeds controller before the
// window. The explicit reset turns that order round.
VLPreferencesController::~VLPreferencesController()
{
    // The window embeds the feeds list's widget; it goes first and hands the widget back.
    m_ui.reset();
    // The answers hold only a weak pointer and would find no controller, so the downloads have no
    // one left to serve.
    for (const auto& task : m_avatarTasks) {
        task->cancel();
    }
}

// Does nothing once a window exists, so showWindow() can call it every time.
void VLPreferencesController::setupWindowIfNeeded()
{
    if (m_ui) {
        return;
    }
    // The feeds list is built with the window, which embeds it.
    auto& feedsUi = m_feedsController->ui();
    m_ui = m_uiFactory ? m_uiFactory(*this)
                       : std::make_unique<PreferencesWindow>(*this, feedsUi, m_services.appearance);
    // A factory may return no window. The other methods check m_ui for that, and the next
    // showWindow() tries again.
    if (!m_ui) {
        return;
    }
    // The view belongs to this controller, so its events never outlive it.
    PreferencesUiEvents events;
    events.signOut = [this] { signOut(); };
    events.selectBackgroundColor = [this](long index) { selectBackgroundColor(index); };
    events.selectFont = [this](const std::string& title) { selectFont(title); };
    events.selectSize = [this](const std::string& title) { selectSize(title); };
    events.toggleLookback = [this](bool on, const std::string& day) { toggleLookback(on, day); };
    events.selectLookbackDay = [this](const std::string& title) { selectLookbackDay(title); };
    events.selectNewPostDestination = [this](const std::string& title) {
        selectNewPostDestination(title);
    };
    events.searchTextChanged = [this](const std::string& text) { searchFieldTextDidChange(text); };
    events.searchActivated = [this] { return searchFieldDidActivate(); };
    // close() only hides the window; the cancelling of loads hangs on this event.
    events.didHide = [this] { windowDidHide(); };
    m_ui->setEvents(std::move(events));
}

// The controls are filled before the window is presented, so it doesn't appear with the values of
// its last showing. The stored Lookback day shows until the service's answer replaces it.
void VLPreferencesController::showWindow()
{
    setupWindowIfNeeded();
    reloadFromDefaults();
    m_feedsController->reloadFeeds();
    if (m_ui) {
        m_ui->present();
    }
    refreshLookbackFromServer();
}

void VLPreferencesController::close()
{
    if (m_ui) {
        m_ui->hide();
    }
}

// Only reads are cancelled here. Avatar downloads are left running too and may still set the
// picture of the hidden window.
void VLPreferencesController::windowDidHide()
{
    // What the window asked to show is asked again at its next showing. A change the user made
    // goes on to the service: stopped, the service's state would be unknown, and a refusal
    // would not put the controls back.
    m_lookbackReads.cancelAll();
    m_feedsController->stopLoading();
}

bool VLPreferencesController::isWindowVisible() const
{
    return m_ui && m_ui->isVisible();
}

// Also works without a window: font and size are still normalised in the store and the avatar is
// still requested. The text settings handler is not called, so storing the normalised values
// announces nothing.
void VLPreferencesController::reloadFromDefaults()
{
    auto& settings = *m_services.settings;
    const std::string name = trimWhitespaceAndNewlines(settings.stringForKey(kUsernameKey));
    const std::string font = selectedFontNameFromDefaults();
    const std::string size = selectedSizeNameFromDefaults();
    // Font and size are stored back in their normalised form at every reload.
    settings.setString(kTextFontNameKey, font);
    settings.setString(kTextSizeNameKey, size);
    if (m_ui) {
        // The name is already trimmed, so one made only of spaces shows as "Signed In" too.
        m_ui->setUsername(name.empty() ? "Signed In" : name);
        m_ui->setSelectedFont(font);
        m_ui->setSelectedSize(size);
    }
    applyAvatarImageFromURLString(settings.stringForKey(kUserAvatarURLKey));
    refreshLookbackControls();
    refreshNewPostDestinationControls();
    refreshBackgroundColorSelection();
}

void VLPreferencesController::signOut()
{
    if (m_signOutHandler) {
        m_signOutHandler();
    }
}

// Text settings

bool VLPreferencesController::prefersDarkSystemAppearance() const
{
    // Once there is a window its own answer decides; before that the shared appearance does.
    return m_ui ? m_ui->prefersDarkAppearance() : m_services.appearance->isDark();
}

std::string VLPreferencesController::selectedBackgroundColorHexFromDefaults() const
{
    // Unlike font and size, the resulting colour is not written back at a reload. It is worked out
    // again from the stored value and the current dark preference at each refresh.
    return selectedBackgroundColorHex(m_services.settings->objectForKey(kTextBackgroundColorKey),
                                      prefersDarkSystemAppearance());
}

std::string VLPreferencesController::selectedFontNameFromDefaults() const
{
    return selectedFontName(m_services.settings->stringForKey(kTextFontNameKey));
}

std::string VLPreferencesController::selectedSizeNameFromDefaults() const
{
    return selectedSizeName(m_services.settings->stringForKey(kTextSizeNameKey));
}

void VLPreferencesController::refreshBackgroundColorSelection()
{
    // The store holds a hex string while the control works with positions in the colour list, so
    // the colour is translated back to its index here.
    if (m_ui) {
        m_ui->setSelectedBackgroundColor(
            backgroundColorIndex(selectedBackgroundColorHexFromDefaults()));
    }
}

void VLPreferencesController::selectBackgroundColor(long index)
{
    // With n colours only 0 to n - 1 pass. A negative index would become a huge subscript in the
    // cast below.
    if (index < 0 || index >= static_cast<long>(kBackgroundColorHexes.size())) {
        return;
    }
    m_services.settings->setString(kTextBackgroundColorKey,
                                   kBackgroundColorHexes[static_cast<size_t>(index)]);
    refreshBackgroundColorSelection();
    notifyTextSettingsChanged();
}

// A blank title stores the default font. Any other is stored trimmed but otherwise as given;
// reloadFromDefaults() normalises it later. The control is not redrawn, since it already shows the
// choice.
void VLPreferencesController::selectFont(const std::string& title)
{
    const std::string font = trimWhitespaceAndNewlines(title);
    m_services.settings->setString(kTextFontNameKey, font.empty() ? kDefaultFontName : font);
    notifyTextSettingsChanged();
}

void VLPreferencesController::selectSize(const std::string& title)
{
    const std::string size = trimWhitespaceAndNewlines(title);
    m_services.settings->setString(kTextSizeNameKey, size.empty() ? kDefaultSizeName : size);
    notifyTextSettingsChanged();
}

// Called after the new value is stored, so a handler that reads the settings finds it there.
// Having no handler is allowed.
void VLPreferencesController::notifyTextSettingsChanged()
{
    if (m_textSettingsChangedHandler) {
        m_textSettingsChangedHandler();
    }
}

// Lookback e-mail day

std::string VLPreferencesController::selectedLookbackDayOfWeekFromDefaults() const
{
    // An empty day in the store means the e-mail is off. The flag is true where that empty value
    // has to survive and false where the user's action needs a real day.
    return normalizedLookbackDayOfWeek(m_services.settings->stringForKey(kLookbackDayOfWeekKey),
                                       true);
}

// Both the user's choices and the service's answers are stored through here, so the controls are
// redrawn with every change of the day.
void VLPreferencesController::setLookbackDayOfWeekInDefaults(const std::string& day)
{
    m_services.settings->setString(kLookbackDayOfWeekKey, normalizedLookbackDayOfWeek(day, true));
    refreshLookbackControls();
}

bool VLPreferencesController::lookbackSwitchIsOn() const
{
    return !selectedLookbackDayOfWeekFromDefaults().empty();
}

void VLPreferencesController::refreshLookbackControls()
{
    const std::string day = selectedLookbackDayOfWeekFromDefaults();
    // With the e-mail off the popup keeps the last day it had, so turning it on again sends
    // that day rather than the first one.
    if (!day.empty()) {
        m_lastLookbackDayOfWeek = day;
    }
    if (m_ui) {
        // With "Friday" stored this passes on and Friday. After switching off, the stored day is
        // empty and it passes off with Friday still in the popup.
        m_ui->setLookback(!day.empty(), day.empty() ? m_lastLookbackDayOfWeek : day);
    }
}

// The day is stored first because the save reads it back from the store. Switching off stores and
// sends an empty day.
void VLPreferencesController::toggleLookback(bool on, const std::string& popupDay)
{
    setLookbackDayOfWeekInDefaults(on ? normalizedLookbackDayOfWeek(popupDay, false) : "");
    saveLookbackPreferenceToServer();
}

void VLPreferencesController::selectLookbackDay(const std::string& title)
{
    // A stored day is what makes the switch count as on, so storing a pick made while it is off
    // would turn the e-mail on. toggleLookback() is given the popup's day when the switch goes on.
    if (!lookbackSwitchIsOn()) {
        return;
    }
    setLookbackDayOfWeekInDefaults(normalizedLookbackDayOfWeek(title, false));
    saveLookbackPreferenceToServer();
}

void VLPreferencesController::saveLookbackPreferenceToServer()
{
    // Without a token the choice stays in the local store only.
    if (m_token.empty()) {
        return;
    }
    // A new number makes earlier answers out of date. If a read started as 5 and this save becomes
    // 6, the read's answer no longer matches and can't overwrite the day the user just chose.
    const int64_t generation = ++m_lookbackSyncGeneration;
    std::weak_ptr<VLPreferencesController> weak = weak_from_this();
    m_client->updateLookbackEmailDayOfWeek(m_requests, selectedLookbackDayOfWeekFromDefaults(),
                                           m_token, [weak, generation](const OptionalError& error) {
                                               auto self = weak.lock();
                                               if (!self || !error) {
                                                   return;
                                               }
                                               // The service kept its own day; show that one
                                               // instead of the refused choice, unless the user has
                                               // changed the day again since.
                                               if (self->m_ui) {
                                                   self->m_ui->beep();
                                               }
                                               // If save 6 is refused after the user has already
                                               // made save 7, only the beep is heard and the newer
                                               // choice stays.
                                               if (generation == self->m_lookbackSyncGeneration) {
                                                   self->refreshLookbackFromServer();
                                               }
                                           });
}

void VLPreferencesController::refreshLookbackFromServer()
{
    if (m_token.empty()) {
        return;
    }
    const int64_t generation = ++m_lookbackSyncGeneration;
    std::weak_ptr<VLPreferencesController> weak = weak_from_this();
    m_client->fetchLookbackEmailDayOfWeekWithToken(
        m_lookbackReads, m_token,
        [weak, generation](const std::optional<std::string>& day, const OptionalError& error) {
            auto self = weak.lock();
            // A failed read leaves the stored day as it was, and so does one that a later save or
            // read has overtaken.
            if (!self || error || generation != self->m_lookbackSyncGeneration) {
                return;
            }
            // No day from the service is stored as empty, which shows the switch as off.
            self->setLookbackDayOfWeekInDefaults(day.value_or(""));
        });
}

// New posts

void VLPreferencesController::refreshNewPostDestinationControls()
{
    if (m_ui) {
        m_ui->setNewPostDestination(m_services.settings->boolForKey(kNewPostToOstrelAppKey)
                                        ? kNewPostOstrelTitle
                                        : kNewPostVesketTitle);
    }
}

void VLPreferencesController::selectNewPostDestination(const std::string& title)
{
    // Any title other than the Ostrel one stores false, which the refresh shows as Vesket.
    m_services.settings->setBool(kNewPostToOstrelAppKey, title == kNewPostOstrelTitle);
    refreshNewPostDestinationControls();
}

// Feeds search

void VLPreferencesController::searchFieldTextDidChange(const std::string& text)
{
    m_feedsController->updateSearchQuery(text);
}

bool VLPreferencesController::searchFieldDidActivate()
{
    return m_feedsController->focusFeedsTable();
}

void VLPreferencesController::performFindPanelAction()
{
    if (m_ui && m_ui->isActive()) {
        m_ui->focusSearchField();
    }
}

// Avatar

void VLPreferencesController::applyAvatarImageFromURLString(const std::string& urlString)
{
    const std::string url = trimWhitespaceAndNewlines(urlString);
    if (m_ui) {
        // The old picture is cleared before any check, so an empty address or a failed download
        // doesn't leave the previous one standing.
        m_ui->setAvatar({});
    }
    const std::string lower = platform::lowercase(url);
    if (url.empty() || !m_services.transport ||
        (lower.rfind("https://", 0) != 0 && lower.rfind("http://", 0) != 0)) {
        return;
    }
    // No cache: every reload downloads again and the last download to finish shows.
    // Earlier downloads may still finish; only a handful are kept to cancel at the end.
    if (m_avatarTasks.size() >= 4) {
        m_avatarTasks.erase(m_avatarTasks.begin());
    }
    // Tasks are not removed when they finish, so finished ones count towards the four as well.
    // Making room before adding keeps the list at four or fewer.
    platform::HttpRequest request;
    request.url = url;
    // 8 MiB, which is 8388608 bytes.
    request.maxBodyBytes = 8 * 1024 * 1024;
    std::weak_ptr<VLPreferencesController> weak = weak_from_this();
    m_avatarTasks.push_back(m_services.transport->send(
        std::move(request), [weak](Result<platform::HttpResponse> answer) {
            auto self = weak.lock();
            // ok() has to be tested before the answer is dereferenced. Any status outside 200 to
            // 299 or an empty body leaves the avatar blank.
            if (!self || !answer.ok() || answer->status < 200 || answer->status > 299 ||
                answer->body.empty()) {
                return;
            }
            platform::Image image =
                platform::imageFromData(answer->body, platform::kThumbnailImageLimits);
            // Data that doesn't decode gives an empty image, and the avatar then stays cleared.
            if (image && self->m_ui) {
                self->m_ui->setAvatar(image);
            }
        }));
}

} // namespace vl
