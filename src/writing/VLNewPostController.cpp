#include "writing/VLNewPostController.h"

#include "platform/Assets.h"
#include "platform/NamedColors.h"
#include "platform/UserSettings.h"
#include "platform/WindowSize.h"
#include "service/JsonReaders.h"
#include "writing/ComposerRules.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostEditorBackgroundView.h"
#include "writing/VLNewPostHostnameHoverView.h"
#include "writing/VLNewPostSeparatorView.h"
#include "writing/VLPreviewButton.h"

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <giomm/themedicon.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr int kDefaultWidth = 600;
constexpr int kDefaultHeight = 400;
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 280;
constexpr unsigned kTitleAnimationMilliseconds = 180;
constexpr double kTitleAnimationSeconds = 0.18;
constexpr double kRevealDelaySeconds = 0.2;
constexpr double kSettleDelaySeconds = 0.5;
constexpr const char* kWindowTitle = "New Post";
constexpr const char* kControllerKey = "vesket-new-post-controller";

double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

// The count past the limit is drawn in the warning colour, in bold, over the thin rest.
Pango::AttrList counterAttributes(size_t overLength, const Gdk::RGBA& warning)
{
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::THIN);
    attributes.insert(weight);
    if (overLength > 0) {
        auto color = Pango::Attribute::create_attr_foreground(
            static_cast<guint16>(warning.get_red_u()), static_cast<guint16>(warning.get_green_u()),
            static_cast<guint16>(warning.get_blue_u()));
        color.set_start_index(0);
        color.set_end_index(static_cast<unsigned>(overLength));
        attributes.insert(color);
        auto bold = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        bold.set_start_index(0);
        bold.set_end_index(static_cast<unsigned>(overLength));
        attributes.insert(bold);
    }
    return attributes;
}

} // namespace

VLNewPostController::VLNewPostController(Services services, std::shared_ptr<VLClient> client)
    : m_services(std::move(services)), m_client(std::move(client))
{}

VLNewPostController::~VLNewPostController()
{
    m_revealTimer.cancel();
    m_settleTimer.cancel();
    if (m_opacityTick != 0 && m_titleRevealer) {
        m_titleRevealer->remove_tick_callback(m_opacityTick);
    }
    if (m_webView) {
        m_webView->tearDown();
    }
    m_isClosed = true;
    m_didCloseHandler = nullptr;
    if (m_saveChangesAlert) {
        m_saveChangesAlert->destroy();
    }
    if (m_window) {
        g_object_set_data(G_OBJECT(m_window->gobj()), kControllerKey, nullptr);
        m_window->set_visible(false);
    }
}

void VLNewPostController::setDestinationsProvider(DestinationsProvider provider)
{
    m_destinationsProvider = std::move(provider);
}

void VLNewPostController::setDidCloseHandler(DidCloseHandler handler)
{
    m_didCloseHandler = std::move(handler);
}

void VLNewPostController::showWithMarkdownText(const std::string& markdownText,
                                               const std::string& destinationName,
                                               const std::string& destinationUID,
                                               const std::vector<nlohmann::json>& destinations,
                                               const std::string& token)
{
    const bool wasLoaded = m_didLoadEditorHTML;
    showPost("", markdownText, {destinationName, destinationUID, destinations, token});
    if (wasLoaded) {
        revealEditor();
        applyMarkdownTextToEditor();
        updateDocumentEditedState();
    }
}

void VLNewPostController::showEditingPostURL(const std::string& editingPostURL,
                                             const std::string& destinationName,
                                             const std::string& destinationUID,
                                             const std::vector<nlohmann::json>& destinations,
                                             const std::string& token)
{
    // The text and title stay empty until the Micropub source request fills them in.
    showPost(editingPostURL, "", {destinationName, destinationUID, destinations, token});
    fetchEditingPostSource();
}

