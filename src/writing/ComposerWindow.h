#pragma once

#include "platform/Appearance.h"
#include "platform/Workspace.h"
#include "platform/glib/ScopedConnection.h"
#include "platform/glib/Timers.h"
#include "writing/ComposerUi.h"

#include <gdkmm/rgba.h>
#include <giomm/menumodel.h>
#include <gtkmm/window.h>

#include <gdk/gdk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Button;
class Entry;
class Image;
class Label;
class MenuButton;
class Spinner;
class Widget;
} // namespace Gtk

namespace vl {

class VLNewPostEditorBackgroundView;
class VLNewPostHostnameHoverView;
class VLNewPostSeparatorView;
class VLPreviewButton;

namespace writing {

class EditorWebView;
class TitleFieldSlide;

// The composer as the desktop shows it: the editor page in a web view, the header bar with its
// spinner, Preview and Post (or Update) and its menu, the optional title field sliding in above
// the editor, the notices of a failed load or post, and the bottom bar with the blog name, its
// "Blogs" menu and the character counter. Main thread only.
class ComposerWindow : public ComposerUi
{
public:
    static constexpr int kMinimumWidth = 420;
    static constexpr int kMinimumHeight = 280;

    // Links of the editor page go to the workspace's browser.
    // Without an appearance the window keeps its own.
    explicit ComposerWindow(std::shared_ptr<platform::Workspace> workspace,
                            std::shared_ptr<platform::Appearance> appearance = nullptr);
    ~ComposerWindow() override;
    ComposerWindow(const ComposerWindow&) = delete;
    ComposerWindow& operator=(const ComposerWindow&) = delete;

    void setEvents(ComposerUiEvents events) override { m_events = std::move(events); }
    Gtk::Window* window() override { return &m_window; }
    void show() override;
    void present() override { m_window.present(); }
    void close() override;
    bool isVisible() const override { return m_window.get_visible(); }
    void setWindowSize(platform::WindowSize size) override;
    void setDocumentEdited(bool edited) override;
    void beep() override { m_window.error_bell(); }
    void setPostTitle(const std::string& title) override;
    void setPostEnabled(bool enabled) override;
    void setSpinnerRunning(bool running) override;
    void setPreviewButton(bool on, bool enabled) override;
    void setUsesPreviewBackground(bool enabled) override;
    std::string titleText() const override;
    void setTitleText(const std::string& text) override;
    void setTitleFieldVisible(bool visible, bool animated) override;
    void focusTitleField() override;
    bool isTitleFieldFocused() const override;
    bool isEditorFocused() const override;
    void setBlogName(const std::string& name) override;
    void setDestinationsMenuEnabled(bool enabled) override
    {
        m_isDestinationsMenuEnabled = enabled;
    }
    void showDestinationsMenu(const std::vector<std::pair<std::string, bool>>& titles) override;
    void setCharacterCount(const std::string& text, size_t overLength) override;
    void setCharacterCountVisible(bool visible) override;
    void setSourceFailureShown(bool shown) override;
    void setSourceRetryEnabled(bool enabled) override;
    void setPostFailureText(const std::string& text) override;
    bool askToSave(bool canSaveDraft, std::function<void(CloseChoice choice)> answer) override;
    bool loadEditor() override;
    void evaluateEditorScript(const std::string& script,
                              EditorScriptCompletion completion) override;
    void setEditorVisible(bool visible) override;
    bool focusEditor() override;

    // The menu of the header bar: Show Title Field, Preview and Post with their shortcuts.
    Glib::RefPtr<Gio::MenuModel> headerMenu();
    // Ctrl+Return: answers whether the key press was the composer's (and so consumed).
    bool handleKeyPress(guint keyval, GdkModifierType state);
    // The colour of the count past the limit, for the appearance in use.
    Gdk::RGBA characterCountWarningColor() const;
    // The counter is drawn dimmed, as it is at or under the limit.
    bool isCharacterCountDimmed() const;
    // The save prompt while it is open, none otherwise.
    Gtk::Window* saveChangesAlert() const { return m_saveChangesAlert; }
    EditorWebView& editorWebView() { return *m_webView; }

private:
    void buildHeaderBar();
    Gtk::Widget* buildBottomBar();
    Gtk::Widget* buildSourceFailureBar();
    Gtk::Widget* buildPostFailureBar();
    // Slides and fades the title field in or out.
    void animateTitleField(double target);
    // Once the title field is hidden, the focus it held goes to the editor.
    void keepFocusOutOfHiddenTitleField();
    void applyCounterStyle();

    ComposerUiEvents m_events;
    std::shared_ptr<platform::Appearance> m_appearance;
    Gtk::Window m_window;
    std::unique_ptr<EditorWebView> m_webView;
    std::string m_postTitle;
    bool m_isPreviewOn = false;
    bool m_isTitleFieldVisible = false;
    bool m_isDestinationsMenuEnabled = false;
    size_t m_counterOverLength = 0;
    Gtk::Window* m_saveChangesAlert = nullptr;
    VLNewPostEditorBackgroundView* m_editorBackgroundView = nullptr;
    VLNewPostEditorBackgroundView* m_bottomBackgroundView = nullptr;
    VLNewPostSeparatorView* m_titleSeparatorView = nullptr;
    VLNewPostHostnameHoverView* m_hostnameView = nullptr;
    TitleFieldSlide* m_titleSlide = nullptr;
    Gtk::Entry* m_titleField = nullptr;
    Gtk::Label* m_blogHostnameField = nullptr;
    Gtk::Label* m_characterCountField = nullptr;
    Gtk::Image* m_chevron = nullptr;
    VLPreviewButton* m_previewButton = nullptr;
    Gtk::Button* m_postButton = nullptr;
    Gtk::MenuButton* m_menuButton = nullptr;
    Gtk::Spinner* m_progressIndicator = nullptr;
    Gtk::Widget* m_sourceFailureBar = nullptr;
    Gtk::Button* m_sourceRetryButton = nullptr;
    Gtk::Label* m_postFailureLabel = nullptr;
    guint m_titleTick = 0;
    platform::TimerHandle m_destinationMenuDisposal;
    platform::TimerHandle m_destinationMenuOpening;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace writing
} // namespace vl
