// Feeds arbitrary bytes to the Lookback recolouring as a page, and to the attribute reader and
// the style merge as a tag.

#include "reader/ReaderTheme.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using namespace vl::reader;
    (void)processedLookbackHTML(bytes, size % 2 == 0);
    for (const char* name : {"class", "style", "data-color-light"})
        (void)htmlAttributeValue(name, bytes);
    (void)htmlTagBySettingStyleDeclarations(bytes, "color: red;");
    (void)lookbackTagByApplyingStyles(bytes, true);
    return 0;
}
