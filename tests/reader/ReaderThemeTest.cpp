/*
 * Tests for how stored text settings become a theme, and how that theme reaches the page as a JSON
 * payload, CSS blocks and recoloured Lookback markup. The cases run from single values
 * (background, luminance, font, size) to the blocks built from them, then to the markup functions
 * that find box tags, read attributes and merge styles. Most are tables of input and exact output,
 * so a change of spacing or letter case in the produced text shows up as a failure. The font test
 * also asks fontconfig what the desktop has, so its result depends on the installed fonts.
 */
#include "reader/ReaderTheme.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace vl::reader {
namespace {

// Takes the background as JSON rather than text, so that a case can store a value of the wrong
// type, such as the number 42. The font and size names keep their defaults.
TextSettingsInput stored(nlohmann::json background, bool systemDark = false)
{
    TextSettingsInput input;
    input.backgroundColor = std::move(background);
    input.systemDark = systemDark;
    return input;
}

TEST(ReaderThemeTest, BackgroundColourFromTheStoredSettingOrTheAppearance)
{
    struct Case
    {
        TextSettingsInput input;
        const char* background;
        bool dark;
        bool darkHighlight;
    };
    TextSettingsInput noneDark;
    noneDark.systemDark = true;
    // Unreadable stored values such as "blue" give white even when the system is dark: the
    // appearance counts when nothing is stored, not when the stored value is bad. "1c2435" without
    // its "#" is still read as a dark colour and kept as written, but it does not get the dark
    // highlight that "#1C2435" gets.
    const Case cases[] = {
        {noneDark, "#000000", true, true},
        {TextSettingsInput{}, "#ffffff", false, false},
        // Stored text is used as written, capitals kept.
        {stored(" #1C2435\n"), "#1C2435", true, true},
        {stored("#e5dcc8", true), "#e5dcc8", false, false},
        // A stored dark colour that is not one of the dark swatches keeps the light highlight.
        {stored("#707070"), "#707070", true, false},
        {stored("#808080"), "#808080", false, false},
        {stored("blue", true), "#ffffff", false, false},
        {stored("#12345"), "#ffffff", false, false},
        {stored(42, true), "#ffffff", false, false},
        {stored("1c2435"), "1c2435", true, false},
    };
    for (const Case& c : cases) {
        ReaderTheme theme = readerTheme(c.input);
        SCOPED_TRACE(c.background);
        EXPECT_EQ(theme.backgroundHex, c.background);
        EXPECT_EQ(theme.darkBackground, c.dark);
        EXPECT_EQ(theme.darkHighlight, c.darkHighlight);
        // The text colour follows the background's darkness while both highlight colours follow
        // darkHighlight. For "#707070" the two differ, giving light text on the page and the light
        // highlight pair.
        EXPECT_EQ(theme.textColor, c.dark ? "#f2f3f5" : "#1d1d1f");
        EXPECT_EQ(theme.highlightBackground, c.darkHighlight ? "#262613" : "#FFF9D6");
        EXPECT_EQ(theme.highlightText, c.darkHighlight ? "#FFF2A6" : "#1d1d1f");
    }
}

TEST(ReaderThemeTest, LuminanceRuleWithoutGammaExpansion)
{
    struct Case
    {
        const char* color;
        bool dark;
    };
    // The two greys bracket the cutoff: 0x70 is 112/255, about 0.44, and 0x80 is 128/255, about
    // 0.50. With gamma expansion 0x80 would fall to about 0.22 and could no longer be told from a
    // dark colour by a cutoff near one half. Text that is not six hex digits counts as light,
    // including the short form "#abc".
    const Case cases[] = {
        {"#707070", true},
        {"#808080", false},
        {"#000000", true},
        {"#FFFFFF", false},
        // Green weighs most: pure green is light, pure red and blue are dark.
        {"#00ff00", false},
        {"#ff0000", true},
        {"#0000ff", true},
        {"", false},
        {"#abc", false},
        {"#00000", false},
        {"zzzzzz", false},
        {"  #1c2435  ", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDarkColorHexString(c.color), c.dark) << c.color;
}

TEST(ReaderThemeTest, FontAndSizeNamesMatchExactly)
{
    struct FontCase
    {
        const char* name;
        const char* css;
    };
    // The list expected for a name that is not matched. "San Francisco" gives it as well, so the
    // default choice and an unknown name look the same on the page.
    const char* system = "'DejaVu Sans', sans-serif";
    // Blanks around a name are dropped before matching but letter case counts, so " Times New
    // Roman\n" is found and "times new roman" is not.
    const FontCase fonts[] = {
        {"Avenir Next", "'URW Gothic', sans-serif"},
        {" Times New Roman\n", "'Nimbus Roman', serif"},
        {"times new roman", system},
        {"San Francisco", system},
        {"", system},
    };
    for (const FontCase& c : fonts)
        EXPECT_EQ(preferredTextFontCSS(c.name), c.css) << c.name;

    struct SizeCase
    {
        const char* name;
        int size;
    };
    // " Large " is trimmed and gives 19, while "huge", an empty name and the unknown "Giant" all
    // fall back to 17, the size of "Medium".
    const SizeCase sizes[] = {{"Tiny", 13}, {"Small", 15}, {"Medium", 17}, {" Large ", 19},
                              {"Huge", 22}, {"huge", 17},  {"", 17},       {"Giant", 17}};
    for (const SizeCase& c : sizes)
        EXPECT_EQ(preferredTextPointSize(c.name), c.size) << c.name;
}

// Strips blanks and both kinds of quote from the ends, so " 'Nimbus Roman'" becomes "Nimbus
// Roman". A piece made of nothing else gives an empty string; without that check, substr would be
// called with npos and throw.
std::string trimmedFamily(std::string family)
{
    const auto first = family.find_first_not_of(" '\"");
    const auto last = family.find_last_not_of(" '\"");
    return first == std::string::npos ? std::string() : family.substr(first, last - first + 1);
}

// Lists the installed fonts that carry the family name. FcFontList returns an empty set when there
// is none, whereas FcFontMatch would answer with the nearest other font and so could not tell
// whether the family is there.
bool desktopHasFamily(const std::string& family)
{
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    FcPatternDestroy);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The argument list of FcObjectSetBuild has to end with a null pointer. Family is the one
    // property asked for, since just the number of fonts found matters.
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, nullptr), FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}

