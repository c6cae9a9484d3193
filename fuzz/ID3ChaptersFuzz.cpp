// Feeds arbitrary bytes to the ID3 chapter reader, as a tag and as single frames.

#include "podcast/ID3Chapters.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace vl::podcast::id3;
    (void)chaptersFromTag(bytes);
    if (!bytes.empty()) {
        const int version = static_cast<uint8_t>(bytes[0]) & 1 ? 4 : 3;
        (void)chapterFromCHAPFrame(bytes.substr(1), version);
        (void)stringFromID3TextFrameData(bytes);
        (void)urlFromID3URLFrameData(bytes);
    }
    return 0;
}
