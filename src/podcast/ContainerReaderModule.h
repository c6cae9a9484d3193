#pragma once

// What the program and its container-reader module share. The module alone links libavformat
// and its sixty-odd libraries, and is loaded the first time a container's chapters are read,
// so a start of the program loads none of them. Both sides are built from this header; a
// module of another build answers another version and is not used.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace vl::podcast::module {

// Bump on any change to the types below.
constexpr int kContainerReaderVersion = 1;

constexpr const char* kVersionSymbol = "vesket_container_reader_version";
constexpr const char* kReadSymbol = "vesket_container_reader_read";

struct ContainerReadRequest
{
    bool fromBytes = false;
    std::string path;       // a local file, when not fromBytes
    std::string_view bytes; // all of a file or its start, when fromBytes
    bool wantDuration = false;
    const std::atomic<bool>* cancelled = nullptr;
};

// One chapter as the container holds it, unchecked.
struct RawContainerChapter
{
    double startSeconds = 0; // NaN when the container gives none
    double endSeconds = 0;   // NaN when the container gives none
    std::string title;
    // The values of the link keys, in the order "url", "URL", "WXXX", "link"; empty when absent.
    std::string links[4];
};

struct RawContainer
{
    int errorCode = 0; // libavformat's code; 0 when read
    std::string errorText;
    double durationSeconds = 0; // from the header; NaN when unknown
    std::vector<RawContainerChapter> chapters;
};

using VersionFunction = int (*)();
using ReadFunction = void (*)(const ContainerReadRequest&, RawContainer&);

} // namespace vl::podcast::module
