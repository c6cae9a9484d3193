/*
 * Draws pictures and synthesizes audio in memory, returning each as the bytes of a complete file.
 * The picture functions choose colours through fromHSV, fill a pixel vector and hand it to
 * encodePNG, which frames zlib-compressed rows as chunks. The episode functions branch on
 * episodeFormat: the WAV and Matroska writers wrap samples from toneSamples, while the MP3 writer
 * puts silent frames behind an ID3 tag. Bytes are written by shifting, big-endian for PNG, ID3 and
 * Matroska and little-endian for RIFF, so host byte order does not matter. Only the CRC table and
 * the chapter list outlive a call.
 */
#include "standin/Media.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/UniquePtr.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <webp/encode.h>

namespace vl::standin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Components run from 0 to 1 and are turned into bytes only at the end, by toByte.
struct Colour
{
    double r, g, b;
};

// Hue is in degrees and wraps at 360, so callers may add offsets to it, but it should not be
// negative because fmod keeps the sign. For example hue 120, saturation 0.5 and value 0.8 give c =
// 0.4, h = 2, x = 0 and m = 0.4, hence the green {0.4, 0.8, 0.4}.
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
    // Adding the same amount to each component lifts the strongest one to exactly `value`.
    double m = value - c;
    return {base.r + m, base.g + m, base.b + m};
}

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped here.
Colour mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clamping comes first because a value outside 0 to 1 would not fit the byte. lround rounds halves
// away from zero, so 0.5 becomes 127.5 and then 128.
uint8_t toByte(double v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The CRC-32 that PNG uses, in its reflected, table-driven form. The result lacks the final
// inversion, which appendChunk applies.
uint32_t crc32(const std::string& data, uint32_t crc = 0xffffffffu)
{
    // Built on the first call and shared afterwards; entry n is the remainder of the single byte n
    // after eight shifts.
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

// Writes the lowest `bytes` bytes and drops the rest, so 0x1234 in two bytes becomes 34 12.
// `bytes` must not exceed 4, since shifting a 32-bit value by 32 or more is undefined.
void appendLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The length field counts the data alone, whereas the checksum covers the four type characters and
// the data. `type` must therefore have at least four characters.
void appendChunk(std::string& png, const char* type, const std::string& data)
{
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed) ^ 0xffffffffu);
}

// Uses the zlib format rather than gzip or raw deflate because that is what an IDAT chunk must
// hold.
std::string zlibCompress(const std::string& data)
{
    auto memory = glib::adopt(g_memory_output_stream_new_resizable());
    auto compressor = glib::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 6));
    auto stream =
        glib::adopt(g_converter_output_stream_new(memory.get(), G_CONVERTER(compressor.get())));
    gsize written = 0;
    g_output_stream_write_all(stream.get(), data.data(), data.size(), &written, nullptr, nullptr);
    // Closing makes the converter write out its remaining input and the zlib trailer; the memory
    // stream's data is complete only after this. The buffer belongs to the stream, so it is copied
    // before the stream goes out of scope.
    g_output_stream_close(stream.get(), nullptr, nullptr);
    auto* out = G_MEMORY_OUTPUT_STREAM(memory.get());
    return std::string(static_cast<const char*>(g_memory_output_stream_get_data(out)),
                       g_memory_output_stream_get_data_size(out));
}

