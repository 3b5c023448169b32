// The free-format parameter parser: the value table of the format, its three
// error texts, Hollerith counts in characters, and the record scanner that
// must end records exactly where the parser stops.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "iges_reader/iges_value.h"

namespace morvalden {
namespace {

using Values = std::vector<IgesValue>;

IgesValue str(std::string s) { return IgesValue(std::move(s)); }
IgesValue integer(std::int64_t v) { return IgesValue(v); }
IgesValue real(double v) { return IgesValue(v); }
const IgesValue kEmpty{IgesEmpty{}};

std::variant<Values, std::string> parse(const std::string& text)
{
    return parse_free_format_values(text, IgesDelimiters{});
}

TEST(IgesValues, TableOfInputs)
{
    struct Row {
        std::string input;
        Values values;
    };
    const std::vector<Row> rows = {
        {"3HABC,12,1.5D0,,2Hx,;", {str("ABC"), integer(12), real(1.5), kEmpty, str("x,")}},
        {"1,2,;", {integer(1), integer(2), kEmpty}},
        {"1,2;", {integer(1), integer(2)}},
        {"1,2,", {integer(1), integer(2)}},
        {"1,2", {integer(1), integer(2)}},
        {";", {kEmpty}},
        {"", {}},
        {"  3HABC,5", {str("ABC"), integer(5)}},
        {"3HABC  ,5", {str("ABC"), kEmpty, integer(5)}},
        {"X3HABC,5", {str("ABC"), integer(5)}},
        {"0H,5", {str(""), integer(5)}},
        {"5HAB", {str("AB")}},
        {"TRUE,False", {IgesValue(true), IgesValue(false)}},
        {"1D-3,007,-0,.5,5.", {real(0.001), integer(7), integer(0), real(0.5), real(5.0)}},
        {"+3,1.E-2,-7", {integer(3), real(0.01), integer(-7)}},
        {"3HA;B;", {str("A;B")}},
        {"2h,,;7", {str(",,")}},
        {"1,2;3,4", {integer(1), integer(2)}},
        // A count too long for 64 bits is read from its longest tail that fits.
        {"000000000000000000000002HAB,1", {str("AB"), integer(1)}},
        {"1e999,-1e999,1e-999", {real(INFINITY), real(-INFINITY), real(0.0)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(":" + row.input + ":");
        const auto got = parse(row.input);
        ASSERT_TRUE(std::holds_alternative<Values>(got)) << std::get<std::string>(got);
        EXPECT_EQ(std::get<Values>(got), row.values);
    }
}

TEST(IgesValues, ErrorTextsNameTheTrimmedField)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"T", "cannot read `T`"},
        {"1, 1.5E ,2", "cannot read `1.5E`"},
        {"E5", "cannot read `E5`"},
        {"1 2", "cannot read `1 2`"},
        {"+", "cannot read `+`"},
        {".", "cannot read `.`"},
        {"1.5X", "cannot read `1.5X`"},
        {"99999999999999999999", "`99999999999999999999` does not fit in an integer"},
        {"1,-9223372036854775809;", "`-9223372036854775809` does not fit in an integer"},
    };
    for (const auto& [input, message] : rows) {
        const auto got = parse(input);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << input;
        EXPECT_EQ(std::get<std::string>(got), message);
    }
    // The last integer that fits, and the bounds of the integer reading.
    EXPECT_EQ(std::get<Values>(parse("-9223372036854775808")), (Values{integer(INT64_MIN)}));
}

TEST(IgesValues, HollerithCountsCharactersAndCustomDelimiters)
{
    // "é" is two bytes and one character.
    const auto utf8 = parse_free_format_values("2Hé!,1", IgesDelimiters{});
    EXPECT_EQ(std::get<Values>(utf8), (Values{str("é!"), integer(1)}));
    const auto custom = parse_free_format_values("1/2H/#/3.5#9", IgesDelimiters{U'/', U'#'});
    EXPECT_EQ(std::get<Values>(custom), (Values{integer(1), str("/#"), real(3.5)}));
    const auto wide = parse_free_format_values("1→2H→§§3", IgesDelimiters{U'→', U'§'});
    EXPECT_EQ(std::get<Values>(wide), (Values{integer(1), str("→§")}));
}

TEST(IgesValues, NumberAndIntegerReadings)
{
    EXPECT_EQ(iges_number(integer(3)), 3.0);
    EXPECT_EQ(iges_number(str("3")), std::nullopt);
    EXPECT_EQ(iges_integer(real(3.0)), 3);
    EXPECT_EQ(iges_integer(real(3.5)), std::nullopt);
    EXPECT_EQ(iges_integer(real(NAN)), std::nullopt);
    EXPECT_EQ(iges_integer(real(INFINITY)), std::nullopt);
    EXPECT_EQ(iges_integer(real(1e300)), INT64_MAX);
    EXPECT_EQ(iges_integer(real(-1e300)), INT64_MIN);
    EXPECT_EQ(iges_integer(kEmpty), std::nullopt);
    const Values values{integer(1)};
    EXPECT_EQ(iges_integer_at(values, 1), std::nullopt);
}

// The scanner, fed the text in pieces of any size, ends the record at the
// record delimiter the parser stops at: nothing after it changes the values,
// and the text before it does not end the record.
TEST(IgesValues, RecordScannerEndsWhereTheParserStops)
{
    std::mt19937 random(7);
    const std::string alphabet = "0123456789Hh,;, ";
    int ended = 0, open = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        IgesRecordScanner scanner(IgesDelimiters{});
        std::optional<std::size_t> end;
        for (std::size_t at = 0; at < text.size() && !end;) {
            const std::string piece = text.substr(at, 1 + random() % 5);
            if (const std::optional<std::size_t> k = scanner.feed(piece)) end = at + *k;
            at += piece.size();
        }
        SCOPED_TRACE(":" + text + ":");
        // Only records that read: a failing field ends the parse before any delimiter.
        if (std::holds_alternative<std::string>(parse(text))) continue;
        if (end) {
            ++ended;
            ASSERT_EQ(text[*end], ';');
            EXPECT_EQ(parse(text.substr(0, *end + 1) + "!garbage"), parse(text));
            EXPECT_NE(parse(text.substr(0, *end) + "!"), parse(text.substr(0, *end + 1)));
        } else {
            ++open;
            EXPECT_NE(parse(text + "!"), parse(text));
        }
    }
    EXPECT_GT(ended, 500);
    EXPECT_GT(open, 500);
}

