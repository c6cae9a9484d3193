#pragma once

#include "mainwindow/NewFeedSheetUi.h"
#include "mainwindow/VLNewFeedChoice.h"
#include "service/RequestOwner.h"
#include "service/VLClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::mainwindow {

// What a subscribe answer means for the sheet.
enum class NewFeedOutcome
{
    Failed,     // shown in the alert; the sheet stays open
    Choices,    // status 300: the site offers several feeds
    Subscribed, // the subscription exists (made now, or one the account had)
};
NewFeedOutcome classifyNewFeedAnswer(long statusCode, const OptionalError& error);

// The service's choices as the sheet lists them, in order: "feed_url" and "title" read as text
// (a number as its decimal text), "is_json_feed" as a flag; elements that are no object or
// have no feed URL are left out.
std::vector<VLNewFeedChoice>
newFeedChoicesFromDictionaries(const std::optional<nlohmann::json>& dictionaries);

// The text trimmed of white space and line breaks.
std::string normalizedNewFeedURLString(const std::string& text);

// What a choice row shows: the trimmed title, else the trimmed feed URL, else
// "Untitled Feed"; and the name of its icon.
std::string newFeedChoiceDisplayTitle(const VLNewFeedChoice& choice);
std::string newFeedChoiceIconName(const VLNewFeedChoice& choice);

// The main window's new-feed sheet: a URL field, Subscribe and Cancel, and the list of feeds
// to choose from when the service finds several at the address. The sheet is made on the
// first opening and reused; each opening starts empty. Make with std::make_shared.
// Main thread only.
class NewFeedSheetController : public std::enable_shared_from_this<NewFeedSheetController>
{
public:
    static constexpr const char* kFailureMessage = "Subscribe Failed";
    static constexpr const char* kFailureFallbackText = "The feed could not be subscribed.";

    NewFeedSheetController(VLClientPtr client, std::string token, NewFeedSheetUiFactory uiFactory);
    ~NewFeedSheetController();
    NewFeedSheetController(const NewFeedSheetController&) = delete;
    NewFeedSheetController& operator=(const NewFeedSheetController&) = delete;

    // Runs after a subscription was made and the sheet closed: the timeline refreshes.
    void setDidSubscribeHandler(std::function<void()> handler)
    {
        m_didSubscribeHandler = std::move(handler);
    }

    // Opens the sheet on the parent, empty; when it is already shown only the URL text is
    // selected.
    void newFeed(Gtk::Window* parent);
    // Subscribe and Return: the chosen feed when the list shows one, else the typed URL.
    void subscribeNewFeed();
    // The main window closes: the sheet ends without a refresh and requests are dropped.
    void close();

    void updateNewFeedChoicesWithDictionaries(const std::optional<nlohmann::json>& dictionaries);
    std::optional<VLNewFeedChoice> selectedNewFeedChoice() const;

    bool isCreatingFeedSubscription() const { return m_isCreatingFeedSubscription; }
    const std::vector<VLNewFeedChoice>& feedSubscriptionChoices() const
    {
        return m_feedSubscriptionChoices;
    }
    NewFeedSheetUi* ui() const { return m_ui.get(); }

private:
    // Cancel and Escape: closes the sheet unless a request runs.
    void cancelNewFeed();
    void newFeedURLFieldTextDidChange();
    void choiceSelectionDidChange();
    void setupNewFeedSheetIfNeeded();
    void resetNewFeedSheetState();
    void setNewFeedChoicesVisible(bool visible, bool animated);
    void updateNewFeedControls();
    void closeNewFeedSheetWithReturnCode(int returnCode);
    void sheetDidEnd(int returnCode);
    void finishSubscribing(long statusCode, const std::optional<nlohmann::json>& choices,
                           const OptionalError& error);
    void presentNewFeedError(const Error& error);

    VLClientPtr m_client;
    std::string m_token;
    NewFeedSheetUiFactory m_uiFactory;
    std::unique_ptr<NewFeedSheetUi> m_ui;
    std::vector<VLNewFeedChoice> m_feedSubscriptionChoices;
    bool m_isCreatingFeedSubscription = false;
    std::function<void()> m_didSubscribeHandler;
    service::RequestOwner m_requests;
};

} // namespace vl::mainwindow
