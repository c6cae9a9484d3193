#include "platform/WebContentFilters.h"

#include "platform/AppInfo.h"
#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

namespace vl::platform {

struct WebContentFilters::Filter
{
    // A boxed type with its own reference count, not a GObject.
    glib::UniquePtr<WebKitUserContentFilter, webkit_user_content_filter_unref> filter;
    bool done = false;
    std::vector<Ready> waiting;
};

struct WebContentFilters::State
{
    glib::ObjectPtr<WebKitUserContentFilterStore> store;
    std::map<std::string, Filter> filters;
};

namespace {

// What a save's callback needs: the filters, unless they went meanwhile, and which one it is.
struct Saving
{
    std::weak_ptr<void> state;
    std::string identifier;
};

} // namespace

WebContentFilters::WebContentFilters() : m_state(std::make_shared<State>()) {}

WebContentFilters::~WebContentFilters() = default;

void WebContentFilters::whenReady(const std::string& identifier, const std::string& rules,
                                  Ready ready)
{
    auto [found, added] = m_state->filters.try_emplace(identifier);
    Filter& filter = found->second;
    if (filter.done) {
        ready(filter.filter.get());
        return;
    }
    filter.waiting.push_back(std::move(ready));
    if (!added) {
        return;
    }
    if (!m_state->store) {
        // The folder keeps the name it had when the reader's guard was the only filter.
        glib::CharPtr path(g_build_filename(g_get_user_cache_dir(), appID().c_str(),
                                            "ReaderContentFilters", nullptr));
        g_mkdir_with_parents(path.get(), 0700);
        m_state->store = glib::adopt(webkit_user_content_filter_store_new(path.get()));
    }
    glib::BytesPtr bytes(g_bytes_new(rules.data(), rules.size()));
    webkit_user_content_filter_store_save(m_state->store.get(), identifier.c_str(), bytes.get(),
                                          nullptr, &WebContentFilters::onSaved,
                                          new Saving{m_state, identifier});
}

void WebContentFilters::onSaved(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Saving> saving(static_cast<Saving*>(data));
    glib::ErrorPtr error;
    glib::UniquePtr<WebKitUserContentFilter, webkit_user_content_filter_unref> made(
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source),
                                                     result, glib::out(error)));
    auto state = std::static_pointer_cast<State>(saving->state.lock());
    if (!state) {
        return;
    }
    auto found = state->filters.find(saving->identifier);
    if (found == state->filters.end()) {
        return;
    }
    Filter& filter = found->second;
    if (!made) {
        // Pages still cannot take a guarded view's place: their answers are refused.
        g_warning("The content filter %s could not be made: %s", saving->identifier.c_str(),
                  error ? error->message : "unknown error");
    }
    filter.filter = std::move(made);
    filter.done = true;
    auto waiting = std::move(filter.waiting);
    for (auto& ready : waiting) {
        ready(filter.filter.get());
    }
}

} // namespace vl::platform