// Gives the family fontconfig settles on for a name, which may be an alias such as "serif" that no
// installed font is called. Returns an empty string when nothing matches.
std::string matchedFamily(const std::string& family)
{
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())), FcPatternDestroy);
    // FcFontMatch expects both substitutions to have been applied first. The configured one is
    // what turns a generic name into real families.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
    FcChar8* name = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &name) != FcResultMatch)
        return {};
    // The name points into the matched pattern, so it is copied into the returned string before
    // that pattern is destroyed.
    return reinterpret_cast<const char*>(name);
}

// The face a page gets for a CSS family list, as the web view picks it: the first named family
// the desktop has, else what fontconfig gives for the list's generic family.
std::string resolvedFace(const std::string& css)
{
    // Splits at commas without regard to quotes, which suits the lists tested here because no
    // family name in them holds a comma.
    std::istringstream list(css);
    std::string family;
    // Used when the list names no generic family of its own.
    std::string generic = "sans-serif";
    while (std::getline(list, family, ',')) {
        family = trimmedFamily(family);
        // Generic names are caught before the installed fonts are searched, because they are
        // aliases to be resolved by matching. For "'URW Gothic', sans-serif" the first piece wins
        // if it is installed; if not, the second ends the loop and is matched.
        if (family == "serif" || family == "sans-serif" || family == "monospace") {
            generic = family;
            break;
        }
        if (desktopHasFamily(family))
            return family;
    }
    return matchedFamily(generic);
}

