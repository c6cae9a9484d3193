/*
 * Decides from plain values whether a post counts as edited, how its window may close and whether
 * it may be sent, and closes a list of windows one after another. The three decisions keep no
 * state between calls. The closing round shares one list on the heap, and each window's answer
 * starts the request to the next.
 */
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

CloseDecision closeDecision(bool isClosingAfterPost, bool isEdited, bool isSending)
{
    if (isClosingAfterPost) {
        return CloseDecision::Close;
    }
    // Unedited text on its way is still lost when the post fails after the window went.
    if (isSending) {
        return CloseDecision::Wait;
    }
    return isEdited ? CloseDecision::AskToSave : CloseDecision::Close;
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

// An answer may come after this call has returned, so the callback holds its own share of the
// list, the index and the final answer. With three windows of which the second stays, index 0
// answers true, index 1 false, and the third is not asked.
void closeFrom(std::shared_ptr<std::vector<CloseAsking>> windows, size_t index,
               std::function<void(bool closed)> answer)
{
    if (index >= windows->size()) {
        if (answer) {
            answer(true);
        }
        return;
    }
    CloseAsking& close = (*windows)[index];
    close([windows, index, answer = std::move(answer)](bool closed) mutable {
        if (closed) {
            closeFrom(windows, index + 1, std::move(answer));
        } else if (answer) {
            answer(false);
        }
    });
}

} // namespace

void closeEachInTurn(std::vector<CloseAsking> windows, std::function<void(bool closed)> answer)
{
    closeFrom(std::make_shared<std::vector<CloseAsking>>(std::move(windows)), 0, std::move(answer));
}

} // namespace vl::writing