// Coverage of a pixel by a shape, from a 4 x 4 grid of samples, so edges come out smooth.
template <typename Inside> double coverage(int x, int y, Inside inside)
{
    // Samples sit at the centres of sixteen sub-squares, at offsets 0.125, 0.375, 0.625 and 0.875
    // in each direction. Half of them inside gives 8 / 16 = 0.5.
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

// Clamping finds the nearest point of the inner square whose sides lie `radius` in from the edges;
// the pixel is inside when that point is within `radius`. With size 64 and radius 14, (32, 0.125)
// is 13.875 from (32, 14) and inside, while (0.125, 0.125) is about 19.6 from (14, 14) and
// outside. `radius` must not exceed half of `size`, or the clamp bounds would cross.
bool insideRoundedSquare(double x, double y, double size, double radius)
{
    double cx = std::clamp(x, radius, size - radius);
    double cy = std::clamp(y, radius, size - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// FNV-1a over the bytes. Unlike std::hash its result is fixed by the arithmetic, so a name keeps
// its colours across builds; the multiplication wraps modulo 2^32 by design.
uint32_t hashName(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

} // namespace

// `channels` should be 3 or 4: any value but 4 is declared as RGB, yet the row length still
// follows `channels`. The pixel vector's size is not checked, so it must really hold width *
// height * channels bytes.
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
    // The extra byte in each row is the filter type that PNG expects ahead of the row's pixels.
    raw.reserve((stride + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(pixels.data()) + y * stride, stride);
    }
    // The rows go in as one zlib stream in a single IDAT chunk, between the header and the closing
    // IEND.
    appendChunk(png, "IDAT", zlibCompress(raw));
    appendChunk(png, "IEND", {});
    return png;
}

// Writes its own header instead of calling encodePNG, which handles only eight-bit colour and
// would need a full pixel vector. Here eight pixels share a byte: a width of 10 takes (10 + 7) / 8
// = 2 bytes, plus the filter byte, so 3 per row.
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
    // The product is computed in size_t so large dimensions do not overflow int. The uncompressed
    // rows exist in memory while they are compressed.
    appendChunk(png, "IDAT", zlibCompress(std::string(stride * static_cast<size_t>(height), '\0')));
    appendChunk(png, "IEND", {});
    return png;
}

namespace {

// The size field leaves out the padding byte, which only keeps the next chunk at an even offset. A
// payload of 5 bytes gives 4 + 4 + 5 + 1 = 14 bytes with a stored size of 5.
std::string riffChunk(const char* fourcc, const std::string& payload)
{
    std::string chunk(fourcc, 4);
    appendLittleEndian(chunk, static_cast<uint32_t>(payload.size()), 4);
    chunk += payload;
    if (payload.size() % 2 != 0) {
        chunk += '\0';
    }
    return chunk;
}

// A square of one colour as a lossless WebP's VP8L chunk, what an animation's frame holds.
std::string losslessSquare(int side, uint8_t red, uint8_t green)
{
    // Four bytes a pixel, computed in size_t; `side` must be positive.
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = 0;
        pixels[i + 3] = 255;
    }
    uint8_t* encoded = nullptr;
    // Returns 0 on failure, in which case the function gives an empty string. On success the
    // buffer belongs to libwebp, so it is copied first and then released with WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(pixels.data(), side, side, side * 4, &encoded);
    // "RIFF", its size and "WEBP" come before the chunk.
    std::string chunk =
        size > 12 ? std::string(reinterpret_cast<char*>(encoded) + 12, size - 12) : std::string();
    WebPFree(encoded);
    return chunk;
}

} // namespace