TEST(ReaderThemeTest, EachFontChoiceComesOutInAFaceOfItsOwn)
{
    // The settings window's three choices, as stored.
    const char* choices[] = {"San Francisco", "Avenir Next", "Times New Roman"};
    // A set drops duplicates, so its size reaches three just when the three choices resolve to
    // different families. If a named font is not installed, its choice falls back to the generic
    // family and may coincide with another, which fails the test.
    std::set<std::string> faces;
    for (const char* choice : choices) {
        const std::string face = resolvedFace(preferredTextFontCSS(choice));
        EXPECT_FALSE(face.empty()) << choice;
        faces.insert(face);
    }
    EXPECT_EQ(faces.size(), std::size(choices));
}

TEST(ReaderThemeTest, UnderPageColourIsOpaqueOrWhite)
{
    // The "#" is optional and blanks are trimmed, and each pair of digits is divided by 255: FF
    // gives 1.0 and 80 gives 128/255. Unreadable text, the three-digit form among it, gives a
    // default RGB.
    EXPECT_EQ(colorFromHexString(" #FF0080 "), (RGB{1.0, 0.0, 128.0 / 255.0}));
    EXPECT_EQ(colorFromHexString("000000"), (RGB{0, 0, 0}));
    EXPECT_EQ(colorFromHexString("blue"), RGB{});
    EXPECT_EQ(colorFromHexString("#abc"), RGB{});
}

