#pragma once

#include "service/VLEntry.h"

#include <optional>
#include <string>

namespace vl::mainwindow {

// The text a new post starts with, from the selected entry and the reader's selection: a link
// line "[title](url):", a blank line and the selection as a quote. An entry without an address
// gives "", so does an empty selection unless the link line alone is asked for.
std::string markdownTextForNewPost(const VLEntryPtr& item,
                                   const std::optional<std::string>& selectionText,
                                   bool includeLinkWithoutSelection);

// Every line of the text prefixed with "> ", line ends made LF, no LF at the end; "" for "".
std::string blockquoteMarkdownFromText(const std::string& text);

} // namespace vl::mainwindow
