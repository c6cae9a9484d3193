#include "standin/Media.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vl::standin {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour
{
    double r, g, b;
};

Colour fromHSV(double hue, double saturation, double value)
{
    double c = value * saturation;
    double h = std::fmod(hue, 360.0) / 60.0;
    double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Colour base{0, 0, 0};
    if (h < 1) {
        base = {c, x, 0};
    } else if (h < 2) {
        base = {x, c, 0};
    } else if (h < 3) {
        base = {0, c, x};
    } else if (h < 4) {
        base = {0, x, c};
    } else if (h < 5) {
        base = {x, 0, c};
    } else {
        base = {c, 0, x};
    }
    double m = value - c;
    return {base.r + m, base.g + m, base.b + m};
}

Colour mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t toByte(double v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

uint32_t crc32(const std::string& data, uint32_t crc = 0xffffffffu)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    for (unsigned char byte : data) {
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    }
    return crc;
}

void appendBigEndian(std::string& out, uint32_t value)
{
    out += static_cast<char>((value >> 24) & 0xff);
    out += static_cast<char>((value >> 16) & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

void appendLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

void appendChunk(std::string& png, const char* type, const std::string& data)
{
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed) ^ 0xffffffffu);
}

std::string zlibCompress(const std::string& data)
{
    auto memory = glib::adopt(g_memory_output_stream_new_resizable());
    auto compressor = glib::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 6));
    auto stream =
        glib::adopt(g_converter_output_stream_new(memory.get(), G_CONVERTER(compressor.get())));
    gsize written = 0;
    g_output_stream_write_all(stream.get(), data.data(), data.size(), &written, nullptr, nullptr);
    g_output_stream_close(stream.get(), nullptr, nullptr);
    auto* out = G_MEMORY_OUTPUT_STREAM(memory.get());
    return std::string(static_cast<const char*>(g_memory_output_stream_get_data(out)),
                       g_memory_output_stream_get_data_size(out));
}

// Coverage of a pixel by a shape, from a 4 x 4 grid of samples, so edges come out smooth.
template <typename Inside> double coverage(int x, int y, Inside inside)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) {
                ++hits;
            }
        }
    }
    return hits / 16.0;
}

bool insideRoundedSquare(double x, double y, double size, double radius)
{
    double cx = std::clamp(x, radius, size - radius);
    double cy = std::clamp(y, radius, size - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

uint32_t hashName(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

} // namespace

std::string encodePNG(int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header += static_cast<char>(8);                     // bit depth
    header += static_cast<char>(channels == 4 ? 6 : 2); // RGBA or RGB
    header += std::string(3, '\0');                     // deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", header);

    std::string raw;
    size_t stride = static_cast<size_t>(width) * channels;
    raw.reserve((stride + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(pixels.data()) + y * stride, stride);
    }
    appendChunk(png, "IDAT", zlibCompress(raw));
    appendChunk(png, "IEND", {});
    return png;
}

std::string blackPNG(int width, int height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(height));
    header += static_cast<char>(1); // bit depth
    header += static_cast<char>(0); // grey
    header += std::string(3, '\0'); // deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", header);
    // Every row its filter byte and zero bits: compresses to almost nothing.
    const size_t stride = 1 + (static_cast<size_t>(width) + 7) / 8;
    appendChunk(png, "IDAT", zlibCompress(std::string(stride * static_cast<size_t>(height), '\0')));
    appendChunk(png, "IEND", {});
    return png;
}

std::string siteIconPNG(int64_t feedID)
{
    constexpr int kSize = 64;
    Colour fill = fromHSV(static_cast<double>((feedID * 47) % 360), 0.55, 0.78);
    int mark = static_cast<int>(feedID % 4);
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double background = coverage(
                x, y, [](double px, double py) { return insideRoundedSquare(px, py, kSize, 14); });
            double symbol = coverage(x, y, [mark](double px, double py) {
                double dx = px - 32, dy = py - 32;
                switch (mark) {
                case 0: { // ring
                    double d = std::sqrt(dx * dx + dy * dy);
                    return d > 11 && d < 18;
                }
                case 1: // diamond
                    return std::fabs(dx) + std::fabs(dy) < 17;
                case 2: // three bars
                    return std::fabs(dx) < 17 && std::fmod(py - 17 + 60, 12.0) < 6 && py > 17 &&
                           py < 47;
                default: // triangle
                    return py > 18 && py < 46 && std::fabs(dx) < (py - 18) * 0.62;
                }
            });
            Colour c = mix(fill, Colour{1, 1, 1}, symbol);
            uint8_t* p = &pixels[(y * kSize + x) * 4];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            p[3] = toByte(background);
        }
    }
    return encodePNG(kSize, kSize, 4, pixels);
}