TEST(ReaderThemeTest, PayloadAndStyleBlocksCarryTheTheme)
{
    TextSettingsInput input = stored("#1c2435");
    input.fontName = "Times New Roman";
    input.sizeName = "Large";
    ReaderTheme theme = readerTheme(input);

    nlohmann::json payload = themePayload(theme);
    // The exact count makes a key added to or dropped from the payload fail here, even if none of
    // the lines below looks at it.
    EXPECT_EQ(payload.size(), 10u);
    EXPECT_EQ(payload["background_hex"], "#1c2435");
    EXPECT_EQ(payload["font_css"], "'Nimbus Roman', serif");
    EXPECT_EQ(payload["link_color"], "#9ec5ff");
    EXPECT_EQ(payload["quote_border_color"], "#4f5b73");
    EXPECT_EQ(payload["reader_highlight_background"], "#262613");
    EXPECT_EQ(payload["content_font_size"], 19);
    // Title and body text share one size in the payload, so a change of the size setting moves
    // both.
    EXPECT_EQ(payload["title_font_size"], payload["content_font_size"]);

    std::string posts = themeStyleBlockForPosts(theme);
    EXPECT_EQ(posts.front(), '\n');
    // Counts the rules that carry the chosen size by searching again one character past each hit.
    // Three are expected, so a rule that lost the setting is noticed even though the others still
    // have it.
    size_t count = 0;
    for (size_t at = posts.find("font-size: 19.00px;"); at != std::string::npos;
         at = posts.find("font-size: 19.00px;", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
    for (const char* rule :
         {"\t:root {\n\t\t--reader-highlight-background: #262613;\n\t\t--reader-highlight-text: "
          "#FFF2A6;\n\t}\n",
          "\thtml, body {\n\t\tbackground-color: #1c2435;\n\t\tcolor: #f2f3f5;\n\t}\n",
          "\tblockquote {\n\t\tcolor: #b8c0cc;\n\t\tborder-left-color: #4f5b73;\n\t}\n",
          "\ta {\n\t\tcolor: #9ec5ff;\n\t}\n"})
        EXPECT_NE(posts.find(rule), std::string::npos) << rule;
    // The highlight variables come ahead of the post rules in the block.
    EXPECT_LT(posts.find(":root"), posts.find(".post-title"));

    std::string lookback = themeStyleBlockForLookback(theme);
    EXPECT_NE(lookback.find("\tbody, .content, .lookback {\n\t\tfont-family: 'Nimbus Roman', "
                            "serif;\n\t\tfont-size: 19.00px;\n\t\tcolor: #f2f3f5;\n\t}\n"),
              std::string::npos);
    EXPECT_NE(lookback.find("\t.lookback a {\n\t\tcolor: #9ec5ff;\n\t}\n"), std::string::npos);
    // The Lookback block sets no highlight variables, so the ":root" rule belongs to post pages
    // alone.
    EXPECT_EQ(lookback.find(":root"), std::string::npos);
}

TEST(ReaderThemeTest, RecapColoursAreNormalisedAndGivenTheirOpacity)
{
    struct Case
    {
        const char* color;
        const char* normalized;
    };
    // Three or four digits are doubled and everything is put in lower case, so "#ABC" becomes
    // "#aabbcc" and "#abcd" becomes "#aabbccdd", the last pair being the opacity. The "#" is
    // required here, unlike in the luminance rule, and anything unreadable gives an empty string.
    const Case cases[] = {
        {"#ABC", "#aabbcc"},
        {"#abcd", "#aabbccdd"},
        {" #DDEEFF ", "#ddeeff"},
        {"#aabbccdd", "#aabbccdd"},
        {"abc", ""},
        {"#abcde", ""},
        {"#ggg", ""},
        {"blue", ""},
        {"rgb(1,2,3)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedRecapColorString(c.color), c.normalized) << c.color;
    // The opacity given replaces one the colour already has: the "dd" at the end becomes "80" and
    // is not followed by it.
    EXPECT_EQ(recapColorString("#aabbccdd", "80"), "#aabbcc80");
    EXPECT_EQ(recapColorString("#abc", " E6 "), "#aabbcce6");
    // An opacity that is not two hex digits falls back to "80", whereas an unreadable colour gives
    // no colour at all.
    EXPECT_EQ(recapColorString("#abc", "zz"), "#aabbcc80");
    EXPECT_EQ(recapColorString("#abc", "fff"), "#aabbcc80");
    EXPECT_EQ(recapColorString("red", "ff"), "");
}

// What the light colour "#abc" should add to a box: one colour, "#aabbcc", at four opacities, 80
// for the box, e6 for topics, 99 for quotes and ff for the quote border. The next three tests
// build their expected markup from it.
constexpr const char* kDeclarations =
    "background-color: #aabbcc80; --recap-topics-background: #aabbcce6; "
    "--recap-blockquote-background: #aabbcc99; --recap-blockquote-border: #aabbccff;";

TEST(ReaderThemeTest, LookbackFixtureIsRecolouredForEitherTheme)
{
    // Box a has "lookback" as a whole word, and so does b, because a hyphen ends a word.
    // "lookbacks" in c is a different word, d names a colour that cannot be read and e names none,
    // so those three have to come back unchanged.
    const std::string fixture =
        "<h1>Week</h1>\n"
        "<div class=\"box lookback\" data-color-light=\"#ABC\" "
        "data-color-dark=\"#ddeeff\">a</div>\n"
        "<div class='x-lookback' data-color-right='#aabbcc' style=\"margin: 0\">b</div>\n"
        "<div class=\"lookbacks\" data-color-light=\"#123456\">c</div>\n"
        "<DIV CLASS=\"LOOKBACK\" data-color-light=\"red\">d</DIV>\n"
        "<div class=\"lookback\">e</div>";

    std::string light = processedLookbackHTML(fixture, false);
    EXPECT_EQ(light,
              "<h1>Week</h1>\n"
              "<div class=\"box lookback\" data-color-light=\"#ABC\" data-color-dark=\"#ddeeff\" "
              "style=\"" +
                  std::string(kDeclarations) +
                  "\">a</div>\n"
                  "<div class='x-lookback' data-color-right='#aabbcc' style=\"margin: 0; " +
                  kDeclarations +
                  "\">b</div>\n"
                  "<div class=\"lookbacks\" data-color-light=\"#123456\">c</div>\n"
                  "<DIV CLASS=\"LOOKBACK\" data-color-light=\"red\">d</DIV>\n"
                  "<div class=\"lookback\">e</div>");

    // With the dark theme box a takes its data-color-dark, so "#ddeeff" gets the same opacities
    // that "#aabbcc" had: 80 for the background and e6 for topics.
    std::string dark = processedLookbackHTML(fixture, true);
    EXPECT_NE(dark.find("data-color-dark=\"#ddeeff\" style=\"background-color: #ddeeff80; "
                        "--recap-topics-background: #ddeeffe6;"),
              std::string::npos);
    // The only colour given is used on either theme.
    EXPECT_NE(dark.find("style=\"margin: 0; background-color: #aabbcc80;"), std::string::npos);

    EXPECT_EQ(processedLookbackHTML("", true), "");
    EXPECT_EQ(processedLookbackHTML("<p>no boxes</p>", true), "<p>no boxes</p>");
}

TEST(ReaderThemeTest, BoxTagsAreFoundAsTheMarkupReads)
{
    // "{S}" stands for the style attribute the light colour #aabbcc gives.
    struct Case
    {
        const char* html;
        // Null when the markup has to come back exactly as it went in.
        const char* recoloured;
    };
    // A word boundary explains several rows: the underscore in "lookback_x" is part of the word,
    // so it is no box, while the hyphens in "div-x" and "data-class" end a word, so those match.
    // The class value has to close with the quote that opened it, which is why the row with mixed
    // quotes stays as it is.
    const Case cases[] = {
        // A ">" inside the class value does not end the tag; one in an earlier value does.
        {"<div class=\"a>b lookback\" data-color-light=\"#abc\">x",
         "<div class=\"a>b lookback\" data-color-light=\"#abc\"{S}>x"},
        {"<div title=\"a > b\" class=\"lookback\" data-color-light=\"#abc\">", nullptr},
        // Either of two class attributes may name the box.
        {"<div class=\"other\" class=\"lookback\" data-color-light=\"#abc\">",
         "<div class=\"other\" class=\"lookback\" data-color-light=\"#abc\"{S}>"},
        {"<div class=\"lookback' data-color-light=\"#abc\">", nullptr},
        {"<div class = 'lookback_x' data-color-light=\"#abc\">", nullptr},
        {"<DIV Class = 'LookBack' data-color-light=\"#abc\">",
         "<DIV Class = 'LookBack' data-color-light=\"#abc\"{S}>"},
        // The tag name and the attribute name stand between word boundaries.
        {"<divx class=\"lookback\" data-color-light=\"#abc\">", nullptr},
        {"<div-x class=\"lookback\" data-color-light=\"#abc\">",
         "<div-x class=\"lookback\" data-color-light=\"#abc\"{S}>"},
        {"<div xclass=\"lookback\" data-color-light=\"#abc\">", nullptr},
        {"<div data-class=\"lookback\" data-color-light=\"#abc\">",
         "<div data-class=\"lookback\" data-color-light=\"#abc\"{S}>"},
        // A stray opening inside a tag starts the box; an unclosed tag is none.
        {"<div <div class=\"lookback\" data-color-light=\"#abc\">",
         "<div <div class=\"lookback\" data-color-light=\"#abc\"{S}>"},
        {"<div class=\"lookback\" data-color-light=\"#abc\"", nullptr},
    };
    // Starts with a blank because the attribute is put straight after the last one, in front of
    // the closing ">".
    const std::string style = " style=\"" + std::string(kDeclarations) + "\"";
    for (const Case& c : cases) {
        std::string expected = c.recoloured ? c.recoloured : c.html;
        // The marker is three characters long and stands at most once in a row, so one replacement
        // is enough.
        if (size_t at = expected.find("{S}"); at != std::string::npos)
            expected.replace(at, 3, style);
        EXPECT_EQ(processedLookbackHTML(c.html, false), expected) << c.html;
    }
}

TEST(ReaderThemeTest, TagsOfAMegabyteAreRecolouredInOnePass)
{
    // Each ingredient is about a megabyte long and aimed at a search that starts over: one long
    // value, some 210,000 tag openings that do not close, and some 520,000 unfinished character
    // references. Work that rescans the rest of the text at each of them would grow with the
    // square of the size.
    const std::string megabyte(1 << 20, 'a');
    std::string openings;
    for (size_t i = 0; i < (1u << 20) / 5; ++i)
        openings += "<div ";
    std::string references;
    for (size_t i = 0; i < (1u << 20) / 2; ++i)
        references += "&#";
    // "&#" with no number after it is no reference, so decoding leaves it alone and escaping then
    // turns each "&" into "&amp;".
    const std::string escapedReferences = [&] {
        std::string escaped;
        for (size_t i = 0; i < (1u << 20) / 2; ++i)
            escaped += "&amp;#";
        return escaped;
    }();
    const std::string colour = " data-color-light=\"#abc\"";

    // Four parts in a row: a box whose class follows a megabyte of another value, a run of
    // openings that ends in a class that is no box, a box whose old style has to be decoded and
    // escaped again, and a div whose long class does not match. The first and third should change.
    const std::string page = "<p>top</p><div data-x=\"" + megabyte + "\" class=\"lookback\"" +
                             colour + ">a</div>" + openings + "class=\"other\">" +
                             "<div class=\"lookback\"" + colour + " style=\"" + references +
                             "\">b</div><div class=\"" + megabyte + "\">c</div>";
    const std::string expected = "<p>top</p><div data-x=\"" + megabyte + "\" class=\"lookback\"" +
                                 colour + " style=\"" + kDeclarations + "\">a</div>" + openings +
                                 "class=\"other\">" + "<div class=\"lookback\"" + colour +
                                 " style=\"" + escapedReferences + "; " + kDeclarations +
                                 "\">b</div><div class=\"" + megabyte + "\">c</div>";
    // Compared as a truth value, so that a mismatch does not print several megabytes of text.
    EXPECT_TRUE(processedLookbackHTML(page, false) == expected);

    // Here the openings stand inside the tag ahead of the style attribute, so the attribute search
    // has to get past all of them. The class lookup below covers the opposite case, where the
    // whole text is searched and nothing is found.
    const std::string tag = "<div" + openings + " style='" + megabyte + "'>";
    EXPECT_EQ(htmlAttributeValue("style", tag), megabyte);
    EXPECT_EQ(htmlAttributeValue("class", tag + openings), "");
}

TEST(ReaderThemeTest, StyleMergeKeepsOtherAttributesAndEscapesOnce)
{
    struct Case
    {
        const char* tag;
        const char* merged;
    };
    // Merging puts exactly one "; " between old and new declarations, so "a: b", "a: b;" and "a:
    // b; " all end up as "a: b; color: red;". The result is written in double quotes whatever the
    // tag used, which is why quotes in the old value must be escaped. A tag without its closing
    // ">" comes back as it was.
    const Case cases[] = {
        {"<div class=\"lookback\">", "<div class=\"lookback\" style=\"color: red;\">"},
        {"<div style='a: b;'>", "<div style=\"a: b; color: red;\">"},
        {"<div style=\"a: b; \">", "<div style=\"a: b; color: red;\">"},
        // The existing value is decoded before it is escaped again, so it is not doubled.
        {"<div style=\"font-family: &quot;X&quot;\">",
         "<div style=\"font-family: &quot;X&quot;; color: red;\">"},
        {"<div style=\"content: &#39;a&amp;b&#39;\">",
         "<div style=\"content: &#39;a&amp;b&#39;; color: red;\">"},
        // Only a real style attribute is merged, never one that merely ends in "style".
        {"<div data-style=\"x\">", "<div data-style=\"x\" style=\"color: red;\">"},
        {"<div data-style=\"x\" style=\"a: b\">",
         "<div data-style=\"x\" style=\"a: b; color: red;\">"},
        {"<div class=\"lookback\"", "<div class=\"lookback\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlTagBySettingStyleDeclarations(c.tag, "color: red;"), c.merged) << c.tag;
    // With no declarations to add, the tag gets no empty style attribute.
    EXPECT_EQ(htmlTagBySettingStyleDeclarations("<div>", ""), "<div>");
    // The value is returned as it stands in the markup, with "&amp;" left undecoded, so a caller
    // that needs the plain text has to decode it.
    EXPECT_EQ(htmlAttributeValue("data-color-light", "<div data-color-light=\"#A&amp;\">"),
              "#A&amp;");
    EXPECT_EQ(htmlAttributeValue("style", "<div data-style=\"x\">"), "");
    // An empty attribute name gives an empty value.
    EXPECT_EQ(htmlAttributeValue("", "<div>"), "");
}

} // namespace
} // namespace vl::reader
