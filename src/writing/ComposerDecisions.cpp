#include "writing/ComposerDecisions.h"

#include "service/JsonReaders.h"

#include <memory>
#include <utility>

namespace vl::writing {

namespace lenient = service::lenient;

bool isDocumentEdited(const EditedTexts& texts, bool isClosingAfterPost)
{
    if (isClosingAfterPost) {
        return false;
    }
    // A new post of blank lines is still an empty post.
    const std::string current = texts.initialMarkdown.empty()
                                    ? lenient::trimmed(texts.currentMarkdown)
                                    : texts.currentMarkdown;
    return current != texts.initialMarkdown || texts.title != texts.initialTitle;
}

CloseDecision closeDecision(bool isClosingAfterPost, bool isEdited, bool isPosting)
{
    if (isClosingAfterPost || !isEdited) {
        return CloseDecision::Close;
    }
    return isPosting ? CloseDecision::Refuse : CloseDecision::AskToSave;
}

SendDecision sendDecision(const std::string& markdown, bool asDraft, bool isEditingExistingPost,
                          bool hasLoadedSource)
{
    const bool isBlank = lenient::trimmed(markdown).empty();
    if (!asDraft && isBlank) {
        return SendDecision::Ignore;
    }
    if (isEditingExistingPost && (!hasLoadedSource || isBlank)) {
        return SendDecision::Refuse;
    }
    return SendDecision::Send;
}

namespace {

void closeFrom(std::shared_ptr<std::vector<CloseForQuit>> composers, size_t index,
               std::function<void()> proceed)
{
    if (index >= composers->size()) {
        if (proceed) {
            proceed();
        }
        return;
    }
    CloseForQuit& close = (*composers)[index];
    close([composers, index, proceed = std::move(proceed)](bool closed) mutable {
        if (closed) {
            closeFrom(composers, index + 1, std::move(proceed));
        }
    });
}

} // namespace

void closeEachBeforeQuit(std::vector<CloseForQuit> composers, std::function<void()> proceed)
{
    closeFrom(std::make_shared<std::vector<CloseForQuit>>(std::move(composers)), 0,
              std::move(proceed));
}

} // namespace vl::writing
