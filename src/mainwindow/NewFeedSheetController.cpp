/*
 * Drives a dialog that subscribes to a feed from a typed address or from one of several feeds the
 * service offers for it. A submission sends a request whose answer is sorted into failure, a list
 * to choose from, or success; success leads to a second fetch before the dialog closes and the
 * owner's handler runs. m_isCreatingFeedSubscription spans both requests: it blocks a second
 * submission, Cancel and the handling of edits, and an answer that arrives after it was lowered is
 * ignored. The callbacks hold the controller weakly, so a late one does nothing once it is gone.
 */
#include "mainwindow/NewFeedSheetController.h"

#include "platform/MainQueue.h"
#include "platform/RowText.h"
#include "service/JsonReaders.h"

#include <utility>

namespace vl::mainwindow {

namespace {

// The code travels through endSheet and comes back to sheetDidEnd, where only
// kReturnCodeSubscribed runs the owner's handler.
constexpr int kReturnCodeCancelled = 0;
constexpr int kReturnCodeSubscribed = 1;

// A text as it stands, a number as its decimal text, anything else empty.
std::string textOrNumber(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !(it->is_string() || it->is_number())) {
        return {};
    }
    return service::lenient::stringValueOrNumber(*it);
}

} // namespace

NewFeedOutcome classifyNewFeedAnswer(long statusCode, const OptionalError& error)
{
    // An error outranks the status, so a 300 that carries one is still Failed. finishSubscribing
    // relies on Failed implying a set error, which it dereferences. Without an error, every status
    // but 300 counts as Subscribed.
    if (error) {
        return NewFeedOutcome::Failed;
    }
    return statusCode == 300 ? NewFeedOutcome::Choices : NewFeedOutcome::Subscribed;
}