// Builds the container by hand and encodes only two small squares. The body is VP8X with the
// canvas size, ANIM with the loop settings, then one ANMF chunk per frame.
std::string animatedWebP(int canvasWidth, int canvasHeight, int frames, int side)
{
    std::string features;
    features += static_cast<char>(0x02 | 0x10); // animation, alpha
    features += std::string(3, '\0');
    // The format stores sizes less one in three bytes, so a canvas 100 wide is written as 99.
    // Dimensions must be at least 1.
    appendLittleEndian(features, static_cast<uint32_t>(canvasWidth - 1), 3);
    appendLittleEndian(features, static_cast<uint32_t>(canvasHeight - 1), 3);
    std::string animation(4, '\0');      // a clear background
    appendLittleEndian(animation, 0, 2); // looping for ever
    std::string body = "WEBP" + riffChunk("VP8X", features) + riffChunk("ANIM", animation);
    // Both squares are encoded once and their bytes reused, so each further frame costs a copy and
    // not an encoding.
    const std::string first = losslessSquare(side, 255, 0);
    const std::string others = losslessSquare(side, 0, 255);
    // Frames start at even places within the canvas.
    const int columns = std::max(1, (canvasWidth - side - 2) / 2);
    // The column and row counts keep squares inside the canvas. With a width of 100 and side 1
    // there are 97 / 2 = 48 columns, and the last starts at x = 2 + 2 * 47 = 96. The minimum of 1
    // avoids a modulo by zero on tiny canvases.
    const int rows = std::max(1, (canvasHeight - side - 2) / 2);
    for (int i = 0; i < frames; ++i) {
        // Frames fill a row from left to right, then move down, and start over at the top once the
        // rows run out.
        const int x = 2 + 2 * (i % columns);
        const int y = 2 + 2 * ((i / columns) % rows);
        std::string frame;
        // Offsets are stored halved, which is why they have to be even: x = 6 is written as 3.
        appendLittleEndian(frame, static_cast<uint32_t>(x / 2), 3);
        appendLittleEndian(frame, static_cast<uint32_t>(y / 2), 3);
        appendLittleEndian(frame, static_cast<uint32_t>(side - 1), 3);
        appendLittleEndian(frame, static_cast<uint32_t>(side - 1), 3);
        appendLittleEndian(frame, 40, 3); // milliseconds
        frame += '\0';                    // blended, not disposed
        // The encoded square already carries its own chunk header, so it follows the 16 bytes of
        // frame fields directly.
        frame += i == 0 ? first : others;
        body += riffChunk("ANMF", frame);
    }
    std::string file = "RIFF";
    // The size counts from "WEBP" on and leaves out the 8 bytes of "RIFF" and the size itself.
    appendLittleEndian(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

// The feed's number alone decides the look: feed 10 gets hue 470 % 360 = 110 and mark 10 % 4 = 2,
// the bars. Multiplying by 47 spreads neighbouring numbers around the colour wheel.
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
            // Coordinates are taken relative to the centre at (32, 32). The result is the share of
            // white in the pixel.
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
                    // The 60 is a multiple of the 12-pixel period, so it keeps the fmod argument
                    // positive above the first bar without shifting the pattern. Together with the
                    // limits this leaves bars at 17 to 23, 29 to 35 and 41 to 47.
                    return std::fabs(dx) < 17 && std::fmod(py - 17 + 60, 12.0) < 6 && py > 17 &&
                           py < 47;
                default: // triangle
                    // The tip is at y = 18 and the half-width grows by 0.62 per pixel, reaching
                    // about 17 at the base.
                    return py > 18 && py < 46 && std::fabs(dx) < (py - 18) * 0.62;
                }
            });
            // The mark blends into the colour and the square's outline goes into alpha, so the
            // corners fade out without a coloured fringe.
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

// Background and figure take their hues from different parts of the hash: 1000 gives 1000 % 360 =
// 280 and (1000 / 360) % 360 = 2.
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
                // This circle reaches below the image and past the disc; the disc's alpha trims it
                // to the round outline.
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

