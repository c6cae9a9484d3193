#include "app/DesktopServices.h"

#include "app/VLWelcomeController.h"
#include "app/WelcomeWindow.h"
#include "mainwindow/VLMainController.h"
#include "platform/WarningAlert.h"
#include "podcast/VLPodcastController.h"
#include "service/VLClient.h"
#include "writing/VLNewPostController.h"

#include <giomm/action.h>
#include <giomm/menuattributeiter.h>
#include <giomm/menulinkiter.h>
#include <glibmm/variant.h>

#include <memory>
#include <utility>
#include <vector>

namespace vl::app {

namespace {

// The composer of the key window, for the application's Preview and title-field items.
class KeyNewPostController : public KeyComposer
{
public:
    explicit KeyNewPostController(std::shared_ptr<VLNewPostController> controller)
        : m_controller(std::move(controller))
    {}

    void preview() override { m_controller->preview(); }
    bool isPreviewEnabled() const override { return m_controller->isPreviewEnabled(); }
    void toggleTitleField() override { m_controller->toggleTitleField(); }

private:
    std::shared_ptr<VLNewPostController> m_controller;
};

std::string stringValue(const Glib::VariantBase& value)
{
    if (!value || !value.is_of_type(Glib::VARIANT_TYPE_STRING)) {
        return {};
    }
    return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
}

void collectAccels(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu)
{
    if (!menu) {
        return;
    }
    for (int i = 0; i < menu->get_n_items(); ++i) {
        std::string action;
        std::string accel;
        Glib::VariantBase target;
        // get_next() of these iterators reads a null name at the end, so step with next().
        auto attributes = menu->iterate_item_attributes(i);
        while (attributes->next()) {
            const Glib::ustring name = attributes->get_name();
            const Glib::VariantBase value = attributes->get_value();
            if (name == "action") {
                action = stringValue(value);
            } else if (name == "accel") {
                accel = stringValue(value);
            } else if (name == "target") {
                target = value;
            }
        }
        if (!action.empty() && !accel.empty()) {
            const Glib::ustring detailed =
                target ? Gio::Action::print_detailed_name_variant(action, target)
                       : Glib::ustring(action);
            application.set_accels_for_action(detailed, {accel});
        }
        auto links = menu->iterate_item_links(i);
        while (links->next()) {
            collectAccels(application, links->get_value());
        }
    }
}

} // namespace

AppServices makeDesktopServices(const Glib::RefPtr<Gtk::Application>& application,
                                Services programServices)
{
    std::weak_ptr<Gtk::Application> weakApplication = application;
    AppServices services;
    services.services = std::move(programServices);
    services.makeClient = [program = services.services] {
        return std::make_shared<VLClient>(program);
    };
    services.makeWelcomeController = [appearance = services.services.appearance] {
        return std::make_unique<VLWelcomeController>(
            [appearance] { return std::make_unique<app::WelcomeWindow>(appearance); });
    };
    services.makeMainController = [program = services.services](std::shared_ptr<VLClient> client,
                                                                std::string token) {
        return std::make_unique<MainControllerWindow>(program, std::move(client), std::move(token));
    };
    services.runApplicationModalAlert = [](const std::string& title, const std::string& message) {
        platform::presentWarningAlert(nullptr, title, message);
    };
    services.keyWindowComposer = [weakApplication]() -> std::shared_ptr<KeyComposer> {
        auto app = weakApplication.lock();
        auto composer =
            app ? VLNewPostController::controllerForWindow(app->get_active_window()) : nullptr;
        if (!composer) {
            return nullptr;
        }
        return std::make_shared<KeyNewPostController>(std::move(composer));
    };
    services.cleanupCachedAudioFiles = [] { VLPodcastController::cleanupCachedAudioFiles(); };
    services.quit = [weakApplication] {
        if (auto app = weakApplication.lock()) {
            app->quit();
        }
    };
    return services;
}

void setAccelsFromMenu(Gtk::Application& application, const Glib::RefPtr<Gio::MenuModel>& menu)
{
    collectAccels(application, menu);
}

} // namespace vl::app
