#include "service/VLEntry.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct EnclosureCase
{
    const char* name;
    std::string type;
    std::string url;
    bool audio;
};

class HasAudioEnclosure : public ::testing::TestWithParam<EnclosureCase>
{
};

TEST_P(HasAudioEnclosure, DecidesByTypeThenByFileName)
{
    vl::VLEntry entry;
    entry.enclosureType = GetParam().type;
    entry.enclosureURL = GetParam().url;
    EXPECT_EQ(entry.hasAudioEnclosure(), GetParam().audio);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HasAudioEnclosure,
    ::testing::Values(
        EnclosureCase{"AudioType", "audio/mpeg", "", true},
        EnclosureCase{"AudioTypeInsideLongerType", "x-audio/ogg", "", true},
        EnclosureCase{"TypeWithWhiteSpaceAround", " \taudio/x-m4a\n", "", true},
        EnclosureCase{"NonAudioTypeDecidesAlone", "video/mp4", "https://a.example/ep.mp3", false},
        EnclosureCase{"TypeIsCaseSensitive", "Audio/mpeg", "https://a.example/ep.mp3", false},
        EnclosureCase{"BlankTypeFallsBackToURL", " \n", "https://a.example/ep.mp3", true},
        EnclosureCase{"UpperCaseExtension", "", "https://a.example/EP.MP3", true},
        EnclosureCase{"M4AWithTrailingWhiteSpace", "", "https://a.example/ep.m4a \n", true},
        EnclosureCase{"QueryAfterExtension", "", "https://a.example/ep.mp3?t=1", false},
        EnclosureCase{"OtherExtension", "", "https://a.example/ep.ogg", false},
        EnclosureCase{"NoEnclosure", "", "", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