// Draws back to front: sky gradient, sun with its halo, then three ranges of hills, each painting
// over what came before.
std::string photoPNG(int number)
{
    // Large photos are the same scene drawn at a finer grid, so zooming in shows detail.
    const int scale = number >= kFirstLargePhoto ? kLargePhotoScale : 1;
    // At scale 3 this is 2400 x 1500, or 10.8 million bytes at three per pixel, which is held in
    // memory before encoding.
    const int kWidth = 800 * scale, kHeight = 500 * scale;
    double hue = (number * 67) % 360;
    Colour skyTop = fromHSV(hue + 200, 0.45, 0.75);
    Colour skyLow = fromHSV(hue + 20, 0.35, 0.98);
    Colour sun = fromHSV(hue + 40, 0.5, 1.0);
    std::array<Colour, 3> hills = {fromHSV(hue + 120, 0.35, 0.7), fromHSV(hue + 130, 0.45, 0.5),
                                   fromHSV(hue + 140, 0.55, 0.32)};
    // For numbers from 0 up the sun stays within x 140 to 659 and y 120 to 239. Number 1 puts it
    // at (271, 157).
    double sunX = 140 + (number * 131) % 520;
    double sunY = 120 + (number * 37) % 120;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            // Converts back to the 800 x 500 scene, so the distances below hold at either scale.
            // In a large photo neighbouring columns are a third of a unit apart.
            const double x = static_cast<double>(column) / scale;
            const double y = static_cast<double>(row) / scale;
            Colour c = mix(skyTop, skyLow, static_cast<double>(row) / kHeight);
            double dSun = std::hypot(x - sunX, y - sunY);
            if (dSun < 46) {
                c = sun;
            } else if (dSun < 90) {
                // The halo fades from the sun's colour at 46 to the plain sky at 90; at distance
                // 68 the blend is (68 - 46) / 44 = 0.5.
                c = mix(sun, c, (dSun - 46) / 44);
            }
            // Later layers sit lower and overwrite earlier ones, so their order makes the nearest
            // hills the darkest. y grows downwards, hence "greater than" means below the ridge.
            // The number only shifts the phases of the two waves.
            for (int layer = 0; layer < 3; ++layer) {
                double base = 290 + layer * 70;
                double wave = 34 * std::sin(x / (70.0 + 25 * layer) + number + layer * 1.7) +
                              14 * std::sin(x / 23.0 + layer * 3.1 + number * 0.5);
                if (y > base + wave) {
                    c = hills[layer];
                }
            }
            uint8_t* p = &pixels[(static_cast<size_t>(row) * kWidth + column) * 3];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
    }
    return encodePNG(kWidth, kHeight, 3, pixels);
}

// WAV episodes last 5 to 8 seconds, for example 5 + 7 % 4 = 8 for episode 7. Chaptered ones have a
// fixed length because their chapter times are fixed.
int toneSeconds(int episode)
{
    return episodeFormat(episode) == EpisodeFormat::WAV ? 5 + std::abs(episode) % 4
                                                        : kChapteredEpisodeSeconds;
}

namespace {

// 16-bit mono samples, little-endian: a soft tone with a short rise and fall.
std::string toneSamples(int episode, uint32_t rate, int seconds)
{
    const uint32_t samples = rate * static_cast<uint32_t>(seconds);
    // Four pitches are possible: 220, 275, 330 and 385 Hz.
    const double frequency = 220.0 * (1.0 + (std::abs(episode) % 4) / 4.0);
    std::string data;
    data.reserve(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        double remaining = static_cast<double>(samples - i) / rate;
        // The smallest of the three wins: a rise over 0.2 s, full level, and a fall over 0.3 s.
        // Starting and ending near zero avoids clicks.
        double envelope = std::min({1.0, t / 0.2, remaining / 0.3});
        double swell = 0.75 + 0.25 * std::sin(2 * kPi * 0.5 * t);
        // The tone and its quieter octave peak below 0.3 * 1.3 = 0.39, so the clamp further down
        // is only a guard should these factors be raised.
        double value =
            0.3 * envelope * swell *
            (std::sin(2 * kPi * frequency * t) + 0.3 * std::sin(4 * kPi * frequency * t));
        auto sample = static_cast<int16_t>(std::clamp(value, -1.0, 1.0) * 32767);
        // The unsigned cast keeps the two's complement bits: a sample of -2 becomes 0xfffe and is
        // written as fe ff.
        appendLittleEndian(data, static_cast<uint16_t>(sample), 2);
    }
    return data;
}

// ID3v2.3: a frame is its identifier, a plain 32-bit size, two flag bytes and the body.
std::string id3Frame(const char* id, const std::string& body)
{
    std::string frame(id, 4);
    // The size leaves out the ten bytes of frame header.
    appendBigEndian(frame, static_cast<uint32_t>(body.size()));
    frame += std::string(2, '\0');
    return frame + body;
}

// The leading zero byte names the encoding, so text passed here should keep to characters that
// encoding shares with UTF-8, which means ASCII.
std::string id3Text(const std::string& text)
{
    return std::string(1, '\0') + text; // ISO-8859-1
}

// Matroska: an element is its identifier's bytes, a size (here always the 8-byte form) and
// the payload.
std::string ebml(uint32_t id, const std::string& payload)
{
    std::string element;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Leading zero bytes of the identifier are dropped and later ones kept, so 0x4286 is
        // written as 42 86.
        if (auto byte = static_cast<uint8_t>((id >> shift) & 0xff); byte || !element.empty()) {
            element += static_cast<char>(byte);
        }
    }
    // The 0x01 byte marks the eight-byte form and leaves seven bytes for the value. A payload of
    // 300 bytes gets the size 01 00 00 00 00 00 01 2c.
    element += static_cast<char>(0x01);
    uint64_t size = payload.size();
    for (int shift = 48; shift >= 0; shift -= 8) {
        element += static_cast<char>((size >> shift) & 0xff);
    }
    return element + payload;
}

