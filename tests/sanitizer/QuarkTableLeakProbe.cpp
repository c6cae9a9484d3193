// Grows GLib's quark table through each of GLib's ways to make a quark, so that every table it
// leaves behind was made by a different one, and exits. With "--leak" it also leaks a block of
// its own, which the leak check must still report.
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GLib makes a new table at every quark number that is a multiple of this.
constexpr GQuark kQuarkTableStep = 2048;

using QuarkMaker = GQuark (*)(const char* name);

GQuark fromString(const char* name)
{
    return g_quark_from_string(name);
}

// The static kinds keep the name: it stays with the table for good.
GQuark fromStaticString(const char* name)
{
    return g_quark_from_static_string(g_strdup(name));
}

GQuark internString(const char* name)
{
    return g_quark_from_string(g_intern_string(name));
}

GQuark internStaticString(const char* name)
{
    return g_quark_from_string(g_intern_static_string(g_strdup(name)));
}

// Makes quarks with the maker until it has made the one that grows the table.
void growTableWith(QuarkMaker make, int& serial)
{
    for (;;) {
        const std::string name = "vesket-probe-quark-" + std::to_string(++serial);
        if (make(name.c_str()) % kQuarkTableStep == 0) {
            return;
        }
    }
}

__attribute__((noinline)) void leakABlockOfOurOwn()
{
    void* block = g_malloc(4096);
    std::memset(block, 1, 4096);
    std::printf("leaked %p\n", block);
    block = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    int serial = 0;
    // Each table but the last is left behind when the next one is made.
    for (QuarkMaker make : {fromStaticString, fromString, internString, internStaticString}) {
        growTableWith(make, serial);
    }
    growTableWith(fromString, serial);
    if (argc > 1 && std::strcmp(argv[1], "--leak") == 0) {
        leakABlockOfOurOwn();
    }
    return 0;
}
