#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a composer decides about its edited mark, sending, closing and previews, without a
// window. Pure; main thread or any.
namespace vl::writing {

// The four texts the edited mark compares.
struct EditedTexts
{
    std::string initialMarkdown;
    std::string currentMarkdown;
    std::string initialTitle;
    std::string title;
};

// Off while closing after a post. Otherwise edited when the text or the title differs from its
// baseline, exactly; only against an empty baseline is the current text trimmed first.
bool isDocumentEdited(const EditedTexts& texts, bool isClosingAfterPost);

enum class CloseDecision
{
    Close,     // nothing to lose
    Wait,      // a post or draft is on its way: its answer decides, edited or not
    AskToSave, // the "Save", "Don't Save", "Cancel" prompt
};
// isSending: a post or draft has been sent (or its text is being read for it) and has no answer.
CloseDecision closeDecision(bool isClosingAfterPost, bool isEdited, bool isSending);

// The prompt's answers, in the order of its buttons.
enum class CloseChoice
{
    Save,
    DontSave,
    Cancel,
};

enum class SendDecision
{
    Send,
    Ignore, // nothing happens, no beep
    Refuse, // a beep, the window stays as it is
};
// Post ignores a blank text. An existing post is neither updated nor saved as a draft before
// its source has loaded, so a fragment typed after a failed load cannot replace it, and its
// draft save refuses a blank text, so Save cannot empty the post. A new post's draft may be
// empty.
SendDecision sendDecision(const std::string& markdown, bool asDraft, bool isEditingExistingPost,
                          bool hasLoadedSource);

// Numbers the preview requests; only the latest, while the preview is still on, may show.
class PreviewGenerations
{
public:
    // A new request; every earlier one is stale from now on.
    uint64_t begin() { return ++m_current; }
    // The preview went off or was reset: every running request is stale.
    void invalidate() { ++m_current; }
    bool accepts(uint64_t generation, bool isPreviewing) const
    {
        return isPreviewing && generation == m_current;
    }

private:
    uint64_t m_current = 0;
};

// One window's close as Quit or Sign Out asks it: answers true once it has closed, false when it
// stays.
using CloseAsking = std::function<void(std::function<void(bool closed)> answer)>;
// Asks each window in turn, each after the one before has closed; the first that stays ends the
// round. answer runs once: true when every window has closed, false when one stayed.
void closeEachInTurn(std::vector<CloseAsking> windows, std::function<void(bool closed)> answer);

} // namespace vl::writing