// Spends eight bytes even on small numbers; Matroska allows the leading zeros.
std::string ebmlUnsigned(uint32_t id, uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> shift) & 0xff);
    }
    return ebml(id, bytes);
}

std::string ebmlFloat(uint32_t id, double value)
{
    uint64_t bits = 0;
    // Copies the double's bits into an integer so that they can be shifted out in big-endian
    // order; memcpy does this without breaking aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((bits >> shift) & 0xff);
    }
    return ebml(id, bytes);
}

} // namespace

// The one place that ties an episode to a container. Length, audio, MIME type and extension all
// ask here, so they stay in agreement. Any number but 1 and 2, zero and negatives included, is
// WAV.
EpisodeFormat episodeFormat(int episode)
{
    switch (episode) {
    case 1:
        return EpisodeFormat::MatroskaWithChapters;
    case 2:
        return EpisodeFormat::MP3WithID3Chapters;
    default:
        return EpisodeFormat::WAV;
    }
}

// Starts must ascend and stay below kChapteredEpisodeSeconds, since both writers take a chapter's
// end from the next start. Titles go into ID3 text and Matroska alike, so they should be ASCII.
const std::vector<EpisodeChapter>& episodeChapters()
{
    static const std::vector<EpisodeChapter> chapters = {
        {0, "Hello again"}, {10, "Letters from listeners"}, {20, "This week's topic"}};
    return chapters;
}

