/*
 * Passes a new post's text to another program inside a URL. The text has to go through
 * encodeNewPostText first, because the URL is put together by plain joining and an unencoded "&"
 * or "#" would cut the text short.
 */
#include "service/PostHandoff.h"

#include "platform/Url.h"
#include "platform/Workspace.h"

namespace vl::service {

std::optional<std::string> encodeNewPostText(const std::string& text)
{
    return platform::Url::encodeUnreserved(text);
}

std::string newPostHandoffURL(const std::string& encodedText, bool companionInstalled,
                              const std::string& serviceBaseURL)
{
    if (companionInstalled) {
        return std::string(kCompanionPostScheme) + "://post?text=" + encodedText;
    }
    return serviceBaseURL + "/post?text=" + encodedText;
}

bool openNewPostHandoff(platform::Workspace& workspace, const std::string& encodedText,
                        const std::string& serviceBaseURL)
{
    // Asked once and kept, so that the form of the URL and the way it is opened cannot disagree.
    const bool companion = workspace.handlerForScheme(kCompanionPostScheme).has_value();
    const std::string url = newPostHandoffURL(encodedText, companion, serviceBaseURL);
    if (!platform::Url::parse(url)) {
        return false;
    }
    return companion ? workspace.openSchemeURL(url) : workspace.openURL(url);
}

} // namespace vl::service
