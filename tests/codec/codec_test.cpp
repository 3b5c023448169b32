/*
 * Checks, byte for byte, the text that goes into output: UTF-8 repair, validation and error
 * messages, JSON strings and number lists, and Base64. Most tests walk a table that pairs an input
 * with its exact expected result, so a new edge case is usually one more row. Repair and
 * validation are checked against each other on the same rows. The JSON string test relies on the
 * same replacement character, since a bad byte in a name must still give valid JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/json_text.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes. Being a std::string, it can be
// joined to the literals in the tables with +.
const std::string kFffd = "\xEF\xBF\xBD";

// A maximal subpart is the longest run that could still begin a valid sequence, and it gets one
// replacement. E2 82 at the end of the text is such a run and gives one, whereas C0 can begin
// nothing, so C0 AF gives two.
TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart)
{
    struct Case {
        const char* name;
        std::string text;
        std::string repaired;
    };
    const Case cases[] = {
        {"ascii", "plain", "plain"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + kFffd + "z"},
        {"overlong two bytes", "\xC0\xAF", kFffd + kFffd},
        {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"never a lead byte", "\xF5\xFF", kFffd + kFffd},
        {"truncated at the end", "ok\xE2\x82", "ok" + kFffd},
        {"truncated before ascii", "\xF0\x9F\x98z", kFffd + "z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repair_utf8(c.text), c.repaired) << c.name;
        // Text is valid exactly when repair leaves it unchanged, so one table serves both
        // functions.
        EXPECT_EQ(is_valid_utf8(c.text), c.text == c.repaired) << c.name;
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.text))) << c.name;
    }
}

TEST(Utf8, AsciiCheckSeesAHighByteAnywhere)
{
    // Wide steps cover bytes 0-7 and 8-15; the tail is byte by byte.
    const std::string plain(19, 'a');
    EXPECT_TRUE(is_ascii(""));
    EXPECT_TRUE(is_ascii(plain));
    // The length is given because the embedded zero byte would otherwise end the literal. 0x7F is
    // the highest ASCII value.
    EXPECT_TRUE(is_ascii(std::string("\x7F\0\x01", 3)));
    // 19 bytes make two steps of eight and a tail of three, so these places are the first and last
    // byte of each part.
    for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 18u}) {
        std::string text = plain;
        text[at] = static_cast<char>(0x80);
        EXPECT_FALSE(is_ascii(text)) << at;
        // The view stops just before the high byte, so a check that looked beyond the view's end
        // would fail here.
        EXPECT_TRUE(is_ascii(std::string_view(text).substr(0, at))) << at;
    }
}

TEST(JsonText, StringEscapes)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"mesh", "\"mesh\""},
        {"a\tb\"c\x01", "\"a\\tb\\\"c\\u0001\""},
        {"\\ \n \r \b \x1F", "\"\\\\ \\n \\r \\u0008 \\u001f\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"\x7F \xC3\xA9", "\"\x7F \xC3\xA9\""},  // DEL and non-ASCII unchanged
        {"bad \xFF name", "\"bad " + kFffd + " name\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json);
}

TEST(JsonText, FloatAndIndexLists)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Floats print as short decimals without an exponent: 0.62f gives 0.62, not the digits of its
    // widened double, and 1e-7f is written out in full. JSON has no NaN or infinity, so these
    // become 0.
    const std::vector<float> floats{0.62f, 0.64f, 0.67f, 1.0f, -0.0f, 1e-7f, std::nanf(""), inf, -inf};
    EXPECT_EQ(json_float_list(floats), "[0.62,0.64,0.67,1,-0,0.0000001,0,0,0]");
    EXPECT_EQ(json_float_list({}), "[]");
    // The last index is 2^32, which would be cut to 0 if it passed through a 32-bit type.
    const std::vector<std::size_t> indices{0, 7, 4294967296};
    EXPECT_EQ(json_index_list(indices), "[0,7,4294967296]");
}

TEST(Base64, Rfc4648Vectors)
{
    // Lengths zero to six cover every remainder modulo three: one byte left over pads with two
    // signs, two bytes with one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64_text(bytes), encoded);
    }
    // Every 6-bit value maps to its own letter of the standard alphabet.
    const std::vector<std::uint8_t> all{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                                        0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                                        0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                                        0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};
    // 48 bytes are 384 bits, exactly 64 letters, so no padding follows.
    EXPECT_EQ(base64_text(all), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

}  // namespace
}  // namespace morvalden

namespace morvalden {
namespace {

// A sequence cut off by the end of the text is called incomplete, while one broken by a wrong byte
// is invalid and has its length given. So E2 82 is incomplete at the end, but invalid with 2 bytes
// when z follows.
TEST(Utf8Error, NamesTheFirstFaultAndWhereItStarts)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"plain \xC3\xA9 text", std::nullopt},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"a\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"a\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_error(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace morvalden