std::string avatarPNG(const std::string& name)
{
    constexpr int kSize = 128;
    uint32_t hash = hashName(name);
    Colour back = fromHSV(hash % 360, 0.45, 0.85);
    Colour figure = fromHSV((hash / 360) % 360, 0.35, 0.98);
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double disc = coverage(x, y, [](double px, double py) {
                return (px - 64) * (px - 64) + (py - 64) * (py - 64) <= 64 * 64;
            });
            double person = coverage(x, y, [](double px, double py) {
                bool head = (px - 64) * (px - 64) + (py - 50) * (py - 50) <= 22 * 22;
                bool shoulders = (px - 64) * (px - 64) + (py - 122) * (py - 122) <= 44 * 44;
                return head || shoulders;
            });
            Colour c = mix(back, figure, person);
            uint8_t* p = &pixels[(y * kSize + x) * 4];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            p[3] = toByte(disc);
        }
    }
    return encodePNG(kSize, kSize, 4, pixels);
}

std::string photoPNG(int number)
{
    constexpr int kWidth = 800, kHeight = 500;
    double hue = (number * 67) % 360;
    Colour skyTop = fromHSV(hue + 200, 0.45, 0.75);
    Colour skyLow = fromHSV(hue + 20, 0.35, 0.98);
    Colour sun = fromHSV(hue + 40, 0.5, 1.0);
    std::array<Colour, 3> hills = {fromHSV(hue + 120, 0.35, 0.7), fromHSV(hue + 130, 0.45, 0.5),
                                   fromHSV(hue + 140, 0.55, 0.32)};
    double sunX = 140 + (number * 131) % 520;
    double sunY = 120 + (number * 37) % 120;
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour c = mix(skyTop, skyLow, static_cast<double>(y) / kHeight);
            double dSun = std::hypot(x - sunX, y - sunY);
            if (dSun < 46) {
                c = sun;
            } else if (dSun < 90) {
                c = mix(sun, c, (dSun - 46) / 44);
            }
            for (int layer = 0; layer < 3; ++layer) {
                double base = 290 + layer * 70;
                double wave = 34 * std::sin(x / (70.0 + 25 * layer) + number + layer * 1.7) +
                              14 * std::sin(x / 23.0 + layer * 3.1 + number * 0.5);
                if (y > base + wave) {
                    c = hills[layer];
                }
            }
            uint8_t* p = &pixels[(y * kWidth + x) * 3];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
    }
    return encodePNG(kWidth, kHeight, 3, pixels);
}

int toneSeconds(int episode)
{
    return 5 + std::abs(episode) % 4;
}

std::string toneWAV(int episode)
{
    constexpr uint32_t kRate = 22050;
    const uint32_t samples = kRate * static_cast<uint32_t>(toneSeconds(episode));
    const double frequency = 220.0 * (1.0 + (std::abs(episode) % 4) / 4.0);
    std::string data;
    data.reserve(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / kRate;
        double remaining = static_cast<double>(samples - i) / kRate;
        double envelope = std::min({1.0, t / 0.2, remaining / 0.3});
        double swell = 0.75 + 0.25 * std::sin(2 * kPi * 0.5 * t);
        double value =
            0.3 * envelope * swell *
            (std::sin(2 * kPi * frequency * t) + 0.3 * std::sin(4 * kPi * frequency * t));
        auto sample = static_cast<int16_t>(std::clamp(value, -1.0, 1.0) * 32767);
        appendLittleEndian(data, static_cast<uint16_t>(sample), 2);
    }
    std::string wav = "RIFF";
    appendLittleEndian(wav, 36 + static_cast<uint32_t>(data.size()), 4);
    wav += "WAVEfmt ";
    appendLittleEndian(wav, 16, 4);        // format chunk size
    appendLittleEndian(wav, 1, 2);         // PCM
    appendLittleEndian(wav, 1, 2);         // mono
    appendLittleEndian(wav, kRate, 4);     // sample rate
    appendLittleEndian(wav, kRate * 2, 4); // byte rate
    appendLittleEndian(wav, 2, 2);         // block align
    appendLittleEndian(wav, 16, 2);        // bits per sample
    wav += "data";
    appendLittleEndian(wav, static_cast<uint32_t>(data.size()), 4);
    return wav + data;
}

} // namespace vl::standin
