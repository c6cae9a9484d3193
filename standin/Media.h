#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::standin {

// Images and sounds the stand-in serves, drawn in code so no file has to ship with it.
// Every function gives the same bytes for the same arguments.

// An 8-bit RGBA or RGB image as PNG; pixels hold width * height * channels bytes.
std::string encodePNG(int width, int height, int channels, const std::vector<uint8_t>& pixels);

// A black one-bit grey PNG of any size: a few kilobytes even at tens of megapixels, as a
// hostile image would be.
std::string blackPNG(int width, int height);

// An animated WebP: `frames` squares of `side` pixels on a canvas of the size given, the first
// red at (2, 2), the others green further along; a few bytes a frame, however large the
// canvas, as a hostile animation would be.
std::string animatedWebP(int canvasWidth, int canvasHeight, int frames, int side = 1);

// A 64 x 64 site icon: a rounded square in the feed's colour with a white mark.
std::string siteIconPNG(int64_t feedID);

// A 128 x 128 round avatar whose colours come from the name.
std::string avatarPNG(const std::string& name);

// An 800 x 500 landscape; the number picks colours and shapes. From kFirstLargePhoto on the
// photo is kLargePhotoScale times as wide and high, large enough to zoom into.
inline constexpr int kFirstLargePhoto = 24;
inline constexpr int kLargePhotoScale = 3;
std::string photoPNG(int number);

// Podcast episodes. Most are WAV tones; two carry chapters, each in another container, so
// both of the program's chapter readers have something to read.
enum class EpisodeFormat
{
    WAV,
    MP3WithID3Chapters,   // an ID3v2.3 tag with CTOC and CHAP frames, then silent MPEG audio
    MatroskaWithChapters, // a PCM tone in Matroska with one chapter edition
};
EpisodeFormat episodeFormat(int episode);
inline constexpr int kChapteredEpisodeSeconds = 30;

struct EpisodeChapter
{
    int startSeconds;
    const char* title;
};
// The chapters of both chaptered episodes; each runs to the next one's start or the end.
const std::vector<EpisodeChapter>& episodeChapters();

// The episode in its format, its MIME type and the extension of its address.
std::string episodeAudio(int episode);
const char* episodeMIMEType(int episode);
const char* episodeExtension(int episode);
// Length in seconds of the episode.
int toneSeconds(int episode);

// A 16-bit mono WAV: a soft tone with a short rise, for podcast episodes.
std::string toneWAV(int episode);
std::string chapteredMP3(int episode);
std::string chapteredMKA(int episode);

} // namespace vl::standin
