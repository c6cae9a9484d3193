// Runs a fuzz target as a test: every seed of its corpus, then a fixed count of mutations of
// each (bits flipped, bytes put in, runs cut out or doubled, the end cut, two seeds spliced)
// from a fixed random seed, so each run feeds the same inputs and a failure comes back.
//   Target CORPUS_DIR [MUTATIONS_PER_SEED]

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::string& input)
{
    // A copy of its own, so a read past the end is the sanitizer's to see.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

std::string mutated(const std::vector<std::string>& seeds, size_t index, std::mt19937& random)
{
    std::string bytes = seeds[index];
    const auto below = [&](size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    };
    const int steps = 1 + static_cast<int>(below(4));
    for (int step = 0; step < steps; ++step) {
        switch (below(6)) {
        case 0:
            if (!bytes.empty()) {
                bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
            }
            break;
        case 1: {
            // The bytes readers of text are most often wrong about.
            static const char kSpecial[] = "\"\\{}[],:0\n\x00\x80\xff";
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size() + 1)),
                         kSpecial[below(sizeof kSpecial)]);
            break;
        }
        case 2: {
            const size_t at = below(bytes.size() + 1);
            bytes.erase(at, below(bytes.size() - at + 1));
            break;
        }
        case 3: {
            const size_t at = below(bytes.size() + 1);
            const std::string run = bytes.substr(at, below(bytes.size() - at + 1));
            bytes.insert(below(bytes.size() + 1), run);
            break;
        }
        case 4:
            bytes.resize(below(bytes.size() + 1));
            break;
        default: {
            const std::string& other = seeds[below(seeds.size())];
            bytes =
                bytes.substr(0, below(bytes.size() + 1)) + other.substr(below(other.size() + 1));
            break;
        }
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS_PER_SEED]\n", argv[0]);
        return 2;
    }
    const int mutations = argc > 2 ? std::atoi(argv[2]) : 300;
    std::vector<std::filesystem::path> paths;
    for (const auto& file : std::filesystem::directory_iterator(argv[1])) {
        if (file.is_regular_file()) {
            paths.push_back(file.path());
        }
    }
    // In name order: the same inputs in the same order on every machine.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> seeds;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds in %s\n", argv[0], argv[1]);
        return 1;
    }
    std::mt19937 random(20261217);
    size_t inputs = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        run(seeds[i]);
        ++inputs;
        for (int m = 0; m < mutations; ++m) {
            run(mutated(seeds, i, random));
            ++inputs;
        }
    }
    std::printf("%zu seeds, %zu inputs\n", seeds.size(), inputs);
    return 0;
}
