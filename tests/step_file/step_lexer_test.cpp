// The lexer's tokens and errors, and how messages show tokens.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "step_file/step_lexer.h"

namespace morvalden {
namespace {

// Every token up to Eof, each shown as messages show it, or the error as
// "error@offset: message".
std::vector<std::string> lex_all(std::string_view text)
{
    std::vector<std::string> out;
    StepLexer lexer{text, 0};
    // The bound turns a lexer that stops advancing into a test failure instead of a hang. Eof has
    // to come by the hundredth call, so a case can hold at most 99 tokens.
    for (int guard = 0; guard < 100; ++guard) {
        auto result = next_step_token(lexer);
        // An error ends the list but keeps the tokens before it, so "A.B" gives Ident("A") and
        // then the error at offset 1.
        if (auto* error = std::get_if<LexError>(&result)) {
            out.push_back("error@" + std::to_string(error->offset) + ": " + error->message);
            return out;
        }
        const StepToken& token = std::get<StepToken>(result);
        // Eof is left out of the list, so an input of blanks or comments alone would give an empty
        // vector.
        if (token.kind == StepTokenKind::Eof) return out;
        out.push_back(describe_step_token(token));
    }
    ADD_FAILURE() << "no end";
    return out;
}

// An input and what lex_all must return for it; an expected error can therefore stand only as the
// last entry.
struct LexCase {
    std::string input;
    std::vector<std::string> tokens;
};

TEST(StepLexer, TokensAndErrors)
{
    const std::vector<LexCase> cases = {
        {"#12=FOO($,*,'x');", {"Hash(12)", "Eq", "Ident(\"FOO\")", "LParen", "Dollar", "Comma", "Star", "Comma",
                               "Str(\"x\")", "RParen", "Semi"}},
        {"'It''s'", {"Str(\"It''s\")"}},
        {"/* c */#12", {"Hash(12)"}},
        {"/**/#1/* a */ /* b */", {"Hash(1)"}},
        {"  /* open", {"error@2: unterminated /* comment"}},
        {"/*/", {"error@0: unterminated /* comment"}},
        {"# 1", {"error@0: expected digits after '#'"}},
        {"#18446744073709551615", {"Hash(18446744073709551615)"}},
        {"#18446744073709551616", {"error@0: instance name out of range"}},
        {"-", {"error@0: invalid integer \"-\""}},
        {"(+)", {"LParen", "error@1: invalid integer \"+\""}},
        {"9223372036854775807", {"Int(9223372036854775807)"}},
        {"9223372036854775808", {"error@0: invalid integer \"9223372036854775808\""}},
        {"-9223372036854775808", {"Int(-9223372036854775808)"}},
        {"1E", {"error@0: invalid real \"1E\""}},
        {"1e+", {"error@0: invalid real \"1e+\""}},
        {"-.", {"error@0: invalid real \"-.\""}},
        {"+.e5", {"error@0: invalid real \"+.e5\""}},
        {"2. 2.E3 1.E-07 0. -.5 +3.", {"Real(2.0)", "Real(2000.0)", "Real(1e-7)", "Real(0.0)", "Real(-0.5)",
                                       "Real(3.0)"}},
        {"1e999 -1e999 1e-999 -1e-999", {"Real(inf)", "Real(-inf)", "Real(0.0)", "Real(-0.0)"}},
        // Out of range by the digits, not by the exponent's sign.
        {"0.0000000001e-320 1234567890e-300", {"Real(0.0)", "Real(1.23456789e-291)"}},
        {"1e16 12345.678 0.0001 0.00001", {"Real(1e16)", "Real(12345.678)", "Real(0.0001)", "Real(1e-5)"}},
        {"12AB", {"Int(12)", "Ident(\"AB\")"}},
        {".T.", {"Dotted(\"T\")"}},
        {". T .", {"Dotted(\" T \")"}},
        {"A.B", {"Ident(\"A\")", "error@1: unterminated '.' token"}},
        {"A.B.", {"Ident(\"A\")", "Dotted(\"B\")"}},
        {"x .", {"Ident(\"x\")", "error@2: unterminated '.' token"}},
        {"'abc", {"error@0: unterminated string"}},
        {"\"0FF\" \"", {"Binary(\"0FF\")", "error@6: unterminated binary literal"}},
        {"ABC-12_x !USER_DEF ISO-10303-21", {"Ident(\"ABC-12_x\")", "Ident(\"!USER_DEF\")", "Ident(\"ISO-10303-21\")"}},
        {"A!B", {"Ident(\"A\")", "Ident(\"!B\")"}},
        {"\x0b", {"error@0: unexpected byte '\\u{b}'"}},
        {"?", {"error@0: unexpected byte '?'"}},
        {"A \xe9", {"Ident(\"A\")", "error@2: unexpected byte '\xc3\xa9'"}},
        {"\\", {"error@0: unexpected byte '\\\\'"}},
        {"'a\"b\\c\n\t\x01'", {"Str(\"a\\\"b\\\\c\\n\\t\\u{1}\")"}},
    };
    for (const LexCase& c : cases) EXPECT_EQ(lex_all(c.input), c.tokens) << c.input;
}

TEST(StepLexer, OutOfRangeRealsFollowTheirMagnitude)
{
    // A negative exponent can still overflow, and a positive one underflow.
    EXPECT_EQ(lex_all("1" + std::string(400, '0') + "e-10"), std::vector<std::string>{"Real(inf)"});
    // The value is 1e-401 times 1e5, or 1e-396, below the smallest double, so it becomes zero and
    // keeps its sign. The line before is 1e400 times 1e-10, or 1e390, which is past the largest
    // double.
    EXPECT_EQ(lex_all("-0." + std::string(400, '0') + "1e+5"), std::vector<std::string>{"Real(-0.0)"});
}

// The lexer reads the commonest numbers by a shortcut; at its edges (digit
// counts, 2^53, powers of ten past 10^22, long exponents, eight-digit runs)
// and on random decimals it must give the very double std::from_chars gives.
TEST(StepLexer, NumbersReadExactlyAsFromChars)
{
    // Lexes the text as one token and compares it with std::from_chars. A failed ASSERT leaves
    // just this lambda, so the remaining texts are still checked.
    const auto check = [](const std::string& text) {
        StepLexer lexer{text, 0};
        const auto result = next_step_token(lexer);
        ASSERT_TRUE(std::holds_alternative<StepToken>(result)) << text;
        const StepToken& token = std::get<StepToken>(result);
        // The token must take up the whole text; otherwise a number cut short could be compared
        // with the value of a longer one.
        EXPECT_EQ(lexer.cursor, text.size()) << text;
        // std::from_chars accepts a leading minus but no plus, so the plus is stepped over for the
        // expected value.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        if (token.kind == StepTokenKind::Int) {
            std::int64_t expected = 0;
            std::from_chars(first, text.data() + text.size(), expected);
            EXPECT_EQ(token.integer, expected) << text;
            return;
        }
        ASSERT_EQ(token.kind, StepTokenKind::Real) << text;
        double expected = 0.0;
        std::from_chars(first, text.data() + text.size(), expected);
        // Comparing bits tells -0.0 from 0.0, which == would treat as equal; "-0." depends on
        // this.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(token.real), std::bit_cast<std::uint64_t>(expected)) << text;
    };
    // 9007199254740993 is 2^53 + 1, which no double holds, so these texts show whether rounding
    // matches. Texts without a point or exponent come out as Int and take the integer branch of
    // check.
    for (const char* text : {"9007199254740992.", "9007199254740993.", "9007199254740993.0", "900719925474099.3",
                             "123456789012345678", "999999999999999999", "1234567890123456789",
                             "-9223372036854775807", "1234567890123456789.", "12345678901234567890.",
                             "0.1e-22", "1e22", "1e23", "1.e-22", "1.e-23", "0.3", "-0.", "+0.5E+0005",
                             "1.5E-00005", "12345678.87654321", "4.9e-324", "2.2250738585072011e-308",
                             "1.7976931348623157e308", "0.00000000000000000001", "1.42108547152E-014"}) {
        check(text);
    }
    // The fixed seed lets a failing text come up again when the same build is rerun.
    std::mt19937_64 random(7);
    const auto digits = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += static_cast<char>('0' + random() % 10);
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        // One to twelve digits before the point and none to fourteen after it give up to 26
        // digits, on both sides of 2^53. The point is there every time, so these texts are reals
        // even without an exponent.
        std::string text = (random() % 3 == 0 ? "-" : "") + digits(1 + static_cast<int>(random() % 12)) + "." +
                           digits(static_cast<int>(random() % 15));
        // The cast comes before the subtraction because the remainder is unsigned: 0 must become
        // -30, not wrap to a huge number. Exponents run from -30 to 29, well inside the range of a
        // double.
        if (random() % 2 == 0) text += "E" + std::to_string(static_cast<int>(random() % 60) - 30);
        check(text);
    }
}

