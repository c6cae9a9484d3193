/*
 * Stands in for the composer's window and editor page, so a test can drive the controller and read
 * back what it did. Calls from the controller mostly end up in public fields, while type,
 * finishEditorLoad and answerSave play the page and the user by calling the stored callbacks. A
 * script changes pageText at once, but its completion and the page's report wait on the main
 * queue, which a test has to run before expecting them. setEvents must come before anything that
 * loads, types or reports, since those callbacks are called without a check.
 */
#pragma once

#include "platform/MainQueue.h"
#include "writing/ComposerRules.h"
#include "writing/ComposerUi.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// The composer's window as the controller leaves it, with a small stand-in for the editor page:
// it keeps one text, takes the composer's setText, answers its markdown, and reports a change
// as the page does. Evaluations are answered later on the main queue.
struct FakeComposerUi : writing::ComposerUi
{
    explicit FakeComposerUi(std::shared_ptr<platform::MainQueue> queue)
        : mainQueue(std::move(queue))
    {}

    void setEvents(writing::ComposerUiEvents newEvents) override { events = newEvents; }
    Gtk::Window* window() override { return nullptr; }
    void show() override
    {
        visible = true;
        shows += 1;
    }
    void present() override { visible = true; }
    void close() override
    {
        // An open question is dropped without calling its answer, so whoever asked hears nothing
        // more once the window closes.
        saveQuestion = nullptr;
        // visible is cleared before the callback runs, so the handler already sees a hidden
        // window, and closing again does not report a second time.
        if (std::exchange(visible, false) && events.hidden) {
            events.hidden();
        }
    }
    bool isVisible() const override { return visible; }
    void setWindowSize(platform::WindowSize newSize) override { size = newSize; }
    void setDocumentEdited(bool value) override { edited = value; }
    void beep() override { beeps += 1; }
    void setPostTitle(const std::string& text) override { postTitle = text; }
    void setPostEnabled(bool value) override { postEnabled = value; }
    void setSpinnerRunning(bool value) override { spinning = value; }
    void setPreviewButton(bool on, bool enabled) override
    {
        previewOn = on;
        previewEnabled = enabled;
    }
    void setUsesPreviewBackground(bool value) override { previewBackground = value; }
    std::string titleText() const override { return title; }
    // The new title is stored before titleChanged runs, so a handler that calls titleText() gets
    // the new text.
    void setTitleText(const std::string& text) override
    {
        // As a GTK entry, only a different text is a change.
        if (std::exchange(title, text) != text && events.titleChanged) {
            events.titleChanged();
        }
    }
    void setTitleFieldVisible(bool value, bool) override
    {
        titleFieldVisible = value;
        // A hidden field cannot keep the focus. Focus in the editor is left alone, and the second
        // argument has no effect here.
        if (!value && focus == Focus::Title) {
            focus = Focus::None;
        }
    }
    void focusTitleField() override { focus = Focus::Title; }
    bool isTitleFieldFocused() const override { return focus == Focus::Title; }
    bool isEditorFocused() const override { return focus == Focus::Editor; }
    void setBlogName(const std::string& name) override { blogName = name; }
    void setDestinationsMenuEnabled(bool value) override { destinationsMenuEnabled = value; }
    void showDestinationsMenu(const std::vector<std::pair<std::string, bool>>& titles) override
    {
        menusShown.push_back(titles);
    }
    void setCharacterCount(const std::string& text, size_t overLength) override
    {
        counterText = text;
        counterOverLength = overLength;
    }
    void setCharacterCountVisible(bool value) override { counterVisible = value; }
    void setSourceFailureShown(bool value) override { sourceFailureShown = value; }
    void setSourceRetryEnabled(bool value) override { sourceRetryEnabled = value; }
    void setPostFailureText(const std::string& text) override { postFailureText = text; }
    bool askToSave(bool canSaveDraft, std::function<void(writing::CloseChoice)> answer) override
    {
        // One question at a time: while one is open the new answer is not kept, saveOffered stays
        // as it was, and false tells the caller so.
        if (saveQuestion) {
            return false;
        }
        saveOffered = canSaveDraft;
        saveQuestion = std::move(answer);
        return true;
    }
    bool loadEditor() override
    {
        editorLoads += 1;
        return true;
    }
    void evaluateEditorScript(const std::string& script,
                              writing::EditorScriptCompletion completion) override
    {
        scripts.push_back(script);
        // JSON null is the result of a script that yields nothing, which differs from the empty
        // optional used below for a page that gives no answer.
        std::optional<nlohmann::json> value = nlohmann::json();
        if (script == writing::kMarkdownScript) {
            value = pageText;
        } else if (auto text = textOfSetTextScript(script)) {
            pageText = *text;
        }
        // Without an answer the completion still runs, with an empty optional, and no report
        // follows. A setText script has already changed pageText by now.
        if (!pageAnswers) {
            value.reset();
        }
        const bool reports = textOfSetTextScript(script).has_value() && pageAnswers;
        // The queued task may run after the test has destroyed this object. The weak pointer
        // expires with lifetime, so the task returns before touching any member.
        std::weak_ptr<bool> alive = lifetime;
        mainQueue->dispatch([this, alive, value, reports, completion = std::move(completion)] {
            if (alive.expired()) {
                return;
            }
            // The completion comes before the report, and the report reads pageText only now: two
            // setText scripts queued together both report the later text.
            if (completion) {
                completion(value);
            }
            if (reports) {
                // The page reports the text it was handed, as after any change.
                report(pageText);
            }
        });
    }
    void setEditorVisible(bool value) override { editorVisible = value; }
    bool focusEditor() override
    {
        focus = Focus::Editor;
        return true;
    }