void VLNewPostController::showPost(const std::string& editingPostURL,
                                   const std::string& markdownText, const ShowTarget& target)
{
    setupWindowIfNeeded();
    m_editingPostURLString = editingPostURL;
    m_isLoadingEditingPostSource = !editingPostURL.empty();
    m_hasLoadedEditingPostSource = false;
    showSourceFailure(false);
    refreshPostButtonTitle();
    m_markdownText = markdownText;
    m_initialMarkdownText = markdownText;
    m_currentMarkdownText = markdownText;
    m_destinationName = target.destinationName;
    m_destinationUID = target.destinationUID;
    m_destinations = target.destinations;
    m_token = target.token;
    m_blogHostnameField->set_text(m_destinationName);
    resetCharacterCount();
    m_initialTitleText = titleText();
    if (!m_destinationUID.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, m_destinationUID);
    }
    resetPostingState();
    resetPreviewState();
    updateDocumentEditedState();
    loadEditorHTMLIfNeeded();
    showWindowInFront();
}

void VLNewPostController::close()
{
    // Closing from outside answers an open prompt with nothing.
    if (auto* alert = std::exchange(m_saveChangesAlert, nullptr)) {
        alert->destroy();
    }
    if (m_window && m_window->get_visible()) {
        m_window->set_visible(false);
    }
}

std::shared_ptr<VLNewPostController> VLNewPostController::controllerForWindow(Gtk::Window* window)
{
    if (!window) {
        return nullptr;
    }
    auto* weak = static_cast<std::weak_ptr<VLNewPostController>*>(
        g_object_get_data(G_OBJECT(window->gobj()), kControllerKey));
    return weak ? weak->lock() : nullptr;
}

bool VLNewPostController::isEditingExistingPost() const
{
    return writing::isEditingExistingPost(m_editingPostURLString);
}

std::string VLNewPostController::postToolbarButtonTitle() const
{
    return writing::postButtonTitle(isEditingExistingPost());
}

void VLNewPostController::refreshPostButtonTitle()
{
    if (m_postButton) {
        m_postButton->set_label(postToolbarButtonTitle());
        m_postButton->set_tooltip_text(postToolbarButtonTitle());
    }
    if (m_menuButton) {
        // The menu's Post item reads as the button does.
        m_menuButton->set_menu_model(headerMenu());
    }
}

