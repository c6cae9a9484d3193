// Posting through Micropub: creates (form), updates (JSON "replace"), the source query, and the
// preview page that renders posted markdown.

#include "standin/Http.h"
#include "standin/RouteGroups.h"
#include "standin/StandIn.h"

#include <string>
#include <vector>

namespace vl::standin {

namespace {

std::vector<MicropubPost>& accountPosts(StandIn& standIn)
{
    ServiceState& state = standIn.state();
    return state.micropubPosts[state.account.username];
}

MicropubPost* findPost(StandIn& standIn, const std::string& url)
{
    for (MicropubPost& post : accountPosts(standIn)) {
        if (post.url == url) {
            return &post;
        }
    }
    return nullptr;
}

// The first element of a Micropub property array, when it is a text.
std::optional<std::string> firstText(const nlohmann::json& object, const char* key)
{
    // A missing key, a value that is no array, an empty array or a first item that is not text
    // gives nullopt, which updatePost takes as "leave this field alone". The array ["a", "b"]
    // gives "a".
    auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->empty() ||
        !found->front().is_string()) {
        return std::nullopt;
    }
    return found->front().get<std::string>();
}

Response createPost(StandIn& standIn, const Request& request)
{
    auto form = request.form();
    MicropubPost post;
    post.content = form["content"];
    post.name = form["name"];
    // Only the exact word "draft" makes a draft; a missing or different value publishes. A draft
    // may be empty, a published post may not.
    post.status = form["post-status"] == "draft" ? "draft" : "published";
    post.destination = form["mp-destination"];
    if (post.status != "draft" && post.content.empty()) {
        return Response::error(400, "invalid_request", "A post needs some content.");
    }
    ServiceState& state = standIn.state();
    std::string site = post.destination.empty() ? state.account.defaultSite : post.destination;
    if (!site.empty() && site.back() != '/') {
        site.push_back('/');
    }
    // Drafts and posts share one counter: a draft numbered 7 ends in "drafts/7.html" and a post
    // made next in "posts/8.html".
    post.url = site + (post.status == "draft" ? "drafts/" : "posts/") +
               std::to_string(state.nextMicropubPostID++) + ".html";
    accountPosts(standIn).push_back(post);
    Response response = Response::json(201, {{"url", post.url}});
    response.headers.emplace_back("Location", post.url);
    return response;
}

Response updatePost(StandIn& standIn, const Request& request)
{
    auto body = request.json();
    if (!body || !body->is_object() || body->value("action", "") != "update") {
        return Response::error(400, "invalid_request", "Unsupported Micropub action.");
    }
    MicropubPost* post = findPost(standIn, body->value("url", ""));
    if (!post) {
        return Response::error(400, "invalid_request", "There is no post at that URL.");
    }
    auto replace = body->find("replace");
    if (replace == body->end() || !replace->is_object()) {
        return Response::error(400, "invalid_request", "An update needs \"replace\".");
    }
    // Texts that are present overwrite, even with an empty string; the others stay. The URL is not
    // rebuilt when the status changes, so findPost still finds the post by it.
    if (auto content = firstText(*replace, "content")) {
        post->content = *content;
    }
    if (auto name = firstText(*replace, "name")) {
        post->name = *name;
    }
    if (auto status = firstText(*replace, "post-status")) {
        post->status = *status;
    }
    return Response::noContent();
}

// Paragraphs of escaped text; enough of markdown to tell a rendered page from its source.
std::string renderedPreview(const std::string& markdown)
{
    std::string page = "<!DOCTYPE html><html><body>";
    std::string paragraph;
    auto flush = [&] {
        if (!paragraph.empty()) {
            page += "<p>" + escapeHTML(paragraph) + "</p>";
            paragraph.clear();
        }
    };
    size_t start = 0;
    // A text that is empty or ends in a newline still yields a last, empty line here, and the
    // break ends the loop. "a\nb\n\nc" becomes the paragraphs "a b" and "c".
    while (start <= markdown.size()) {
        size_t end = markdown.find('\n', start);
        std::string line = markdown.substr(start, end == std::string::npos ? end : end - start);
        if (line.empty()) {
            flush();
        } else {
            paragraph += paragraph.empty() ? line : " " + line;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Closes the last paragraph when the text does not end in a newline.
    flush();
    return page + "</body></html>";
}

} // namespace

Response answerMicropubSource(StandIn& standIn, const Request& request)
{
    const MicropubPost* post = findPost(standIn, request.queryValue("url"));
    if (!post) {
        return Response::error(400, "invalid_request", "There is no post at that URL.");
    }
    // The inner braces make one-item arrays, the shape firstText reads in an update.
    nlohmann::json properties = {
        {"content", {post->content}}, {"post-status", {post->status}}, {"url", {post->url}}};
    if (!post->name.empty()) {
        properties["name"] = {post->name};
    }
    return Response::json(200, {{"type", {"h-entry"}}, {"properties", properties}});
}

void addMicropubRoutes(StandIn& standIn)
{
    standIn.addRoute("POST", "/micropub", Access::Bearer, [&standIn](const Request& request) {
        const std::string type = request.header("Content-Type").value_or("");
        // A prefix test, so a charset after the type does not matter. Any other type, or none, is
        // taken as a form.
        if (type.starts_with("application/json")) {
            return updatePost(standIn, request);
        }
        return createPost(standIn, request);
    });

    standIn.addRoute("POST", "/pages/preview", Access::Bearer, [](const Request& request) {
        auto form = request.form();
        return Response::html(200, renderedPreview(form["content"]));
    });
}

} // namespace vl::standin