    // The page finished loading the editor.
    void finishEditorLoad() { events.editorLoaded(); }
    // The user types into the editor: the page keeps the text and reports it, counted as the
    // page counts plain text.
    void type(const std::string& text)
    {
        pageText = text;
        report(text);
    }
    void report(const std::string& text)
    {
        // The count is the length in bytes, which equals the number of characters for ASCII texts
        // only. The body has no is_blockquote, so contentReportFromPayload measures it against the
        // plain limit of 300.
        events.editorMessage({{"markdown", text}, {"count", static_cast<int>(text.size())}});
    }
    // Answers the open save prompt.
    void answerSave(writing::CloseChoice choice) { std::exchange(saveQuestion, nullptr)(choice); }

    // Undoes writing::setTextScript and has to follow its exact form; other scripts give nullopt.
    // After the prefix, {"text":"Hi"}.text); is left, which is cut before its ending and parsed to
    // Hi.
    static std::optional<std::string> textOfSetTextScript(const std::string& script)
    {
        const std::string prefix = "window.VesketNewPostEditor && window.VesketNewPostEditor"
                                   ".setText(";
        if (script.rfind(prefix, 0) != 0) {
            return std::nullopt;
        }
        const std::string argument = script.substr(prefix.size());
        // Searches for the ending from the back, since the text itself may contain the same
        // characters.
        return nlohmann::json::parse(argument.substr(0, argument.rfind(".text);")))
            .at("text")
            .get<std::string>();
    }

    enum class Focus
    {
        None,
        Title,
        Editor,
    };

    std::shared_ptr<platform::MainQueue> mainQueue;
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    writing::ComposerUiEvents events;
    bool visible = false;
    int shows = 0;
    platform::WindowSize size;
    bool edited = false;
    int beeps = 0;
    std::string postTitle;
    // Starts true, so a later false shows that setPostEnabled was called.
    bool postEnabled = true;
    bool spinning = false;
    bool previewOn = false;
    bool previewEnabled = true;
    bool previewBackground = false;
    std::string title;
    bool titleFieldVisible = false;
    Focus focus = Focus::None;
    std::string blogName;
    bool destinationsMenuEnabled = false;
    // One entry per menu opened, oldest first, with the name and check mark of its items.
    std::vector<std::vector<std::pair<std::string, bool>>> menusShown;
    std::string counterText;
    size_t counterOverLength = 0;
    bool counterVisible = true;
    bool sourceFailureShown = false;
    bool sourceRetryEnabled = true;
    std::string postFailureText;
    // Set while a prompt is open. answerSave needs it set, and empties it before calling the
    // answer, so that the answer may close the window or ask again.
    std::function<void(writing::CloseChoice)> saveQuestion;
    // Whether the open prompt's Save was enabled.
    bool saveOffered = true;
    int editorLoads = 0;
    bool editorVisible = false;
    // Scripts in the order they were evaluated, including those the page did not answer.
    std::vector<std::string> scripts;
    // The editor page's text, and whether it answers at all.
    std::string pageText;
    bool pageAnswers = true;
};

} // namespace vl::test
