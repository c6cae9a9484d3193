/*
 * Checks the resources bundled with the program by reading them back under one path prefix. The
 * menu tests build menus.ui, flatten its nested model into a list of items and compare actions,
 * targets and shortcuts with what the code expects. The remaining tests parse the colour table and
 * decode the icons. Each test loads what it needs itself, so they can run in any order, but the
 * resources must be registered in the test program.
 */
#include "writing/ComposerRules.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Ends in a slash, so the tests append relative names such as "colors.json" directly.
const std::string kPrefix = "/net/vesket/Vesket/";

// One menu entry that has an action. Text attributes the menu does not set are empty strings, and
// intTarget is set only for a 32-bit integer target.
struct MenuItem
{
    std::string label;
    std::string action;
    std::optional<int32_t> intTarget;
    std::string accel;
};

// The lookup asks for a string, so an attribute of another type gives the same empty result as a
// missing one. The text is copied into the returned string before the variant is released.
std::string stringAttribute(GMenuModel* model, int index, const char* name)
{
    g_autoptr(GVariant) value =
        g_menu_model_get_item_attribute_value(model, index, name, G_VARIANT_TYPE_STRING);
    return value ? g_variant_get_string(value, nullptr) : "";
}

// Walks the model depth first and appends to the one list, so an item comes before those in its
// own section or submenu.
void collectItems(GMenuModel* model, std::vector<MenuItem>& items)
{
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        MenuItem item{stringAttribute(model, i, "label"),
                      stringAttribute(model, i, "action"),
                      {},
                      stringAttribute(model, i, "accel")};
        g_autoptr(GVariant) target =
            g_menu_model_get_item_attribute_value(model, i, "target", G_VARIANT_TYPE_INT32);
        if (target) {
            item.intTarget = g_variant_get_int32(target);
        }
        // Headings of sections and submenus usually have no action and are left out of the list,
        // but the links below are still followed, so their children are not lost.
        if (!item.action.empty()) {
            items.push_back(item);
        }
        // An item may have either link, both or neither. A missing one gives null; an existing one
        // is a new reference, which g_autoptr releases after the recursion.
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            g_autoptr(GMenuModel) child = g_menu_model_get_item_link(model, i, link);
            if (child) {
                collectItems(child, items);
            }
        }
    }
}

std::vector<MenuItem> menuItems(const std::string& id)
{
    // The C builder needs no display, so these checks run with the unit tests.
    g_autoptr(GtkBuilder) builder =
        gtk_builder_new_from_resource((kPrefix + "ui/menus.ui").c_str());
    // The builder owns the object, so the items are copied into plain strings before it goes. An
    // unknown id, or one that is no menu, gives an empty list, which a test has to check for
    // itself.
    GObject* object = gtk_builder_get_object(builder, id.c_str());
    std::vector<MenuItem> items;
    if (object && G_IS_MENU_MODEL(object)) {
        collectItems(G_MENU_MODEL(object), items);
    }
    return items;
}

// An action used by several items counts once, and the order of the menu is lost.
std::set<std::string> actionsOf(const std::vector<MenuItem>& items)
{
    std::set<std::string> actions;
    for (const auto& item : items) {
        actions.insert(item.action);
    }
    return actions;
}

TEST(BundleResources, MenuBarSendsEveryCommandTheProgramAnswers)
{
    const auto items = menuItems("menubar");
    ASSERT_FALSE(items.empty());
    const auto actions = actionsOf(items);
    const std::set<std::string> required = {
        "app.showMainWindowAction",
        "app.showPreferences",
        "app.showHelp",
        "app.showAbout",
        "app.openPostWindow",
        "app.preview",
        "app.toggleTitleField",
        "app.signOut",
        "app.quit",
        "app.refreshView",
        "app.selectTodayView",
        "app.selectRecentView",
        "app.selectFadingView",
        "app.sortNewestAtTop",
        "app.sortOldestAtTop",
        "app.showLookback",
        "app.showMentions",
        "app.showBookmarks",
        "app.showAllPosts",
        "app.toggleSelectedItemReadState",
        "app.markAllItemsAsRead",
        "app.toggleSelectedItemBookmarkedState",
        "app.toggleReadPostsVisibility",
        "app.copyLink",
        "app.share",
        "app.printDetail",
        "app.performFindPanelAction",
        "app.highlightSelectedItem",
        "app.showConversation",
        "app.reply",
        "app.newFeed",
        "app.showHighlights",
        "app.editPost",
        "app.showCurrentUserPosts",
    };
    // The check goes one way: the menu may hold further actions. EXPECT lets one run name all the
    // missing ones.
    for (const auto& action : required) {
        EXPECT_TRUE(actions.count(action)) << action;
    }
}

