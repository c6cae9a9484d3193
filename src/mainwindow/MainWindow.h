#pragma once

#include "mainwindow/EmptyStates.h"
#include "mainwindow/MainWindowUi.h"

#include <giomm/simpleaction.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl::timeline {
class SidebarPaneView;
} // namespace vl::timeline

namespace vl::mainwindow {

// A pane's empty state in the desktop's usual style: a dimmed symbol, a title and a line of
// detail, centred, letting clicks through to the pane under it.
class EmptyStateView : public Gtk::Box
{
public:
    explicit EmptyStateView(const char* iconName);

    void show(const std::optional<Placeholder>& placeholder);
    // Paints the symbol and the title in one colour, the detail in the other (CSS colours),
    // in place of the toolkit's dimmed ones.
    void setColors(const std::string& text, const std::string& detail);
    std::string title() const { return m_title.get_text(); }
    Gtk::Label& titleLabel() { return m_title; }
    Gtk::Label& detailLabel() { return m_detail; }

private:
    Gtk::Image m_icon;
    Gtk::Label m_title;
    Gtk::Label m_detail;
    std::string m_textColor;
    std::string m_detailColor;
    Glib::RefPtr<Gtk::CssProvider> m_iconColors;
    Glib::RefPtr<Gtk::CssProvider> m_titleColors;
    Glib::RefPtr<Gtk::CssProvider> m_detailColors;
};

// A pane's error over its content, in the desktop's in-app notification style: a symbol, a
// bold title and a line of detail; clicks go through to the rows under it.
class ErrorBannerView : public Gtk::Box
{
public:
    ErrorBannerView();

    void show(const std::optional<Placeholder>& message);
    std::string title() const { return m_title.get_text(); }
    std::string detail() const { return m_detail.get_text(); }

private:
    Gtk::Image m_icon;
    Gtk::Box m_texts{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label m_title;
    Gtk::Label m_detail;
};

// The main window as the desktop shows it: the timeline and the reader side by side in a split
// view whose divider stops where the timeline is widest, the panes' empty states and the
// timeline's error banner floating over them. Its close button only hides it. Main thread only.
class MainWindow : public MainWindowUi
{
public:
    MainWindow();
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void setEvents(MainWindowUiEvents events) override { m_events = std::move(events); }
    void setPanes(Gtk::Widget* sidebar, Gtk::Widget* reader) override;
    void setTitlebar(Gtk::Widget* bar) override;
    void addCommands(const std::vector<WindowCommand>& commands) override;
    void setCommandEnabled(const std::string& name, bool enabled) override;
    void setCommandChecked(const std::string& name, bool checked) override;
    void activateAction(const std::string& detailedName) override;
    int dividerPosition() const override { return m_splitView->get_position(); }
    void setDividerPosition(int position) override;
    void showTimelinePlaceholder(const std::optional<Placeholder>& placeholder) override;
    void showTimelineErrorBanner(const std::optional<Placeholder>& message) override;
    void showReaderPlaceholder(const std::optional<Placeholder>& placeholder) override;
    void setReaderPlaceholderColors(const reader::EmptyStateColors& colors) override;
    platform::WindowFrame frame() const override;
    void restoreFrame(const platform::WindowFrame& frame) override;
    void present() override;
    void hide() override;
    void askToSignOut(const std::string& message,
                      std::function<void(bool signOut)> answer) override;
    bool isVisible() const override { return m_window.get_visible(); }
    Gtk::ApplicationWindow* window() override { return &m_window; }

    // The widgets, for tests.
    Gtk::Paned& splitView() { return *m_splitView; }
    // The timeline's pane, in the column that also holds its empty state.
    Gtk::Widget* timelinePane() { return m_timelineColumn->get_child(); }
    EmptyStateView& timelinePlaceholder() { return *m_timelinePlaceholder; }
    ErrorBannerView& timelineErrorBanner() { return *m_timelineErrorBanner; }
    // Made with the panes.
    EmptyStateView* readerPlaceholder() const { return m_readerPlaceholder; }

private:
    void installFocusKeys();
    // The floating empty state and banner keep to the timeline's column.
    void followDivider();

    MainWindowUiEvents m_events;
    Gtk::ApplicationWindow m_window;
    // The children belong to the window and go with it.
    Gtk::Overlay* m_root = nullptr;
    Gtk::Paned* m_splitView = nullptr;
    Gtk::Overlay* m_timelineColumn = nullptr;
    Gtk::Widget* m_reader = nullptr;
    EmptyStateView* m_timelinePlaceholder = nullptr;
    // Held here, not by the pane it stands in, which may go before the window.
    std::unique_ptr<ErrorBannerView> m_ownedErrorBanner;
    ErrorBannerView* m_timelineErrorBanner = nullptr;
    // The timeline pane the banner stands in, when it is one.
    timeline::SidebarPaneView* m_bannerPane = nullptr;
    EmptyStateView* m_readerPlaceholder = nullptr;
    std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> m_actions;
    // Set while the window changes its own divider, so that change reports nothing.
    bool m_changingInCode = false;
};

} // namespace vl::mainwindow
