/*
 * Checks the search for the first ill-formed UTF-8 sequence and the trimming and finding of white
 * space as Unicode defines it. Inputs are raw UTF-8 bytes, and results are byte offsets or trimmed
 * text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec/unicode_text.h"

namespace morvalden {
namespace {

TEST(UnicodeText, FirstInvalidSequence)
{
    struct Case {
        std::string text;
        // Offset of the byte where the bad sequence starts, not where it breaks off; nullopt means
        // the text is valid.
        std::optional<std::size_t> bad;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
        {"ab\xFF", 2},
        {"a\xC3", 1},               // truncated two-byte sequence
        {"\xC0\xAF", 0},            // overlong '/'
        {"x\xE0\x80\xAF", 1},       // overlong three-byte form
        {"\xED\xA0\x80", 0},        // surrogate
        {"ok\xF4\x90\x80\x80", 2},  // above U+10FFFF
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << c.text;
}

TEST(UnicodeText, WhiteSpaceIsUnicodeWhiteSpace)
{
    // U+00A0 no-break space, U+3000 ideographic space, U+2028 line separator.
    EXPECT_EQ(trim_unicode_white_space(" \t\xC2\xA0.Step\xE3\x80\x80\xE2\x80\xA8\n"), ".Step");
    EXPECT_EQ(trim_unicode_white_space(" \r\n "), "");
    EXPECT_EQ(trim_unicode_white_space("a b"), "a b");
    EXPECT_EQ(trim_leading_unicode_white_space("\xE2\x80\x83x y"), "x y");
    // C2 85 is U+0085, next line; the six letters before it put it at offset 6.
    EXPECT_EQ(find_unicode_white_space("SCHEMA\xC2\x85x"), 6u);
    EXPECT_EQ(find_unicode_white_space("\xC3\xA9t\xC3\xA9"), std::string_view::npos);
}

}  // namespace
}  // namespace morvalden