TEST(BundleResources, MenuActionNamesAreValidAndScoped)
{
    for (const char* menu : {"menubar"}) {
        const auto items = menuItems(menu);
        EXPECT_FALSE(items.empty()) << menu;
        for (const auto& item : items) {
            const auto dot = item.action.find('.');
            // Must stop the test here, because without a dot the split below would take the whole
            // name as both scope and action. "app.newFeed" splits into "app" and "newFeed".
            ASSERT_NE(dot, std::string::npos) << item.action;
            const std::string scope = item.action.substr(0, dot);
            EXPECT_TRUE(scope == "app" || scope == "win" || scope == "window") << item.action;
            EXPECT_TRUE(g_action_name_is_valid(item.action.substr(dot + 1).c_str())) << item.action;
        }
    }
}

TEST(BundleResources, NewPostItemAndFindItemCarryWhatTheirHandlersExpect)
{
    const auto items = menuItems("menubar");
    // The flags make the test fail when an item is missing or renamed; otherwise the checks inside
    // the loop would simply not run.
    bool sawNewPost = false;
    bool sawFind = false;
    for (const auto& item : items) {
        if (item.label == "New Post...") {
            sawNewPost = true;
            EXPECT_EQ(item.action, "app.openPostWindow");
        }
        if (item.action == "app.performFindPanelAction") {
            sawFind = true;
            // Comparing optionals also fails when the item has no integer target at all.
            EXPECT_EQ(item.intTarget, std::optional<int32_t>(1));
        }
    }
    EXPECT_TRUE(sawNewPost);
    EXPECT_TRUE(sawFind);
}

TEST(BundleResources, TheComposersCommandsHaveTheShortcutsItsOwnMenuShows)
{
    std::map<std::string, std::string> accels;
    for (const auto& item : menuItems("menubar")) {
        // If an action occurs twice, the shortcut of the later item is kept. An action missing
        // from the menu reads as an empty shortcut below.
        accels[item.action] = item.accel;
    }
    EXPECT_EQ(accels["app.preview"], vl::writing::kPreviewAccel);
    EXPECT_EQ(accels["app.toggleTitleField"], vl::writing::kToggleTitleFieldAccel);
    // No other command of the menu takes them.
    for (const auto& item : menuItems("menubar")) {
        if (item.action != "app.preview" && item.action != "app.toggleTitleField") {
            EXPECT_NE(item.accel, vl::writing::kPreviewAccel) << item.action;
            EXPECT_NE(item.accel, vl::writing::kToggleTitleFieldAccel) << item.action;
        }
    }
}

TEST(BundleResources, NamedColoursHaveLightAndDarkValues)
{
    g_autoptr(GBytes) bytes = g_resources_lookup_data((kPrefix + "colors.json").c_str(),
                                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    ASSERT_TRUE(bytes);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The bytes of a resource are taken with their size, not as a terminated string. Malformed
    // JSON throws, which fails the test.
    const auto colours = nlohmann::json::parse(std::string(data, size));
    // The whole value must match, with exactly eight digits: "#1A2B3C4D" passes, while "#1A2B3C"
    // does not.
    const std::regex hex("#[0-9a-fA-F]{8}");
    for (const char* name :
         {"color_welcome_background", "color_unread_background", "color_unread_border",
          "color_selected_unfocused_text", "color_podcast_background"}) {
        // Stops before the lookup by name below, which on a constant JSON value requires that the
        // key exists.
        ASSERT_TRUE(colours.contains(name)) << name;
        for (const char* appearance : {"light", "dark"}) {
            const auto& value = colours[name][appearance];
            ASSERT_TRUE(value.is_string()) << name << " " << appearance;
            EXPECT_TRUE(std::regex_match(value.get<std::string>(), hex))
                << name << " " << appearance;
        }
    }
}

TEST(BundleResources, ImagesDecode)
{
    for (const char* name : {"icon_vesket", "icon_ostrel"}) {
        // Decoding needs the SVG loader of gdk-pixbuf, which the setup script installs.
        g_autoptr(GdkTexture) texture =
            gdk_texture_new_from_resource((kPrefix + "images/" + name + ".svg").c_str());
        ASSERT_TRUE(texture) << name;
        // A width above zero shows that decoding gave a picture with a size and not merely an
        // object.
        EXPECT_GT(gdk_texture_get_width(texture), 0) << name;
    }
}

} // namespace