// Digit runs (of numbers and instance names) are read eight bytes at a time
// where eight remain, and a run that ends among them is finished without a
// bound per byte. Whatever byte ends a run (those next to the digits, those
// of high nibble 3, those that carry when 6 is added) and however far the
// text goes on, the end and the value (wrapping past 19 digits) must be those
// of reading byte by byte.
TEST(StepLexer, DigitRunsEndAndAddUpAsByteByByte)
{
    // The plain reading that scan_digits is measured against. The value is unsigned, so it wraps
    // modulo 2^64 by definition. Bytes from 0x80 up fail the digit test whether char is signed or
    // not.
    const auto byte_by_byte = [](std::string_view text, std::size_t j, std::uint64_t value) {
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') value = value * 10 + (text[j++] - '0');
        return std::pair{j, value};
    };
    // Built from a list of characters because a string literal would end at the '\0'.
    const std::string enders = {'/', ':', ';', '?', '.', 'E', ',', ')', ' ', '#', '\0', '\x80', '\xbf', '\xfa', '\xff'};
    std::mt19937_64 random(11);
    for (int i = 0; i < 50000; ++i) {
        // Up to two bytes in front make the run start at different offsets.
        std::string text(random() % 3, 'x');
        const std::size_t from = text.size();
        // Lengths from 0 to 26 cover the empty run and runs ending just before, at and after 8, 16
        // and 24 digits.
        const int run = static_cast<int>(random() % 27);
        for (int k = 0; k < run; ++k) text += static_cast<char>('0' + random() % 10);
        const int tail = static_cast<int>(random() % 12);
        for (int k = 0; k < tail; ++k) {
            // The first byte after the run is not a digit, so the run has the chosen length; later
            // digits must not be added to the value.
            const bool digit = k > 0 && random() % 3 == 0;
            text += digit ? static_cast<char>('0' + random() % 10) : enders[random() % enders.size()];
        }
        // Digits are added onto the value passed in: starting from 12, the run "34" gives 1234. A
        // random start also brings on wrapping in short runs.
        const std::uint64_t start = random() % 2 == 0 ? 0 : random();
        std::size_t j = from;
        std::uint64_t value = start;
        // Both j and value are read and updated in place, so they have to be set before the call.
        step_lexer_detail::scan_digits(text.data(), j, text.size(), value);
        EXPECT_EQ(std::pair(j, value), byte_by_byte(text, from, start)) << text;
    }
}