void VLNewPostController::setupWindowIfNeeded()
{
    if (m_window) {
        return;
    }
    m_window = std::make_unique<Gtk::Window>();
    m_window->set_title(kWindowTitle);
    m_window->set_size_request(kMinimumWidth, kMinimumHeight);
    m_window->set_hide_on_close(true);
    m_window->add_css_class("vesket-composer");
    g_object_set_data_full(G_OBJECT(m_window->gobj()), kControllerKey,
                           new std::weak_ptr<VLNewPostController>(weakSelf()), [](gpointer data) {
                               delete static_cast<std::weak_ptr<VLNewPostController>*>(data);
                           });
    buildHeaderBar();

    m_editorBackgroundView =
        Gtk::make_managed<VLNewPostEditorBackgroundView>(Gtk::Orientation::VERTICAL);

    // The title field slides in above the editor; its area is 44 points when shown.
    m_titleRevealer = Gtk::make_managed<Gtk::Revealer>();
    m_titleRevealer->set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    m_titleRevealer->set_transition_duration(kTitleAnimationMilliseconds);
    m_titleRevealer->set_reveal_child(false);
    auto* titleArea = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    m_titleField = Gtk::make_managed<Gtk::Entry>();
    m_titleField->set_placeholder_text("Title");
    m_titleField->set_has_frame(false);
    m_titleField->add_css_class("vesket-composer-title");
    m_titleField->set_margin_top(11);
    m_titleField->set_margin_start(18);
    m_titleField->set_margin_end(18);
    m_titleField->set_size_request(-1, 24);
    m_titleField->set_opacity(0);
    m_titleSeparatorView = Gtk::make_managed<VLNewPostSeparatorView>();
    m_titleSeparatorView->set_margin_top(8);
    m_titleSeparatorView->set_opacity(0);
    titleArea->append(*m_titleField);
    titleArea->append(*m_titleSeparatorView);
    m_titleRevealer->set_child(*titleArea);
    m_titleRevealer->set_visible(false);
    m_titleChangedConnection = m_titleField->signal_changed().connect([this] { titleDidChange(); });

    m_webView = std::make_unique<writing::EditorWebView>(m_services.workspace);
    m_contentChangedScriptMessageHandler =
        std::make_unique<VLNewPostWeakScriptMessageHandler>(weakSelf());
    m_webView->setMessageHandler(
        [handler = m_contentChangedScriptMessageHandler.get()](const nlohmann::json& body) {
            handler->userContentController(writing::kContentChangedMessageName, body);
        });
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    m_webView->setLoadFinishedHandler([weak] {
        if (auto self = weak.lock()) {
            self->webViewDidFinishNavigation();
        }
    });
    m_webView->setProcessEndedHandler([weak] {
        if (auto self = weak.lock()) {
            self->pageProcessEnded();
        }
    });
    Gtk::Widget& web = m_webView->widget();
    web.set_vexpand(true);
    web.set_hexpand(true);
    web.set_visible(false);
    m_webView->setBackgroundColor(
        *VLNewPostEditorBackgroundView::backgroundColor(*m_editorBackgroundView, false).gobj());

    m_editorBackgroundView->append(*buildSourceFailureBar());
    m_editorBackgroundView->append(*buildPostFailureBar());
    m_editorBackgroundView->append(*m_titleRevealer);
    m_editorBackgroundView->append(web);
    m_editorBackgroundView->append(*buildBottomBar());
    m_window->set_child(*m_editorBackgroundView);
    m_window->set_default_widget(*m_postButton);

    m_isSettingWindowFrame = true;
    restoreFrame();
    m_isSettingWindowFrame = false;
    m_window->property_default_width().signal_changed().connect([this] { saveFrame(); });
    m_window->property_default_height().signal_changed().connect([this] { saveFrame(); });
    m_window->signal_hide().connect([this] { windowWillClose(); });
    // Returning true keeps the window: the prompt, or a request that must finish first.
    m_window->signal_close_request().connect([this] { return !windowShouldClose(); }, false);

    auto keys = Gtk::EventControllerKey::create();
    // Before the editor or the title field see it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            return handleKeyPress(keyval, static_cast<GdkModifierType>(state));
        },
        false);
    m_window->add_controller(keys);

    auto actions = Gio::SimpleActionGroup::create();
    // The menu's Post, as Ctrl+Return: nothing while Post is disabled.
    actions->add_action("post", [this] {
        if (isPostButtonEnabled()) {
            post();
        }
    });
    actions->add_action_with_parameter(
        "destination", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
            chooseDestination(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get());
        });
    m_window->insert_action_group("composer", actions);
}

Glib::RefPtr<Gio::MenuModel> VLNewPostController::headerMenu()
{
    // The application's Preview and Show Title Field answer the key composer, which this
    // window is while its own menu is open; Post is the window's own.
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    auto add = [&section](const char* label, const char* action, const char* accel) {
        auto item = Gio::MenuItem::create(label, action);
        item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
        section->append_item(item);
    };
    add("Show _Title Field", "app.toggleTitleField", writing::kToggleTitleFieldAccel);
    add("_Preview", "app.preview", writing::kPreviewAccel);
    menu->append_section(section);
    auto post = Gio::Menu::create();
    auto item = Gio::MenuItem::create(postToolbarButtonTitle(), "composer.post");
    item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(writing::kPostAccel));
    post->append_item(item);
    menu->append_section(post);
    return menu;
}

