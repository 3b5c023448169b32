// File text decoding: borrowed UTF-8, the ISO 8859-1 helpers of the readers
// that decode their strings late, and the table from detector names to WHATWG
// names, every one of which the converter must decode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "step_file/encoding_detector.h"
#include "step_file/file_text.h"
#include "step_file/text_converter.h"

namespace morvalden {
namespace {

// The span views the caller's bytes without copying, so the text must outlive it and whatever
// borrows from it.
std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileText, ValidUtf8IsBorrowedAfterTheByteOrderMark)
{
    // The inputs are an empty text, a byte order mark alone, a mark before text, and text without
    // one. The literal is split after the mark because a hex escape would otherwise take the
    // following A as another digit.
    for (const std::string_view input : {std::string_view(""), std::string_view("\xEF\xBB\xBF"),
                                         std::string_view("\xEF\xBB\xBF" "A\u00e9"), std::string_view("A\u00e9")}) {
        const DecodedText decoded = decode_file_text(bytes_of(input));
        ASSERT_TRUE(std::holds_alternative<std::string_view>(decoded.text));
        EXPECT_FALSE(decoded.warning);
        // With the mark, the six bytes EF BB BF 41 C3 A9 must come back as the last three. The
        // size test comes first so that the empty input is not indexed.
        EXPECT_EQ(decoded.view(), input.size() >= 3 && input[0] == '\xEF' ? input.substr(3) : input);
        if (!decoded.view().empty()) {
            // Ending at the same address as the input shows that the view points into the input;
            // an equal copy would pass the comparison above but not this one.
            EXPECT_EQ(decoded.view().data() + decoded.view().size(), input.data() + input.size());
        }
    }
}

TEST(FileText, ALoneLegacyByteIsDecodedWithAWarning)
{
    // Neither high byte can be UTF-8 here: E9 needs two continuation bytes but meets a quote, and
    // FC never starts a sequence.
    const std::string input = "#1=PRODUCT('Caf\xe9','Men\xfc');\n#2=X();\n";
    const DecodedText decoded = decode_file_text(bytes_of(input));
    ASSERT_TRUE(decoded.warning);
    // The guess is asked for again instead of being written down, so the test ties the warning and
    // the text to one encoding without fixing which one it is.
    const std::string_view encoding = guess_legacy_encoding(bytes_of(input));
    EXPECT_EQ(*decoded.warning, format_not_utf8_warning(encoding));
    EXPECT_EQ(decoded.view(), decode_with_encoding(bytes_of(input), encoding));
    // The ASCII after the bad bytes must survive, or the instances that follow would be lost.
    EXPECT_NE(decoded.view().find("#2=X();"), std::string_view::npos);
}

TEST(FileText, Latin1HelpersAndRedecoding)
{
    const std::uint8_t latin1[] = {0x41, 0xE9};
    EXPECT_EQ(latin1_to_utf8(latin1), "A\u00e9");
    // The text stands for bytes already read as Latin-1. U+0080 goes back to byte 80, which is the
    // euro sign in windows-1252.
    EXPECT_EQ(redecode_latin1_text("windows-1252", "x\u0080y"), "x\u20acy");
    // U+20AC is no Latin-1 character, so this text cannot be turned back into bytes and stays
    // whole, its U+0080 included.
    EXPECT_EQ(redecode_latin1_text("windows-1252", "\u20ac\u0080"), "\u20ac\u0080");
    EXPECT_EQ(redecode_latin1_text("windows-1252", "plain"), "plain");
    // The five bytes windows-1252 leaves unassigned are C1 controls, not errors.
    EXPECT_EQ(redecode_latin1_text("windows-1252", "\u0081\u008d\u008f\u0090\u009d\u0080"),
              "\u0081\u008d\u008f\u0090\u009d\u20ac");
    // B1 and EA first become U+00B1 and U+00EA, then are read again as the ISO 8859-2 letters
    // U+0105 and U+0119.
    EXPECT_EQ(redecode_latin1_text("ISO-8859-2", latin1_to_utf8(std::vector<std::uint8_t>{0xB1, 0xEA})), "\u0105\u0119");
}

TEST(FileText, MalformedBytesBecomeReplacementCharacters)
{
    // A Shift_JIS lead byte at the end, and one that lead to nothing.
    EXPECT_EQ(decode_with_encoding(bytes_of("\x82\xa0\xff" "A\x82"), "Shift_JIS"), "\u3042\uFFFD" "A\uFFFD");
    // An unknown encoding name is no error: E9 still comes out as U+00E9 and the control byte 1A
    // is kept.
    EXPECT_EQ(decode_with_encoding(bytes_of("\xe9\x1a"), "no-such-encoding"), "\u00e9\x1a");
}

TEST(EncodingDetector, DetectorNamesMapToDecodableWhatwgNames)
{
    // Several detector names have no mapping of their own kind and end at windows-1252, EUC-TW
    // among them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ISO-8859-1", "windows-1252"}, {"ascii", "windows-1252"}, {"", "windows-1252"},
        {"EUC-TW", "windows-1252"},     {"ISO-8859-9", "windows-1254"}, {"TIS-620", "windows-874"},
        {"SHIFT_JIS", "Shift_JIS"},     {"UHC", "EUC-KR"},               {"MAC-CYRILLIC", "x-mac-cyrillic"},
        {"WINDOWS-1251", "windows-1251"},
    };
    for (const auto& [detector, whatwg] : cases) EXPECT_EQ(whatwg_encoding_for_detector_name(detector), whatwg);
    // For these names only a usable converter is required; the exact name they map to is not fixed
    // here.
    for (const char* name : {"ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-15", "ISO-8859-16", "IBM866", "KOI8-R",
                             "EUC-JP", "ISO-2022-JP", "GB18030", "GB2312", "BIG5", "UTF-8", "WINDOWS-1258"}) {
        EXPECT_TRUE(encoding_is_supported(whatwg_encoding_for_detector_name(name))) << name;
    }
}

TEST(EncodingDetector, WholeStringsFedAsSlices)
{
    EncodingDetector detector = new_encoding_detector();
    // The text is six sequences of three bytes, so both slices begin and end on a character
    // boundary.
    const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0";
    feed_encoding_detector(detector, bytes_of(text), false);
    feed_encoding_detector(detector, bytes_of(text), true);
    // The last argument decides whether UTF-8 may be the answer: with true it is named, while with
    // false below the same bytes give the fallback encoding.
    EXPECT_EQ(guess_encoding(detector, {}, true), "UTF-8");
    EncodingDetector strict;
    strict.feed(bytes_of(text), true);
    EXPECT_EQ(strict.guess({}, false), kFallbackEncoding);
}

}  // namespace
}  // namespace morvalden