TEST(StepLexer, EofRepeatsAndCursorMovesPastTokens)
{
    // The trailing blank puts the end at 4 while the last token ends at 3, so reaching Eof must
    // also skip blanks.
    StepLexer lexer{"(x) ", 0};
    // One token object serves all the calls, so what an earlier call left in it must not show in a
    // later result.
    StepToken token;
    LexError error;
    ASSERT_TRUE(next_step_token(lexer, token, error));
    EXPECT_EQ(lexer.cursor, 1u);
    ASSERT_TRUE(next_step_token(lexer, token, error));
    EXPECT_EQ(token, StepToken::with_text(StepTokenKind::Ident, "x"));
    EXPECT_EQ(lexer.cursor, 2u);
    ASSERT_TRUE(next_step_token(lexer, token, error));
    // Asking again at the end has to give Eof once more without moving the cursor or failing.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(next_step_token(lexer, token, error));
        EXPECT_EQ(token.kind, StepTokenKind::Eof);
        EXPECT_EQ(lexer.cursor, 4u);
    }
}

// Reals compare as numbers, so both zeros are equal here, unlike in the bit comparison of the
// from_chars test. The kind counts too: the same text as Ident and as Str differs.
TEST(StepLexer, TokensCompareByValue)
{
    StepToken zero = StepToken::of(StepTokenKind::Real);
    StepToken negative_zero = zero;
    negative_zero.real = -0.0;
    EXPECT_EQ(zero, negative_zero);
    StepToken one = zero;
    one.real = 1.0;
    EXPECT_NE(zero, one);
    EXPECT_NE(StepToken::with_text(StepTokenKind::Ident, "A"), StepToken::with_text(StepTokenKind::Str, "A"));
    EXPECT_EQ(StepToken::of(StepTokenKind::Semi), StepToken::of(StepTokenKind::Semi));
}

}  // namespace
}  // namespace morvalden