std::string toneWAV(int episode)
{
    constexpr uint32_t kRate = 22050;
    const std::string data = toneSamples(episode, kRate, toneSeconds(episode));
    std::string wav = "RIFF";
    // The 36 is "WAVE" (4), the format chunk (24) and the data chunk's header (8). Episode 7 has 8
    // * 22050 * 2 = 352800 bytes of samples, so 352836 is stored.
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

// Lays out the tag as a table of contents, the episode title and one CHAP frame per chapter,
// followed by the audio.
std::string chapteredMP3(int episode)
{
    const auto& chapters = episodeChapters();
    const uint32_t endMs = kChapteredEpisodeSeconds * 1000;
    std::string toc = std::string("toc") + '\0';
    toc += static_cast<char>(0x03); // top level, ordered
    // The entry count is a single byte, which limits the list to 255 chapters.
    toc += static_cast<char>(chapters.size());
    std::string frames = id3Frame("TIT2", id3Text("Episode " + std::to_string(episode)));
    for (size_t i = 0; i < chapters.size(); ++i) {
        // The same identifier goes into the table of contents and the CHAP frame; a reader joins
        // the two through it. Each needs its terminating zero.
        const std::string id = "ch" + std::to_string(i + 1);
        toc += id + '\0';
        std::string chap = id + '\0';
        // Times are in milliseconds. The second chapter runs from 10000 to 20000 and the last one
        // ends at 30000.
        appendBigEndian(chap, static_cast<uint32_t>(chapters[i].startSeconds * 1000));
        appendBigEndian(chap, i + 1 < chapters.size()
                                  ? static_cast<uint32_t>(chapters[i + 1].startSeconds * 1000)
                                  : endMs);
        appendBigEndian(chap, 0xffffffffu); // no byte offsets
        appendBigEndian(chap, 0xffffffffu);
        chap += id3Frame("TIT2", id3Text(chapters[i].title));
        frames += id3Frame("CHAP", chap);
    }
    frames = id3Frame("CTOC", toc) + frames;
    std::string mp3 = "ID3";
    mp3 += static_cast<char>(3); // version 2.3.0
    mp3 += std::string(2, '\0');
    // Counts the frames only, without the ten-byte tag header.
    const auto size = static_cast<uint32_t>(frames.size());
    // Each byte carries seven bits so that the size cannot look like an MPEG sync pattern: 300
    // becomes 00 00 02 2c.
    for (int shift = 21; shift >= 0; shift -= 7) { // synchsafe
        mp3 += static_cast<char>((size >> shift) & 0x7f);
    }
    mp3 += frames;
    // MPEG-1 Layer III frames at 32 kbit/s, 44.1 kHz, mono, of 1152 samples each. With every
    // side-information bit zero a frame holds no coded sound, so it decodes as silence:
    // encoding a tone would take a real encoder.
    constexpr int kFrameBytes = 104;
    // 30 * 44100 / 1152 rounds down to 1148, and one more frame makes 1149, enough to cover the
    // full 30 seconds.
    const int frameCount = kChapteredEpisodeSeconds * 44100 / 1152 + 1;
    for (int i = 0; i < frameCount; ++i) {
        mp3 += std::string("\xff\xfb\x10\xc0", 4);
        mp3 += std::string(kFrameBytes - 4, '\0');
    }
    return mp3;
}

// Writes the EBML header and then one segment in which the track and chapter descriptions precede
// the audio clusters.
std::string chapteredMKA(int episode)
{
    constexpr uint32_t kRate = 11025;
    const std::string samples = toneSamples(episode, kRate, kChapteredEpisodeSeconds);
    const std::string header = ebml(
        0x1A45DFA3, ebmlUnsigned(0x4286, 1) + ebmlUnsigned(0x42F7, 1) + ebmlUnsigned(0x42F2, 4) +
                        ebmlUnsigned(0x42F3, 8) + ebml(0x4282, "matroska") +
                        ebmlUnsigned(0x4287, 4) + ebmlUnsigned(0x4285, 2));
    constexpr uint64_t kNanosPerMs = 1000000;
    const std::string info =
        ebml(0x1549A966, ebmlUnsigned(0x2AD7B1, kNanosPerMs) + // timestamps in milliseconds
                             ebmlFloat(0x4489, kChapteredEpisodeSeconds * 1000.0) +
                             ebml(0x4D80, "vesket-standin") + ebml(0x5741, "vesket-standin"));
    // Rate, channel count and bit depth must match what toneSamples produces, as raw PCM has no
    // header of its own.
    const std::string audio =
        ebml(0xE1, ebmlFloat(0xB5, kRate) + ebmlUnsigned(0x9F, 1) + ebmlUnsigned(0x6264, 16));
    const std::string tracks = ebml(
        0x1654AE6B, ebml(0xAE, ebmlUnsigned(0xD7, 1) + ebmlUnsigned(0x73C5, 1) +
                                   ebmlUnsigned(0x83, 2) + ebml(0x86, "A_PCM/INT/LIT") + audio));
    const auto& chapters = episodeChapters();
    std::string atoms = ebmlUnsigned(0x45BC, 1);
    for (size_t i = 0; i < chapters.size(); ++i) {
        // Chapter times are in nanoseconds and ignore the timestamp unit. Ten seconds is
        // 10,000,000,000, which needs the 64-bit cast before multiplying.
        const uint64_t start = static_cast<uint64_t>(chapters[i].startSeconds) * 1000 * kNanosPerMs;
        const uint64_t end =
            static_cast<uint64_t>(i + 1 < chapters.size() ? chapters[i + 1].startSeconds
                                                          : kChapteredEpisodeSeconds) *
            1000 * kNanosPerMs;
        atoms += ebml(0xB6, ebmlUnsigned(0x73C4, i + 1) + ebmlUnsigned(0x91, start) +
                                ebmlUnsigned(0x92, end) +
                                ebml(0x80, ebml(0x85, chapters[i].title) + ebml(0x437C, "eng")));
    }
    const std::string chapterList = ebml(0x1043A770, ebml(0x45B9, atoms));
    // Clusters of a few seconds, in blocks of 100 ms: block times are 16-bit offsets from
    // their cluster's.
    constexpr int kBlockMs = 100;
    // Offsets reach 4900 at most, well within the signed 16 bits a block has for them; a cluster
    // beyond about 32 seconds would not fit.
    constexpr int kClusterMs = 5000;
    // 11025 / 10 rounds down to 1102 samples, or 2204 bytes. Doubling after the division keeps the
    // size even, so no sample is split between blocks.
    constexpr size_t kBlockBytes = kRate / (1000 / kBlockMs) * 2;
    std::string clusters;
    for (size_t clusterStart = 0; clusterStart < samples.size();) {
        // Derived from the bytes already written, so the half sample lost in each block does not
        // add up across clusters. The second cluster starts at 110200 bytes, which is 4997 ms.
        const uint64_t clusterMs = clusterStart / 2 * 1000 / kRate;
        std::string blocks = ebmlUnsigned(0xE7, clusterMs);
        size_t at = clusterStart;
        for (int offset = 0; offset < kClusterMs && at < samples.size(); offset += kBlockMs) {
            std::string block;
            block += static_cast<char>(0x81); // track 1
            block += static_cast<char>((offset >> 8) & 0xff);
            block += static_cast<char>(offset & 0xff);
            block += static_cast<char>(0x80); // key frame
            // substr stops at the end of the data, so the last block may be shorter. `at` then
            // passes the end, which finishes both loops.
            block += samples.substr(at, kBlockBytes);
            blocks += ebml(0xA3, block);
            at += kBlockBytes;
        }
        clusters += ebml(0x1F43B675, blocks);
        clusterStart = at;
    }
    return header + ebml(0x18538067, info + tracks + chapterList + clusters);
}

// The WAV case leaves the switch for the shared return at the end, so every path returns a value;
// the MIME type and extension functions do the same.
std::string episodeAudio(int episode)
{
    switch (episodeFormat(episode)) {
    case EpisodeFormat::MP3WithID3Chapters:
        return chapteredMP3(episode);
    case EpisodeFormat::MatroskaWithChapters:
        return chapteredMKA(episode);
    case EpisodeFormat::WAV:
        break;
    }
    return toneWAV(episode);
}

const char* episodeMIMEType(int episode)
{
    switch (episodeFormat(episode)) {
    case EpisodeFormat::MP3WithID3Chapters:
        return "audio/mpeg";
    case EpisodeFormat::MatroskaWithChapters:
        return "audio/x-matroska";
    case EpisodeFormat::WAV:
        break;
    }
    return "audio/wav";
}

const char* episodeExtension(int episode)
{
    switch (episodeFormat(episode)) {
    case EpisodeFormat::MP3WithID3Chapters:
        return "mp3";
    case EpisodeFormat::MatroskaWithChapters:
        return "mka";
    case EpisodeFormat::WAV:
        break;
    }
    return "wav";
}

} // namespace vl::standin
