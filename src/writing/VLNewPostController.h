#pragma once

#include "platform/MainQueue.h"
#include "service/Services.h"
#include "service/VLClient.h"
#include "writing/ComposerRules.h"
#include "writing/ComposerUi.h"
#include "writing/VLNewPostWeakScriptMessageHandler.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace vl {

// One composer window ("PostWindow") for one post: the editor page, Preview and Post (or
// Update), the optional title field, the blog name with its "Blogs" menu and the character
// counter, driven through a writing::ComposerUi. Made and kept by the main window as a shared
// pointer. Main thread only; every callback runs on the main loop.
class VLNewPostController : public writing::ScriptMessageTarget,
                            public std::enable_shared_from_this<VLNewPostController>
{
public:
    inline static const char* const kFrameName = "PostWindow";
    inline static const char* const kShowTitleFieldKey = "ShowTitleField";
    inline static const char* const kCurrentDestinationKey = "CurrentDestination";

    using DestinationsProvider = std::function<std::optional<std::vector<nlohmann::json>>()>;
    using DidCloseHandler = std::function<void(VLNewPostController& controller)>;
    using MarkdownCompletion = std::function<void(std::optional<std::string> markdown)>;

    // Uses the settings, the desktop (links of the preview) and the main queue of the services;
    // posts, sources and previews go through the client. The view factory makes the window
    // when it is first shown; without one the program's own window is made.
    VLNewPostController(Services services, std::shared_ptr<VLClient> client,
                        writing::ComposerUiFactory uiFactory = {});
    ~VLNewPostController() override;
    VLNewPostController(const VLNewPostController&) = delete;
    VLNewPostController& operator=(const VLNewPostController&) = delete;

    // Asked for the current destinations each time the "Blogs" menu opens.
    void setDestinationsProvider(DestinationsProvider provider);
    // Called once with the composer when its window closes.
    void setDidCloseHandler(DidCloseHandler handler);

    void showWithMarkdownText(const std::string& markdownText, const std::string& destinationName,
                              const std::string& destinationUID,
                              const std::vector<nlohmann::json>& destinations,
                              const std::string& token);
    // Post reads "Update"; the text stays empty until the post's source is filled in.
    void showEditingPostURL(const std::string& editingPostURL, const std::string& destinationName,
                            const std::string& destinationUID,
                            const std::vector<nlohmann::json>& destinations,
                            const std::string& token);
    // Switches the preview on (the service renders the editor's markdown) or off.
    void preview();
    bool isPreviewEnabled() const { return m_isPreviewing; }
    // Flips the stored "ShowTitleField" and shows or hides the field.
    void toggleTitleField();
    // Posts, or updates the post being edited; a blank text sends nothing.
    void post();
    // Closes the window at once, without asking anything.
    void close();

    // The close Quit and Sign Out ask for, as the user's close asks: the answer says, later or
    // at once, whether the window closed.
    void closeAsking(std::function<void(bool closed)> answer);
    // The source of the post being edited has loaded; Update and drafts wait for it.
    bool hasLoadedEditingPostSource() const { return m_hasLoadedEditingPostSource; }
    // The notice that the post could not be loaded, with its Try Again button.
    bool isSourceFailureShown() const;
    // Try Again is offered only while nothing was typed since: a loaded source replaces the
    // whole text.
    bool isSourceRetryEnabled() const;
    // What the last post, draft or preview that failed says, until the next try; empty
    // otherwise.
    std::string postFailureText() const;
    // How many times the composer has beeped.
    int beepCount() const { return m_beepCount; }

    Gtk::Window* window() const { return m_ui ? m_ui->window() : nullptr; }
    // None until the composer is first shown.
    writing::ComposerUi* ui() const { return m_ui.get(); }

    // The editor page.
    void userContentController(const std::string& name, const nlohmann::json& body) override;
    void updateCharacterCountWithPayload(const nlohmann::json& body);
    void showPreviewHTML(const std::string& html);

    // Title field, counter, posting state and edited mark.
    bool shouldShowTitleField() const;
    void setTitleFieldVisible(bool visible, bool animated);
    void setPosting(bool posting);
    // The "Blogs" menu at the blog name; nothing while editing an existing post.
    void showDestinationsMenu();
    // A destination entry of the menu; anything but an object changes nothing.
    void selectDestinationFromMenuItem(const nlohmann::json& entry);

    const std::string& markdownText() const { return m_markdownText; }
    const std::string& initialMarkdownText() const { return m_initialMarkdownText; }
    const std::string& currentMarkdownText() const { return m_currentMarkdownText; }
    const std::string& editingPostURLString() const { return m_editingPostURLString; }
    const std::string& destinationName() const { return m_destinationName; }
    const std::string& destinationUID() const { return m_destinationUID; }
    const std::string& token() const { return m_token; }
    bool didLoadEditorHTML() const { return m_didLoadEditorHTML; }
    bool isPosting() const { return m_isPosting; }
    bool isClosingAfterPost() const { return m_isClosingAfterPost; }
    bool isPreviewButtonEnabled() const { return m_ui && m_isPreviewButtonEnabled; }
    bool isContentOverCharacterLimit() const { return m_isContentOverCharacterLimit; }
    bool isApplyingInitialMarkdownText() const { return m_isApplyingInitialMarkdownText; }
    bool isDocumentEdited() const { return m_isDocumentEdited; }
    bool isEditingExistingPost() const;
    std::string titleText() const;
    void setTitleText(const std::string& text);
    const std::string& characterCountText() const { return m_characterCountText; }
    bool isPostButtonEnabled() const { return m_ui && !m_isPosting; }
    bool isEditorVisible() const { return m_isEditorVisible; }
    // The window's focus is on the title field, or on the editor, or inside it.
    bool isTitleFieldFocused() const;
    bool isEditorFocused() const;
    // The blog name the window shows.
    const std::string& blogName() const { return m_blogName; }

private:
    // Posting. Completions hold the composer until they have run.
    void postContent(const std::string& text, bool asDraft);
    void updatePostContent(const std::string& text, bool asDraft, const std::string& postURL);
    // Success closes the composer without asking; a failure beeps and keeps everything.
    void finishPostingWithError(const OptionalError& error);
    void fetchEditingPostSource();
    void finishEditingPostSourceWithMarkdown(const std::string& markdown, const std::string& title,
                                             const OptionalError& error);
    void postPreviewContent(const std::string& markdown,
                            VLClient::MicropubPreviewCompletion completion);

    // Closing. The user's close asks to save an edited composer; Save stores a draft first.
    bool windowShouldClose();
    void saveDraftAndClose();
    // Whether the prompt may offer Save: not for an existing post whose source has not loaded.
    bool canSaveDraft() const;
    // The prompt's answer, for the user's close and for a quit or sign-out waiting on it.
    void answerSaveQuestion(writing::CloseChoice choice);
    static void addWaiter(std::function<void(bool closed)>& waiting,
                          std::function<void(bool closed)> answer);

    // The editor page.
    void loadEditorHTMLIfNeeded();
    void applyMarkdownTextToEditor() { applyMarkdownTextToEditorWithCompletion(nullptr); }
    void applyMarkdownTextToEditorWithCompletion(std::function<void()> completion);
    void webViewDidFinishNavigation();
    // Reads the editor's markdown; the completion gets none when the page could not answer.
    void readMarkdown(MarkdownCompletion completion);
    void resetPreviewState();

    // Title field, counter, posting state and edited mark.
    void updateTitleAndCharacterCountVisibilityAnimated(bool animated);
    void resetCharacterCount();
    void resetPostingState();
    void updateDocumentEditedState();
    void setPreviewBackgroundEnabled(bool enabled);
    std::string postToolbarButtonTitle() const;
    // The blog names of the menu as it would open now, a check mark by the current one.
    std::vector<std::pair<std::string, bool>> destinationMenuTitles();

    struct ShowTarget
    {
        std::string destinationName;
        std::string destinationUID;
        std::vector<nlohmann::json> destinations;
        std::string token;
    };
    // The steps both ways of showing share, up to the window in front.
    void showPost(const std::string& editingPostURL, const std::string& markdownText,
                  const ShowTarget& target);
    void setupWindowIfNeeded();
    // Shows the text in the failure bar; an empty text hides it.
    void showPostFailure(const std::string& text);
    // The same with a prefix saying what failed ("Not sent: ", "No preview: ").
    void showFailure(const char* prefix, const std::string& text);
    void refreshPostButtonTitle();
    void showWindowInFront();
    void revealEditor();
    void saveFrame(platform::WindowSize size);
    void restoreFrame();
    void windowWillClose();
    void beep();
    void previewDidFail(const Error& error);
    // The preview goes off and the page shows the editor again.
    void leavePreview();
    // Reads the editor's markdown, then posts or saves the draft when the rules allow it.
    void readMarkdownAndSend(bool asDraft);
    void presentSaveChangesAlert();
    // Ends a post or draft a quit or sign-out waits for, with whether the window closed.
    void finishSending(bool closed);
    // A post or draft has been sent, or its text is being read for it, and has no answer yet.
    bool isSending() const;
    void showSourceFailure(bool shown);
    void titleDidChange();
    void pageProcessEnded();
    void chooseDestination(int index);
    void setCharacterCount(const std::string& text, size_t overLength);
    void setBlogName(const std::string& name);
    std::weak_ptr<VLNewPostController> weakSelf() { return weak_from_this(); }

    Services m_services;
    std::shared_ptr<VLClient> m_client;
    std::string m_markdownText;
    std::string m_initialMarkdownText;
    std::string m_currentMarkdownText;
    std::string m_initialTitleText;
    std::string m_editingPostURLString;
    std::string m_destinationName;
    std::string m_destinationUID;
    std::vector<nlohmann::json> m_destinations;
    std::string m_token;
    DestinationsProvider m_destinationsProvider;
    DidCloseHandler m_didCloseHandler;
    bool m_didLoadEditorHTML = false;
    bool m_isPosting = false;
    bool m_isLoadingEditingPostSource = false;
    bool m_isPreviewing = false;
    bool m_isTitleFieldVisible = false;
    bool m_isContentOverCharacterLimit = false;
    bool m_isApplyingInitialMarkdownText = false;
    bool m_isClosingAfterPost = false;
    bool m_isSettingWindowFrame = false;
    bool m_isDocumentEdited = false;
    bool m_isRestoringLostPage = false;
    bool m_isClosed = false;
    bool m_hasLoadedEditingPostSource = false;
    // The markdown is being read for a post or draft; a second press must not send twice.
    bool m_isReadingForPost = false;
    int m_beepCount = 0;
    // What the window shows, as the composer last set it.
    std::string m_characterCountText;
    bool m_isCharacterCountHidden = false;
    std::string m_blogName;
    bool m_isPreviewButtonEnabled = true;
    bool m_isEditorVisible = false;
    bool m_isSourceFailureShown = false;
    bool m_isSourceRetryEnabled = true;
    std::string m_postFailureText;
    writing::PreviewGenerations m_previewGenerations;
    // The quit or sign-out waiting for the post or draft under way.
    std::function<void(bool closed)> m_afterSending;
    // The save prompt is open, and the quit or sign-out waiting for its answer.
    bool m_isAskingToSave = false;
    std::function<void(bool closed)> m_afterSaveQuestion;
    std::vector<nlohmann::json> m_menuEntries;

    writing::ComposerUiFactory m_uiFactory;
    std::unique_ptr<writing::ComposerUi> m_ui;
    std::unique_ptr<VLNewPostWeakScriptMessageHandler> m_contentChangedScriptMessageHandler;
    platform::TimerHandle m_revealTimer;
    platform::TimerHandle m_settleTimer;
    // The composer's Micropub requests; a composer that goes cancels them.
    service::RequestOwner m_requests;
};

using VLNewPostControllerPtr = std::shared_ptr<VLNewPostController>;

} // namespace vl
