// Feeds arbitrary bytes to the JSON scanner and to the JSON library's own reader: both accept
// or both refuse, and an accepted text gives the same events at the same places.

#include "support/JsonScanComparison.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vl::test::json_scan;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ScanOutcome expected = byLibrary(text);
    const ScanOutcome scanned = byScanner(text);
    if (scanned.accepted != expected.accepted ||
        (expected.accepted && scanned.events != expected.events)) {
        std::fprintf(stderr, "scanner and library differ on %zu bytes (%s by the library)\n", size,
                     expected.accepted ? "accepted" : "refused");
        std::abort();
    }
    return 0;
}