// Fields of numbers between ASCII punctuation delimiters are read in one
// pass; between other delimiters every character is walked. Both readings
// must agree on every text, values and errors alike.
TEST(IgesValues, PunctuationDelimitersReadAsAnyOthers)
{
    std::mt19937 random(11);
    // Mostly whole numbers, with stray signs, points, letters, counts and tabs.
    const std::vector<std::string> pieces = {"12",  "-3",   "+0", ".5", "1.", "2.5E3", "1D-2", "7e+1", "007",
                                             " ",   "  ",   "\t", ",",  ",",  ",",     ";",    "H",    "3H",
                                             "E",   "-",    ".",  "d",  "9",  "2h"};
    const auto widened = [](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == ',' ? "\u2192" : c == ';' ? "\u00a7" : std::string(1, c);
        return out;
    };
    int values = 0, errors = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        SCOPED_TRACE(":" + text + ":");
        const auto plain = parse_free_format_values(text, IgesDelimiters{});
        const auto wide = parse_free_format_values(widened(text), IgesDelimiters{U'\u2192', U'\u00a7'});
        ASSERT_EQ(plain.index(), wide.index());
        if (const auto* error = std::get_if<std::string>(&plain)) {
            EXPECT_EQ(*error, std::get<std::string>(wide));
            ++errors;
            continue;
        }
        const Values& a = std::get<Values>(plain);
        const Values& b = std::get<Values>(wide);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (const auto* t = std::get_if<IgesText>(&a[i])) {
                ASSERT_TRUE(std::holds_alternative<IgesText>(b[i]));
                EXPECT_EQ(widened(t->str()), std::get<IgesText>(b[i]).str());
            } else {
                EXPECT_EQ(a[i], b[i]);
            }
        }
        values += static_cast<int>(a.size());
    }
    EXPECT_GT(values, 10000);
    EXPECT_GT(errors, 2000);
}

// Whole numbers written with a point or a zero exponent, and zeros, are read
// without the general decimal reading: they must keep its every bit, the
// sign of a zero included, and longer or non-whole forms must still reach it.
TEST(IgesValues, WholeNumbersAndZerosKeepTheirExactBits)
{
    const std::vector<std::string> texts = {
        "1.",      "-1.",        "+7.",           "0.",           "-0.",         "-0.000",     "0.E+000",
        "-0.E-000", "0.0D+99999", "-0.0e-5",     "2.000E+00",    "5.D0",        "1.E-000",    "007.00",
        "999999999999999.",     "-999999999999999.0",           "9007199254740993.",          "12345678901234567.",
        "1.5",     "1.E+1",      "10.E-1",        "0.5E+0",       "3.0000000001", "000000000000000000001.",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(":" + text + ":");
        const auto got = parse(text + ",");
        ASSERT_TRUE(std::holds_alternative<Values>(got));
        const Values& values = std::get<Values>(got);
        ASSERT_EQ(values.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<double>(values[0]));
        std::string e_form = text[0] == '+' ? text.substr(1) : text;
        for (char& c : e_form) {
            if (c == 'D' || c == 'd') c = 'E';
        }
        double want = 0.0;
        std::from_chars(e_form.data(), e_form.data() + e_form.size(), want);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(values[0])), std::bit_cast<std::uint64_t>(want));
    }
}

}  // namespace
}  // namespace morvalden