std::vector<VLNewFeedChoice>
newFeedChoicesFromDictionaries(const std::optional<nlohmann::json>& dictionaries)
{
    std::vector<VLNewFeedChoice> choices;
    // A missing value or one that is no array gives an empty list, the same as an array without
    // usable elements.
    if (!dictionaries || !dictionaries->is_array()) {
        return choices;
    }
    for (const auto& element : *dictionaries) {
        if (!element.is_object()) {
            continue;
        }
        VLNewFeedChoice choice;
        choice.feedURL = textOrNumber(element, "feed_url");
        if (choice.feedURL.empty()) {
            continue;
        }
        choice.title = textOrNumber(element, "title");
        auto flag = element.find("is_json_feed");
        // An absent flag means false, so the row gets the RSS icon.
        choice.isJSONFeed = flag != element.end() && service::lenient::boolValue(*flag, false);
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::string normalizedNewFeedURLString(const std::string& text)
{
    return service::lenient::trimmed(text);
}

std::string newFeedChoiceDisplayTitle(const VLNewFeedChoice& choice)
{
    // Emptiness is tested on the cleaned text, so a title that cleaning leaves with nothing falls
    // through to the URL as well.
    for (const std::string* text : {&choice.title, &choice.feedURL}) {
        // Without direction controls, so that no title reads backwards.
        if (std::string shown = platform::rowDisplayText(service::lenient::trimmed(*text),
                                                         platform::kTitleCharacterLimit);
            !shown.empty()) {
            return shown;
        }
    }
    return "Untitled Feed";
}

std::string newFeedChoiceIconName(const VLNewFeedChoice& choice)
{
    return choice.isJSONFeed ? "icon_jsonfeed" : "icon_rss";
}

NewFeedSheetController::NewFeedSheetController(VLClientPtr client, std::string token,
                                               NewFeedSheetUiFactory uiFactory)
    : m_client(std::move(client)), m_token(std::move(token)), m_uiFactory(std::move(uiFactory))
{}

NewFeedSheetController::~NewFeedSheetController() = default;

void NewFeedSheetController::setupNewFeedSheetIfNeeded()
{
    if (m_ui || !m_uiFactory) {
        return;
    }
    m_ui = m_uiFactory();
    // A factory that yields nothing leaves m_ui empty, so the next opening tries again.
    if (!m_ui) {
        return;
    }
    // The sheet's widgets live as long as this controller; their events reach it only while
    // it exists.
    std::weak_ptr<NewFeedSheetController> weak = weak_from_this();
    // Wraps a method as an event callback. Locking the weak pointer also keeps the controller
    // alive until the method returns, even if its last other owner lets go during the call.
    auto forward = [weak](void (NewFeedSheetController::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) {
                ((*self).*method)();
            }
        };
    };
    NewFeedSheetEvents events;
    events.cancel = forward(&NewFeedSheetController::cancelNewFeed);
    events.subscribe = forward(&NewFeedSheetController::subscribeNewFeed);
    events.urlTextChanged = forward(&NewFeedSheetController::newFeedURLFieldTextDidChange);
    events.choiceSelectionChanged = forward(&NewFeedSheetController::choiceSelectionDidChange);
    m_ui->setEvents(std::move(events));
    m_feedSubscriptionChoices.clear();
    updateNewFeedControls();
}

void NewFeedSheetController::newFeed(Gtk::Window* parent)
{
    platform::assertMainThread();
    setupNewFeedSheetIfNeeded();
    if (!m_ui) {
        return;
    }
    // Returning before the reset keeps the typed text, the listed feeds and a running request of
    // the open sheet.
    if (m_ui->isAttachedAsSheet()) {
        m_ui->focusURLFieldSelectingText();
        return;
    }
    resetNewFeedSheetState();
    std::weak_ptr<NewFeedSheetController> weak = weak_from_this();
    m_ui->beginSheet(parent, [weak](int returnCode) {
        if (auto self = weak.lock()) {
            self->sheetDidEnd(returnCode);
        }
    });
    m_ui->focusURLFieldSelectingText();
}

// Uses m_ui unchecked, so it may run only once the sheet has been made. The list and the flag are
// cleared before updateNewFeedControls, which reads both.
void NewFeedSheetController::resetNewFeedSheetState()
{
    m_feedSubscriptionChoices.clear();
    m_isCreatingFeedSubscription = false;
    m_ui->setURLText("");
    m_ui->reloadChoices(m_feedSubscriptionChoices);
    setNewFeedChoicesVisible(false, false);
    updateNewFeedControls();
}

void NewFeedSheetController::sheetDidEnd(int returnCode)
{
    // The reset comes before the handler, so the handler finds the controller idle and the sheet
    // empty.
    resetNewFeedSheetState();
    if (returnCode == kReturnCodeSubscribed && m_didSubscribeHandler) {
        m_didSubscribeHandler();
    }
}

void NewFeedSheetController::closeNewFeedSheetWithReturnCode(int returnCode)
{
    if (m_ui && m_ui->isAttachedAsSheet()) {
        m_ui->endSheet(returnCode);
    }
}

void NewFeedSheetController::cancelNewFeed()
{
    // A running request holds the sheet open against Cancel; close() is the way to end it
    // regardless.
    if (m_isCreatingFeedSubscription) {
        return;
    }
    closeNewFeedSheetWithReturnCode(kReturnCodeCancelled);
}

void NewFeedSheetController::close()
{
    // Requests are dropped and the flag lowered before the sheet ends, so no answer can act on it
    // afterwards. The handler stays cleared: a controller used again after this reports a
    // subscription only once a new handler is set.
    m_requests.cancelAll();
    m_isCreatingFeedSubscription = false;
    // A sheet that ends with its window gives no refresh.
    m_didSubscribeHandler = nullptr;
    closeNewFeedSheetWithReturnCode(kReturnCodeCancelled);
}

void NewFeedSheetController::subscribeNewFeed()
{
    if (!m_ui || !m_client || m_token.empty() || m_isCreatingFeedSubscription) {
        return;
    }
    std::string url;
    if (auto choice = selectedNewFeedChoice(); choice && !m_feedSubscriptionChoices.empty()) {
        url = choice->feedURL;
    } else {
        url = normalizedNewFeedURLString(m_ui->urlText());
    }
    // A chosen feed's URL is stored as the service sent it, so it is trimmed here too; a text of
    // blanks alone then counts as empty and only beeps.
    url = normalizedNewFeedURLString(url);
    if (url.empty()) {
        m_ui->beep();
        return;
    }
    // Raised before the request is made, because finishSubscribing discards an answer that finds
    // the flag down.
    m_isCreatingFeedSubscription = true;
    updateNewFeedControls();

    std::weak_ptr<NewFeedSheetController> weak = weak_from_this();
    m_client->createFeedSubscriptionWithURLString(
        m_requests, url, m_token,
        [weak](long statusCode, const VLSubscriptionPtr&,
               const std::optional<nlohmann::json>& choices, const OptionalError& error) {
            if (auto self = weak.lock()) {
                self->finishSubscribing(statusCode, choices, error);
            }
        });
}

void NewFeedSheetController::finishSubscribing(long statusCode,
                                               const std::optional<nlohmann::json>& choices,
                                               const OptionalError& error)
{
    if (!m_isCreatingFeedSubscription) {
        return; // the sheet was closed meanwhile
    }
    switch (classifyNewFeedAnswer(statusCode, error)) {
    case NewFeedOutcome::Failed:
        m_isCreatingFeedSubscription = false;
        updateNewFeedControls();
        presentNewFeedError(*error);
        return;
    case NewFeedOutcome::Choices:
        m_isCreatingFeedSubscription = false;
        // The list is filled before the controls are refreshed: selecting its first row reports no
        // selection change, so the call after it is what brings the Subscribe button up to date.
        updateNewFeedChoicesWithDictionaries(choices);
        updateNewFeedControls();
        return;
    case NewFeedOutcome::Subscribed:
        // The flag stays raised here, which keeps the sheet busy through the fetch that follows.
        break;
    }
    // The new feed's icon and its place in the feeds list come with the next fetches; the
    // sheet stays busy until the list is fetched again, whatever that answers.
    m_client->invalidateFeedIconsCache();
    std::weak_ptr<NewFeedSheetController> weak = weak_from_this();
    m_client->fetchFeedSubscriptionsWithToken(
        m_requests, m_token, [weak](auto, const OptionalError&) {
            // close() lowers the flag, so a fetch it overtook neither closes the sheet again nor
            // reports a subscription.
            if (auto self = weak.lock(); self && self->m_isCreatingFeedSubscription) {
                self->m_isCreatingFeedSubscription = false;
                self->updateNewFeedControls();
                self->closeNewFeedSheetWithReturnCode(kReturnCodeSubscribed);
            }
        });
}

void NewFeedSheetController::presentNewFeedError(const Error& error)
{
    if (!m_ui) {
        return;
    }
    m_ui->presentAlert(kFailureMessage,
                       error.message.empty() ? kFailureFallbackText : error.message);
}

void NewFeedSheetController::updateNewFeedChoicesWithDictionaries(
    const std::optional<nlohmann::json>& dictionaries)
{
    if (!m_ui) {
        return;
    }
    m_feedSubscriptionChoices = newFeedChoicesFromDictionaries(dictionaries);
    m_ui->reloadChoices(m_feedSubscriptionChoices);
    // With no usable choices the list is hidden, and subscribing goes on using the typed address.
    setNewFeedChoicesVisible(!m_feedSubscriptionChoices.empty(), true);
    if (!m_feedSubscriptionChoices.empty()) {
        // Reloading cleared the selection; without a selected row, Subscribe would send the typed
        // address again instead of a listed feed.
        m_ui->selectChoiceRow(0);
        m_ui->focusChoices();
    }
}

void NewFeedSheetController::setNewFeedChoicesVisible(bool visible, bool animated)
{
    m_ui->setChoicesVisible(visible, animated);
}

std::optional<VLNewFeedChoice> NewFeedSheetController::selectedNewFeedChoice() const
{
    if (!m_ui) {
        return std::nullopt;
    }
    auto row = m_ui->selectedChoiceRow();
    // The sign is checked before the cast, as -1 would turn into a huge size_t. With three
    // choices, rows 0 to 2 pass and 3 gives none. The result is a copy, so it outlasts a later
    // clearing of the list.
    if (!row || *row < 0 || static_cast<size_t>(*row) >= m_feedSubscriptionChoices.size()) {
        return std::nullopt;
    }
    return m_feedSubscriptionChoices[static_cast<size_t>(*row)];
}

void NewFeedSheetController::updateNewFeedControls()
{
    if (!m_ui) {
        return;
    }
    m_ui->setBusy(m_isCreatingFeedSubscription);
    const bool hasURL = !normalizedNewFeedURLString(m_ui->urlText()).empty();
    // Either source of an address is enough: blanks in the field with no row selected leave
    // Subscribe disabled, while a selected row enables it even with an empty field. Busy disables
    // it in both cases.
    m_ui->setSubscribeEnabled(!m_isCreatingFeedSubscription &&
                              (hasURL || selectedNewFeedChoice().has_value()));
}

void NewFeedSheetController::newFeedURLFieldTextDidChange()
{
    if (!m_ui || m_isCreatingFeedSubscription) {
        return;
    }
    // A new address makes the listed feeds of the old one meaningless.
    if (!m_feedSubscriptionChoices.empty()) {
        // The widget is reloaded from the emptied vector, so that its row numbers and the vector's
        // indexes keep matching.
        m_feedSubscriptionChoices.clear();
        m_ui->reloadChoices(m_feedSubscriptionChoices);
        setNewFeedChoicesVisible(false, true);
    }
    updateNewFeedControls();
}

void NewFeedSheetController::choiceSelectionDidChange()
{
    if (!m_ui) {
        return;
    }
    // While feeds are listed one of them is always chosen.
    if (!m_feedSubscriptionChoices.empty() && !m_ui->selectedChoiceRow()) {
        // selectChoiceRow reports no selection change, so this does not call the method again.
        m_ui->selectChoiceRow(0);
    }
    updateNewFeedControls();
}

} // namespace vl::mainwindow
