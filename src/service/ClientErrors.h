/*
 * Keeps the client's errors as a macro that applies another macro, X, to each entry, so that one
 * list yields both the compile-time constants here and the run-time vector behind allErrorCodes().
 * A caller passes one of the constants to makeError(), which joins its number with kErrorDomain
 * and takes either the entry's own text or one given in its place. The texts after the table are
 * plain strings: they carry no number and do not appear in allErrorCodes().
 */
#pragma once

#include "platform/Error.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The client's own error codes, kept once: the named constants and allErrorCodes() both come
// from the table below. A few codes serve two or three operations, each with its own message.
namespace vl::client {

// makeError() puts this into every Error it makes, next to the number. The number alone says
// little outside this domain, so code that compares errors needs both.
inline constexpr const char* kErrorDomain = "VLClientErrorDomain";

// One of the client's own failures: a code and the message that goes with it there.
struct ErrorCode
{
    // Not unique: 1047, for one, belongs to kFeedEntriesEndpointInvalid,
    // kFeedEntriesResponseInvalid and kRecapEmailResponseInvalid. Looking an entry up by number
    // can therefore find several, and only the message or the operation that failed tells them
    // apart. The numbers also have gaps, such as 1029, so they cannot serve as an index into
    // allErrorCodes().
    long code;
    // Points at a string literal for the table's entries, so it lives as long as the program and
    // an ErrorCode can be copied freely. It is not unique either: 1043 and 1044 have the same
    // words and differ only in the number. The table fills both fields by position, so their order
    // here must match the number and text of an entry.
    const char* message;
};

// clang-format off
// X(name, code, message), in code order. kMissingAccessToken's message is replaced by the
// answer's "error_description" when it has one.
#define VL_CLIENT_ERROR_CODES(X) \
    X(kMissingAuthorizationCode, 1001, "Missing authorization code.") \
    X(kTokenResponseInvalid, 1002, "Token response was invalid.") \
    X(kMissingAccessToken, 1003, "Missing access token in response.") \
    X(kMissingTokenToVerify, 1004, "Missing token to verify.") \
    X(kMissingTokenForEntries, 1005, "Missing token for entries request.") \
    X(kSubscriptionsResponseInvalid, 1006, "Subscriptions response was invalid.") \
    X(kEntriesEndpointInvalid, 1007, "Entries endpoint URL was invalid.") \
    X(kEntriesResponseInvalid, 1007, "Entries response was invalid.") \
    X(kMissingTokenForIcons, 1008, "Missing token for icons request.") \
    X(kIconsResponseInvalid, 1009, "Icons response was invalid.") \
    X(kMissingEntryIDForReadState, 1010, "Missing entry ID for read state update.") \
    X(kMissingTokenForReadState, 1011, "Missing token for read state update.") \
    X(kMissingEntryIDForHighlights, 1012, "Missing entry ID for highlights request.") \
    X(kMissingEntryIDForBookmark, 1012, "Missing entry ID for bookmark update.") \
    X(kMissingTokenForHighlights, 1013, "Missing token for highlights request.") \
    X(kMissingTokenForBookmark, 1013, "Missing token for bookmark update.") \
    X(kHighlightsResponseInvalid, 1014, "Highlights response was invalid.") \
    X(kMissingTokenForRecap, 1015, "Missing token for recap request.") \
    X(kMissingEntryIDsForRecap, 1016, "Missing entry IDs for recap request.") \
    X(kRecapEndpointInvalid, 1017, "Recap endpoint URL was invalid.") \
    X(kRecapBodyInvalid, 1018, "Recap request body was invalid.") \
    X(kMissingTokenForAllHighlights, 1019, "Missing token for all highlights request.") \
    X(kAllHighlightsResponseInvalid, 1020, "All highlights response was invalid.") \
    X(kMissingEntryIDForCreateHighlight, 1021, "Missing entry ID for create highlight request.") \
    X(kMissingTextForCreateHighlight, 1022, "Missing text for create highlight request.") \
    X(kMissingTokenForCreateHighlight, 1023, "Missing token for create highlight request.") \
    X(kVerifyResponseInvalid, 1024, "Token verification response was invalid.") \
    /* A 2xx verification answer that is no JSON at all (a portal page, a cut-off body). */ \
    X(kVerifyResponseUnreadable, 1025, "Token verification response was invalid.") \
    X(kMissingURLForConversation, 1026, "Missing URL for conversation request.") \
    X(kConversationEndpointInvalid, 1027, "Conversation endpoint URL was invalid.") \
    X(kConversationResponseInvalid, 1028, "Conversation response was invalid.") \
    X(kMissingHighlightForDelete, 1030, "Missing highlight for delete request.") \
    X(kHighlightNotSynced, 1031, "This highlight has not been synced yet, so it can't be deleted from the server.") \
    X(kMissingTokenForDeleteHighlight, 1032, "Missing token for delete highlight request.") \
    X(kMissingTokenForSubscriptions, 1033, "Missing token for subscriptions request.") \
    X(kMissingSubscriptionForDelete, 1034, "Missing subscription for delete request.") \
    X(kMissingTokenForDeleteSubscription, 1035, "Missing token for delete subscription request.") \
    X(kMissingFeedURLForSubscribe, 1036, "Missing feed URL for subscription request.") \
    X(kMissingTokenForSubscribe, 1037, "Missing token for subscription request.") \
    X(kMissingSubscriptionForRename, 1037, "Missing subscription for rename request.") \
    X(kSubscriptionsEndpointInvalid, 1038, "Subscriptions endpoint URL was invalid.") \
    X(kMissingTokenForRename, 1038, "Missing token for rename subscription request.") \
    X(kSubscriptionBodyInvalid, 1039, "Subscription request body was invalid.") \
    X(kSubscriptionChoicesInvalid, 1040, "Subscription choices response was invalid.") \
    X(kSubscriptionResponseInvalid, 1041, "Subscription response was invalid.") \
    X(kMissingTokenForBookmarks, 1042, "Missing token for bookmarks request.") \
    X(kBookmarksResponseInvalid, 1043, "Bookmarks response was invalid.") \
    X(kBookmarksItemsInvalid, 1044, "Bookmarks response was invalid.") \
    X(kMissingFeedIDForEntries, 1045, "Missing feed ID for entries request.") \
    X(kMissingTokenForRecapEmail, 1045, "Missing token for recap email request.") \
    X(kMissingTokenForFeedEntries, 1046, "Missing token for entries request.") \
    X(kRecapEmailEndpointInvalid, 1046, "Recap email endpoint URL was invalid.") \
    X(kFeedEntriesEndpointInvalid, 1047, "Entries endpoint URL was invalid.") \
    X(kFeedEntriesResponseInvalid, 1047, "Entries response was invalid.") \
    X(kRecapEmailResponseInvalid, 1047, "Recap email response was invalid.") \
    X(kMissingTokenForRecapEmailUpdate, 1048, "Missing token for recap email update.") \
    X(kRecapEmailUpdateEndpointInvalid, 1049, "Recap email endpoint URL was invalid.") \
    X(kMissingContentForReply, 1050, "Missing content for reply request.") \
    X(kMissingTokenForReply, 1051, "Missing token for reply request.") \
    X(kReplyEndpointInvalid, 1052, "Reply endpoint URL was invalid.") \
    X(kMissingTokenForMicropubConfig, 1055, "Missing token for Micropub config request.") \
    X(kMicropubConfigEndpointInvalid, 1056, "Micropub config endpoint URL was invalid.") \
    X(kMicropubConfigResponseInvalid, 1057, "Micropub config response was invalid.") \
    X(kMicropubConfigMissingDestination, 1058, "Micropub config response did not include destination.") \
    X(kMissingTokenForMentions, 1059, "Missing token for mentions request.") \
    X(kMentionsResponseInvalid, 1060, "Mentions response was invalid.") \
    X(kMentionsItemsInvalid, 1061, "Mentions response was invalid.") \
    /* A handler that failed on an answer: its operation is answered with this instead. */ \
    X(kAnswerNotHandled, 1062, "The service's answer could not be handled.")
// clang-format on

#define VL_CLIENT_ERROR_CONSTANT(name, number, text) inline constexpr ErrorCode name{number, text};
// Makes one constant per entry: X(kMissingAuthorizationCode, 1001, "Missing authorization code.")
// becomes an inline constexpr ErrorCode of that name holding 1001 and the text. The semicolon
// comes from the macro, so none follows here. Two entries of the same name would not compile,
// while two of the same number do. Remarks within the table must stay block comments: the
// backslashes join its lines before comments are removed, so a // would swallow every entry after
// it. An entry added at the end needs a backslash on the line before it.
VL_CLIENT_ERROR_CODES(VL_CLIENT_ERROR_CONSTANT)
#undef VL_CLIENT_ERROR_CONSTANT

// Every entry of the table, in code order.
const std::vector<ErrorCode>& allErrorCodes();

// Messages for answers outside 200..299 that say nothing themselves.
inline constexpr const char* kTokenExchangeFailedMessage =
    "Sign in failed while requesting a token.";
// For a refused verification only. A 2xx answer that is no JSON at all has an entry of its own in
// the table, 1025.
inline constexpr const char* kTokenVerificationFailedMessage = "Token verification failed.";
// One letter away from the text of kSubscribeFailedMessage: the plural is for the list, the
// singular for adding to it.
inline constexpr const char* kSubscriptionsFailedMessage = "Subscriptions request failed.";
inline constexpr const char* kSubscribeFailedMessage = "Subscription request failed.";
inline constexpr const char* kRenameSubscriptionFailedMessage =
    "Rename subscription request failed.";
inline constexpr const char* kDeleteSubscriptionFailedMessage =
    "Delete subscription request failed.";
// The table gives entries requests two sets of codes, around 1007 and 1047, under the same words;
// this text does not tell them apart either.
inline constexpr const char* kEntriesFailedMessage = "Entries request failed.";
// The table's codes for a read state update, 1010 and 1011, do not say which way the state was to
// change. This text and the next one do.
inline constexpr const char* kMarkReadFailedMessage = "Mark read request failed.";
inline constexpr const char* kMarkUnreadFailedMessage = "Mark unread request failed.";
// The same holds for bookmarks: 1012 and 1013 speak of an update, while this text and the next
// name the direction. kBookmarksFailedMessage, one letter longer, is about the list instead.
inline constexpr const char* kBookmarkFailedMessage = "Bookmark request failed.";
inline constexpr const char* kUnbookmarkFailedMessage = "Unbookmark request failed.";
inline constexpr const char* kIconsFailedMessage = "Icons request failed.";
inline constexpr const char* kBookmarksFailedMessage = "Bookmarks request failed.";
inline constexpr const char* kMentionsFailedMessage = "Mentions request failed.";
inline constexpr const char* kHighlightsFailedMessage = "Highlights request failed.";
inline constexpr const char* kAllHighlightsFailedMessage = "All highlights request failed.";
inline constexpr const char* kCreateHighlightFailedMessage = "Create highlight request failed.";
inline constexpr const char* kDeleteHighlightFailedMessage = "Delete highlight request failed.";
inline constexpr const char* kMicropubConfigFailedMessage = "Micropub config request failed.";
inline constexpr const char* kConversationFailedMessage = "Conversation request failed.";
inline constexpr const char* kReplyFailedMessage = "Reply request failed.";
inline constexpr const char* kRecapFailedMessage = "Recap request failed.";
inline constexpr const char* kRecapEmailFailedMessage = "Recap email request failed.";
// Kept apart from the text above as the table keeps 1048 and 1049 for the update, although 1046
// and 1049 share the words for an invalid recap email endpoint.
inline constexpr const char* kRecapEmailUpdateFailedMessage = "Recap email update failed.";

// The error record of one of the client's own failures; message replaces the table's when given.
Error makeError(const ErrorCode& code, std::optional<std::string> message = std::nullopt);

// Query items in the order they are sent.
using QueryItems = std::vector<std::pair<std::string, std::string>>;

} // namespace vl::client
