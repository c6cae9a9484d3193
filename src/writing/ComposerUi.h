#pragma once

#include "platform/WindowSize.h"
#include "writing/ComposerRules.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Window;
}

namespace vl::writing {

// What the composer's widgets and its editor page report, on the main thread.
struct ComposerUiEvents
{
    // The Post button, the menu's Post and Ctrl+Return, the last two only while Post is enabled.
    std::function<void()> post;
    std::function<void()> preview;
    // Try Again of the notice that the post could not be loaded.
    std::function<void()> retrySource;
    std::function<void()> titleChanged;
    // A click on the blog name.
    std::function<void()> showDestinations;
    // The index of a blog of the menu last shown.
    std::function<void(int index)> chooseDestination;
    // The desktop's close; false keeps the window.
    std::function<bool()> shouldClose;
    // The window was hidden, by any close.
    std::function<void()> hidden;
    std::function<void(platform::WindowSize size)> resized;
    // The editor page finished loading, also after it came back for a lost web process.
    std::function<void()> editorLoaded;
    // The body of a "newPostContentChanged" of the editor page.
    std::function<void(const nlohmann::json& body)> editorMessage;
    // The editor's web process ended; the page loads again.
    std::function<void()> editorProcessEnded;
};

// The evaluated value as JSON (null for undefined), none when the evaluation failed.
using EditorScriptCompletion = std::function<void(std::optional<nlohmann::json> value)>;

// The composer's window, its controls and its editor page as VLNewPostController drives them:
// the GTK window implements it, tests fake it. It keeps no state of the post. Main thread only.
class ComposerUi
{
public:
    virtual ~ComposerUi() = default;

    virtual void setEvents(ComposerUiEvents events) = 0;
    // The window the application's menu finds its composer by; none without a display.
    virtual Gtk::Window* window() = 0;
    // Joins the application's windows and shows the window in front.
    virtual void show() = 0;
    // Brings the window to the front.
    virtual void present() = 0;
    // Hides the window, dropping an open save prompt unanswered.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual void setWindowSize(platform::WindowSize size) = 0;
    // The window's title marks an edited post.
    virtual void setDocumentEdited(bool edited) = 0;
    virtual void beep() = 0;

    // "Post" or "Update", on the button and in the window's menu.
    virtual void setPostTitle(const std::string& title) = 0;
    virtual void setPostEnabled(bool enabled) = 0;
    // Shown and spinning, or stopped and hidden.
    virtual void setSpinnerRunning(bool running) = 0;
    virtual void setPreviewButton(bool on, bool enabled) = 0;
    // The preview's background under the editor, the bottom bar and the page, or the editor's.
    virtual void setUsesPreviewBackground(bool enabled) = 0;

    virtual std::string titleText() const = 0;
    // Reports a change of the text as the user's typing does.
    virtual void setTitleText(const std::string& text) = 0;
    virtual void setTitleFieldVisible(bool visible, bool animated) = 0;
    virtual void focusTitleField() = 0;
    // The window's focus is on the title field, or on the editor, or inside it.
    virtual bool isTitleFieldFocused() const = 0;
    virtual bool isEditorFocused() const = 0;

    virtual void setBlogName(const std::string& name) = 0;
    // Whether the blog name offers the "Blogs" menu (its chevron shows under the pointer).
    virtual void setDestinationsMenuEnabled(bool enabled) = 0;
    // The "Blogs" menu at the blog name: each title with its check mark.
    virtual void showDestinationsMenu(const std::vector<std::pair<std::string, bool>>& titles) = 0;
    // overLength: the characters of the count past the limit, drawn as a warning; 0 when it is
    // not over.
    virtual void setCharacterCount(const std::string& text, size_t overLength) = 0;
    virtual void setCharacterCountVisible(bool visible) = 0;

    // The notice that the post could not be loaded; Try Again enabled or not.
    virtual void setSourceFailureShown(bool shown) = 0;
    virtual void setSourceRetryEnabled(bool enabled) = 0;
    // What the last post, draft or preview that failed says, as plain text; empty hides it.
    virtual void setPostFailureText(const std::string& text) = 0;
    // The "Save", "Don't Save", "Cancel" prompt, answered once; false when there is no window
    // or a prompt is open already (then `answer` is never called). Without canSaveDraft its
    // Save is disabled and the prompt says why.
    virtual bool askToSave(bool canSaveDraft, std::function<void(CloseChoice choice)> answer) = 0;

    // Loads the editor page; false when the bundle has none.
    virtual bool loadEditor() = 0;
    // Runs the script in the editor's world; the completion runs later on the main loop, with
    // none when the page does not show the editor or the evaluation failed, and not at all once
    // the view went.
    virtual void evaluateEditorScript(const std::string& script,
                                      EditorScriptCompletion completion) = 0;
    virtual void setEditorVisible(bool visible) = 0;
    // False when the editor is in no window or did not take the focus.
    virtual bool focusEditor() = 0;
};

using ComposerUiFactory = std::function<std::unique_ptr<ComposerUi>()>;

} // namespace vl::writing