void VLNewPostController::buildHeaderBar()
{
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    m_menuButton = Gtk::make_managed<Gtk::MenuButton>();
    m_menuButton->set_icon_name("open-menu-symbolic");
    m_menuButton->set_tooltip_text("Post Menu");
    header->pack_end(*m_menuButton);
    m_postButton = Gtk::make_managed<Gtk::Button>(postToolbarButtonTitle());
    m_postButton->add_css_class("suggested-action");
    m_postButton->set_size_request(65, -1);
    m_postButton->signal_clicked().connect([this] { post(); });
    m_previewButton = Gtk::make_managed<VLPreviewButton>();
    m_previewButton->set_tooltip_text("Preview");
    m_previewButton->set_size_request(70, -1);
    m_previewButton->signal_clicked().connect([this] {
        // The button shows the composer's state, not its own: the preview decides.
        m_previewButton->setState(m_isPreviewing);
        preview();
    });
    m_progressIndicator = Gtk::make_managed<Gtk::Spinner>();
    m_progressIndicator->set_size_request(16, 16);
    m_progressIndicator->set_visible(false);
    header->pack_end(*m_postButton);
    header->pack_end(*m_previewButton);
    header->pack_end(*m_progressIndicator);
    m_window->set_titlebar(*header);
    refreshPostButtonTitle();
}

Gtk::Widget* VLNewPostController::buildBottomBar()
{
    m_bottomBackgroundView =
        Gtk::make_managed<VLNewPostEditorBackgroundView>(Gtk::Orientation::HORIZONTAL);
    m_bottomBackgroundView->set_size_request(-1, 44);
    auto* bar = Gtk::make_managed<Gtk::CenterBox>();
    bar->set_hexpand(true);
    m_hostnameView = Gtk::make_managed<VLNewPostHostnameHoverView>();
    m_hostnameView->set_valign(Gtk::Align::CENTER);
    m_hostnameView->set_margin_start(20);
    m_hostnameView->set_margin_end(16);
    m_blogHostnameField = Gtk::make_managed<Gtk::Label>();
    m_blogHostnameField->add_css_class("dim-label");
    m_blogHostnameField->set_justify(Gtk::Justification::CENTER);
    m_blogHostnameField->set_ellipsize(Pango::EllipsizeMode::END);
    m_chevron = Gtk::make_managed<Gtk::Image>();
    m_chevron->set_from_icon_name("pan-down-symbolic");
    m_chevron->set_pixel_size(10);
    m_chevron->add_css_class("dim-label");
    m_chevron->set_visible(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(m_chevron->gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Show blogs", -1);
    m_hostnameView->append(*m_blogHostnameField);
    m_hostnameView->append(*m_chevron);
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    m_hostnameView->setHoverChangedHandler([weak](bool inside) {
        if (auto self = weak.lock()) {
            self->m_chevron->set_visible(inside && !self->isEditingExistingPost());
        }
    });
    m_hostnameView->setClickHandler([weak](VLNewPostHostnameHoverView&) {
        if (auto self = weak.lock()) {
            self->showDestinationsMenu();
        }
    });
    m_characterCountField = Gtk::make_managed<Gtk::Label>("0/300");
    m_characterCountField->add_css_class("dim-label");
    m_characterCountField->set_xalign(1);
    m_characterCountField->set_size_request(76, -1);
    m_characterCountField->set_margin_end(19);
    m_characterCountField->set_valign(Gtk::Align::CENTER);
    applyCounterStyle(0);
    // The warning colour is the appearance's own.
    m_appearanceConnection = platform::Assets::signalAppearanceChanged().connect(
        [this] { applyCounterStyle(m_counterOverLength); });
    bar->set_center_widget(*m_hostnameView);
    bar->set_end_widget(*m_characterCountField);
    m_bottomBackgroundView->append(*bar);
    return m_bottomBackgroundView;
}

void VLNewPostController::restoreFrame()
{
    const platform::WindowSize size =
        platform::savedWindowSize(*m_services.settings, kFrameName, {kDefaultWidth, kDefaultHeight},
                                  {kMinimumWidth, kMinimumHeight});
    // The window manager places the window; only its size is remembered.
    m_window->set_default_size(size.width, size.height);
}

void VLNewPostController::saveFrame()
{
    if (m_isSettingWindowFrame || !m_window) {
        return;
    }
    platform::WindowSize size;
    m_window->get_default_size(size.width, size.height);
    platform::saveWindowSize(*m_services.settings, kFrameName, size,
                             {kMinimumWidth, kMinimumHeight});
}

void VLNewPostController::showWindowInFront()
{
    m_isClosed = false;
    if (auto app = Gtk::Application::get_default()) {
        if (auto application = std::dynamic_pointer_cast<Gtk::Application>(app);
            application && !m_window->get_application()) {
            application->add_window(*m_window);
        }
    }
    m_window->present();
}

void VLNewPostController::revealEditor()
{
    if (!m_webView) {
        return;
    }
    m_webView->widget().set_visible(true);
    m_webView->grabFocus();
}

void VLNewPostController::windowWillClose()
{
    if (m_isClosed) {
        return;
    }
    m_isClosed = true;
    // A hidden composer must not keep the program running once the other windows are gone.
    if (auto app = m_window->get_application()) {
        app->remove_window(*m_window);
    }
    if (auto handler = std::exchange(m_didCloseHandler, nullptr)) {
        // The handler may drop the last owner; keep the composer until it returns.
        auto keep = weak_from_this().lock();
        handler(*this);
    }
}

void VLNewPostController::loadEditorHTMLIfNeeded()
{
    if (m_didLoadEditorHTML || !m_webView) {
        return;
    }
    m_webView->widget().set_visible(false);
    m_webView->loadEditor();
}

void VLNewPostController::webViewDidFinishNavigation()
{
    m_didLoadEditorHTML = true;
    if (std::exchange(m_isRestoringLostPage, false)) {
        // The editor came back after its process went: the text returns, the baseline stays.
        m_webView->evaluateScript(writing::setTextScript(m_markdownText), nullptr);
        revealEditor();
        return;
    }
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    applyMarkdownTextToEditorWithCompletion([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->m_revealTimer =
            self->m_services.mainQueue->dispatchAfter(kRevealDelaySeconds, [weak] {
                auto later = weak.lock();
                if (later && !later->m_isLoadingEditingPostSource) {
                    later->revealEditor();
                }
            });
    });
}

void VLNewPostController::pageProcessEnded()
{
    m_didLoadEditorHTML = false;
    m_isApplyingInitialMarkdownText = false;
    m_settleTimer.cancel();
    m_markdownText = m_currentMarkdownText;
    m_isRestoringLostPage = true;
}

void VLNewPostController::applyMarkdownTextToEditorWithCompletion(std::function<void()> completion)
{
    auto finish = [&completion] {
        if (completion) {
            completion();
        }
    };
    if (!m_didLoadEditorHTML || !m_webView) {
        finish();
        return;
    }
    m_isApplyingInitialMarkdownText = true;
    std::weak_ptr<VLNewPostController> weak = weakSelf();
    m_webView->evaluateScript(
        writing::setTextScript(m_markdownText),
        [weak, completion = std::move(completion)](std::optional<nlohmann::json>) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_settleTimer =
                self->m_services.mainQueue->dispatchAfter(kSettleDelaySeconds, [weak] {
                    auto later = weak.lock();
                    if (later && later->m_isApplyingInitialMarkdownText) {
                        later->m_isApplyingInitialMarkdownText = false;
                        later->m_initialMarkdownText = later->m_currentMarkdownText;
                        later->updateDocumentEditedState();
                    }
                });
            if (completion) {
                completion();
            }
        });
}

void VLNewPostController::userContentController(const std::string& name, const nlohmann::json& body)
{
    if (name == writing::kContentChangedMessageName) {
        updateCharacterCountWithPayload(body);
    }
}

void VLNewPostController::updateCharacterCountWithPayload(const nlohmann::json& body)
{
    auto report = writing::contentReportFromPayload(body);
    if (!report) {
        return;
    }
    m_currentMarkdownText = report->markdown;
    m_isContentOverCharacterLimit = report->isOverLimit;
    if (m_characterCountField) {
        m_characterCountField->set_text(report->counterText);
        applyCounterStyle(report->isOverLimit ? report->countLength : 0);
    }
    updateTitleAndCharacterCountVisibilityAnimated(true);
    if (std::exchange(m_isApplyingInitialMarkdownText, false)) {
        // The page's own normalisation of handed text is no edit.
        m_initialMarkdownText = m_currentMarkdownText;
    }
    updateDocumentEditedState();
}

void VLNewPostController::readMarkdown(MarkdownCompletion completion)
{
    if (!m_webView) {
        // No editor yet: no markdown, said later as every answer is.
        m_services.mainQueue->dispatch(
            [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    m_webView->evaluateScript(writing::kMarkdownScript, [completion = std::move(completion)](
                                                            std::optional<nlohmann::json> value) {
        if (!value) {
            completion(std::nullopt);
            return;
        }
        completion(value->is_string() ? value->get<std::string>() : std::string());
    });
}

void VLNewPostController::showPreviewHTML(const std::string& html)
{
    setPreviewBackgroundEnabled(true);
    if (m_webView) {
        m_webView->evaluateScript(writing::showPreviewScript(html), nullptr);
    }
}

void VLNewPostController::resetPreviewState()
{
    m_isPreviewing = false;
    m_previewGenerations.invalidate();
    if (m_previewButton) {
        m_previewButton->setState(false);
        m_previewButton->set_sensitive(true);
    }
    setPreviewBackgroundEnabled(false);
    if (m_webView) {
        m_webView->evaluateScript(writing::kEditorBackgroundScript, nullptr);
    }
}

void VLNewPostController::setPreviewBackgroundEnabled(bool enabled)
{
    if (m_editorBackgroundView) {
        m_editorBackgroundView->setUsesPreviewBackground(enabled);
    }
    if (m_bottomBackgroundView) {
        m_bottomBackgroundView->setUsesPreviewBackground(enabled);
    }
    if (m_webView && m_editorBackgroundView) {
        m_webView->setBackgroundColor(
            *VLNewPostEditorBackgroundView::backgroundColor(*m_editorBackgroundView, enabled)
                 .gobj());
    }
}

bool VLNewPostController::shouldShowTitleField() const
{
    return writing::shouldShowTitleField(m_services.settings->objectForKey(kShowTitleFieldKey),
                                         m_isContentOverCharacterLimit, titleText());
}

void VLNewPostController::updateTitleAndCharacterCountVisibilityAnimated(bool animated)
{
    if (m_characterCountField) {
        m_characterCountField->set_visible(!writing::isCharacterCounterHidden(titleText()));
    }
    setTitleFieldVisible(shouldShowTitleField(), animated);
}

void VLNewPostController::setTitleFieldVisible(bool visible, bool animated)
{
    if (!m_titleField || !m_titleRevealer || visible == m_isTitleFieldVisible) {
        return;
    }
    m_isTitleFieldVisible = visible;
    if (visible) {
        m_titleRevealer->set_visible(true);
    }
    const bool animate = animated && m_window && m_window->get_mapped();
    m_titleRevealer->set_transition_duration(animate ? kTitleAnimationMilliseconds : 0);
    m_titleRevealer->set_reveal_child(visible);
    const double target = visible ? 1.0 : 0.0;
    if (animate) {
        animateTitleFieldOpacity(target);
        return;
    }
    if (m_opacityTick != 0) {
        m_titleRevealer->remove_tick_callback(m_opacityTick);
        m_opacityTick = 0;
    }
    m_titleField->set_opacity(target);
    m_titleSeparatorView->set_opacity(target);
    m_titleRevealer->set_visible(visible);
}

void VLNewPostController::animateTitleFieldOpacity(double target)
{
    if (m_opacityTick != 0) {
        m_titleRevealer->remove_tick_callback(m_opacityTick);
    }
    const double start = m_titleField->get_opacity();
    gint64 began = 0;
    m_opacityTick = m_titleRevealer->add_tick_callback(
        [this, start, target, began](const Glib::RefPtr<Gdk::FrameClock>& clock) mutable {
            if (began == 0) {
                began = clock->get_frame_time();
            }
            double t = std::clamp((clock->get_frame_time() - began) / 1e6 / kTitleAnimationSeconds,
                                  0.0, 1.0);
            double opacity = start + (target - start) * easeInOut(t);
            m_titleField->set_opacity(opacity);
            m_titleSeparatorView->set_opacity(opacity);
            if (t < 1.0) {
                return true;
            }
            m_opacityTick = 0;
            m_titleRevealer->set_visible(m_isTitleFieldVisible);
            return false;
        });
}

void VLNewPostController::titleDidChange()
{
    updateTitleAndCharacterCountVisibilityAnimated(true);
    updateDocumentEditedState();
}

void VLNewPostController::toggleTitleField()
{
    const bool show = !m_services.settings->boolForKey(kShowTitleFieldKey);
    m_services.settings->setBool(kShowTitleFieldKey, show);
    // GTK keeps the focus on the entry's inner text widget, not on the entry itself.
    const bool wasEditingTitle = m_titleField && isTitleFieldFocused();
    updateTitleAndCharacterCountVisibilityAnimated(true);
    if (show && m_titleField) {
        m_titleField->grab_focus();
    } else if (!show && wasEditingTitle && m_webView) {
        m_webView->grabFocus();
    }
}

void VLNewPostController::resetCharacterCount()
{
    m_isContentOverCharacterLimit = false;
    if (m_characterCountField) {
        m_characterCountField->set_text("0/" + std::to_string(writing::kCharacterLimit));
        applyCounterStyle(0);
        m_characterCountField->set_visible(true);
    }
    if (m_titleField) {
        m_titleField->set_text("");
    }
    updateTitleAndCharacterCountVisibilityAnimated(false);
}

void VLNewPostController::setPosting(bool posting)
{
    m_isPosting = posting;
    if (m_postButton) {
        m_postButton->set_sensitive(!posting);
    }
    if (m_progressIndicator) {
        m_progressIndicator->set_visible(posting);
        m_progressIndicator->set_spinning(posting);
    }
}

void VLNewPostController::resetPostingState()
{
    setPosting(false);
}

void VLNewPostController::updateDocumentEditedState()
{
    const bool edited = writing::isDocumentEdited(
        {m_initialMarkdownText, m_currentMarkdownText, m_initialTitleText, titleText()},
        m_isClosingAfterPost);
    m_isDocumentEdited = edited;
    if (m_sourceRetryButton) {
        m_sourceRetryButton->set_sensitive(!edited);
        m_sourceRetryButton->set_tooltip_text(
            edited ? "Loading the post again would replace what you typed." : "");
    }
    if (m_window) {
        m_window->set_title(edited ? std::string("*") + kWindowTitle : kWindowTitle);
    }
}

void VLNewPostController::showDestinationsMenu()
{
    if (isEditingExistingPost() || !m_hostnameView) {
        return;
    }
    auto titles = destinationMenuTitles();
    if (titles.empty()) {
        return;
    }
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (size_t index = 0; index < titles.size(); ++index) {
        auto item = Gio::MenuItem::create(titles[index].first, "");
        item->set_action_and_target("composer.destination",
                                    Glib::Variant<int>::create(static_cast<int>(index)));
        if (titles[index].second) {
            // No stateful action here: the current blog is marked with a check icon.
            item->set_icon(Gio::ThemedIcon::create("object-select-symbolic"));
        }
        section->append_item(item);
    }
    menu->append_section("Blogs", section);
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu);
    popover->set_parent(*m_hostnameView);
    popover->set_has_arrow(false);
    popover->signal_closed().connect(
        [popover] { Glib::signal_idle().connect_once([popover] { popover->unparent(); }); });
    popover->popup();
}

std::vector<std::pair<std::string, bool>> VLNewPostController::destinationMenuTitles()
{
    if (m_destinationsProvider) {
        m_destinations = m_destinationsProvider().value_or(std::vector<nlohmann::json>());
    }
    m_menuEntries.clear();
    std::vector<std::pair<std::string, bool>> titles;
    for (const auto& entry : m_destinations) {
        auto items = writing::destinationMenuItems({entry}, m_destinationUID);
        if (!items.empty()) {
            m_menuEntries.push_back(entry);
            titles.emplace_back(items.front().name, items.front().isChecked);
        }
    }
    return titles;
}

void VLNewPostController::chooseDestination(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_menuEntries.size()) {
        selectDestinationFromMenuItem(m_menuEntries[static_cast<size_t>(index)]);
    }
}

void VLNewPostController::selectDestinationFromMenuItem(const nlohmann::json& entry)
{
    if (!entry.is_object()) {
        return;
    }
    writing::DestinationMenuItem destination = writing::destinationFromEntry(entry);
    m_destinationName = destination.name;
    m_destinationUID = destination.uid;
    if (m_blogHostnameField) {
        m_blogHostnameField->set_text(m_destinationName);
    }
    if (!m_destinationUID.empty()) {
        m_services.settings->setString(kCurrentDestinationKey, m_destinationUID);
    }
}

bool VLNewPostController::handleKeyPress(guint keyval, GdkModifierType state)
{
    if (!writing::isPostKeyPress(keyval, state)) {
        return false;
    }
    if (isPostButtonEnabled()) {
        m_postButton->activate();
    }
    return true;
}

bool VLNewPostController::isTitleFieldFocused() const
{
    Gtk::Widget* focus = m_window ? m_window->get_focus() : nullptr;
    return focus && m_titleField && (focus == m_titleField || focus->is_ancestor(*m_titleField));
}

bool VLNewPostController::isEditorFocused() const
{
    Gtk::Widget* focus = m_window ? m_window->get_focus() : nullptr;
    Gtk::Widget* editor = m_webView ? &m_webView->widget() : nullptr;
    return focus && editor && (focus == editor || focus->is_ancestor(*editor));
}

std::string VLNewPostController::titleText() const
{
    return m_titleField ? std::string(m_titleField->get_text()) : std::string();
}

void VLNewPostController::setTitleText(const std::string& text)
{
    if (m_titleField) {
        m_titleField->set_text(text);
    }
}

Gdk::RGBA VLNewPostController::characterCountWarningColor()
{
    return platform::Assets::color("color_chars_remaining", platform::Assets::isDarkAppearance())
        .value_or(Gdk::RGBA(0.84, 0.0, 0.08, 1.0));
}

void VLNewPostController::applyCounterStyle(size_t overLength)
{
    m_counterOverLength = overLength;
    if (!m_characterCountField) {
        return;
    }
    // Dimmed, the warning colour would fade to a pale tint: over the limit the counter is
    // drawn at full strength.
    if (overLength > 0) {
        m_characterCountField->remove_css_class("dim-label");
    } else {
        m_characterCountField->add_css_class("dim-label");
    }
    auto attributes = counterAttributes(overLength, characterCountWarningColor());
    m_characterCountField->set_attributes(attributes);
}

bool VLNewPostController::isCharacterCountDimmed() const
{
    return m_characterCountField && m_characterCountField->has_css_class("dim-label");
}

std::string VLNewPostController::characterCountText() const
{
    return m_characterCountField ? std::string(m_characterCountField->get_text()) : std::string();
}

bool VLNewPostController::isCharacterCountHidden() const
{
    return m_characterCountField && !m_characterCountField->get_visible();
}

bool VLNewPostController::isPostButtonEnabled() const
{
    return m_postButton && m_postButton->get_sensitive();
}

bool VLNewPostController::isEditorVisible() const
{
    return m_webView && m_webView->widget().get_visible();
}

std::string VLNewPostController::blogName() const
{
    return m_blogHostnameField ? std::string(m_blogHostnameField->get_text()) : std::string();
}

} // namespace vl
