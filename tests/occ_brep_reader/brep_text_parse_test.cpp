// Parsing .brep text: the number grammars, the header, every table's records
// and the messages of malformed input.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "occ_brep_reader/brep_mesh_records.h"
#include "occ_brep_reader/brep_text_parse.h"
#include "occ_brep_reader/brep_tokens.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

// Checks the .brep text reader from the bottom up: the number grammars first, then the token
// cursor built on them, then whole files. The random tests take the standard library or the plain
// grammars as their oracle and compare doubles by their bits. Whole-file tests pass text through
// `parse_ok` or `parse_error` and look at the tables or the message. A file without shapes is
// refused, so table tests end with this one-vertex tail, whose last line names the root.
const std::string kOneVertex = "TShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n\n+1 0\n";

// Gives an empty string when the text parses, so a case that should have failed shows up as a
// mismatch against its expected message.
std::string parse_error(std::string_view text)
{
    BrepParseResult r = parse_brep_text(text);
    if (const auto* f = std::get_if<BrepParseFailure>(&r)) return f->message;
    return "";
}

// Reports a failed parse but still returns an empty file, because a fatal gtest assertion cannot
// be used in a function that returns a value. The caller goes on running, so a test that indexes a
// table should first assert the table's size.
OccBrepFile parse_ok(std::string_view text)
{
    BrepParseResult r = parse_brep_text(text);
    if (const auto* f = std::get_if<BrepParseFailure>(&r)) {
        ADD_FAILURE() << f->message;
    }
    return std::get_if<OccBrepFile>(&r) ? std::move(std::get<OccBrepFile>(r)) : OccBrepFile{};
}

// A number must use up its whole word: `1.2.3` and `1e` are refused, not read as far as they make
// sense. Reals out of range saturate, so `1e400` reads as infinity and `1e-400` as zero, while
// whole numbers out of range are refused.
TEST(BrepNumbers, Grammars)
{
    struct Real {
        const char* text;
        bool ok;
        double value;
    };
    // `-1e-400` underflows to zero, and EXPECT_EQ holds -0.0 and 0.0 equal, so this row pins the
    // value and not the sign. The sign of a zero is compared in the tests that look at bits.
    for (const Real& c : {Real{"1.", true, 1.0}, Real{".5", true, 0.5}, Real{"-1E-3", true, -1e-3},
                          Real{"+2", true, 2.0}, Real{"1e400", true, INFINITY}, Real{"-1e-400", true, -0.0},
                          Real{"1,5", false, 0}, Real{"1d3", false, 0}, Real{"0x10", false, 0}, Real{".", false, 0},
                          Real{"+", false, 0}, Real{"nan(1)", false, 0}, Real{"1e", false, 0},
                          Real{"--1", false, 0}, Real{"1.2.3", false, 0}, Real{"1e+", false, 0}, Real{"2.5e+2", true, 250.0},
                          Real{"1e-400", true, 0.0}}) {
        double v = 0.0;
        EXPECT_EQ(parse_brep_real(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v = 0.0;
    // NaN is unequal to itself, so it needs `isnan`. The names are taken in mixed case and with a
    // sign, but the form with a payload, `nan(1)`, is refused above.
    EXPECT_TRUE(parse_brep_real("NaN", v) && std::isnan(v));
    EXPECT_TRUE(parse_brep_real("-Infinity", v) && v == -INFINITY);

    std::int64_t i = 0;
    // The lowest value has a magnitude of 2^63, one more than the largest positive value, so a
    // reader that gathers digits as a positive number and negates at the end must allow for it.
    // The same digits without the sign are refused two lines on.
    EXPECT_TRUE(parse_brep_integer("-9223372036854775808", i));
    EXPECT_EQ(i, INT64_MIN);
    EXPECT_FALSE(parse_brep_integer("9223372036854775808", i));
    EXPECT_FALSE(parse_brep_integer("-", i));
    EXPECT_FALSE(parse_brep_integer("1.0", i));
    // Up to 18 digits and past them, signs, leading zeros, stray bytes late in a long token.
    struct Whole {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // Length alone does not decide overflow: the word of 21 characters with leading zeros is just
    // 12. The two words ending in `x` put the stray byte after 17 and after 19 digits, one on each
    // side of the 18-digit mark.
    for (const Whole& c : {Whole{"+7", true, 7}, Whole{"-0", true, 0}, Whole{"0042", true, 42},
                           Whole{"999999999999999999", true, 999999999999999999},
                           Whole{"-9223372036854775807", true, -9223372036854775807},
                           Whole{"000000000000000000012", true, 12}, Whole{"12345678901234567x", false, 0},
                           Whole{"1234567890123456789x", false, 0}, Whole{"+-1", false, 0}, Whole{"", false, 0}}) {
        std::int64_t w = -1;
        EXPECT_EQ(parse_brep_integer(c.text, w), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.value) << c.text;
        }
    }
    std::uint64_t u = 0;
    // The largest unsigned value, 2^64 - 1, with a plus sign. A minus sign is refused and does not
    // wrap round to a huge count.
    EXPECT_TRUE(parse_brep_unsigned("+18446744073709551615", u));
    EXPECT_FALSE(parse_brep_unsigned("-1", u));
}

// Plain decimals take a quicker way than the library's reader; the bits must
// be the library's all the same, on random digit strings, on doubles written
// with few and with all their digits, and on exact midpoints between two
// doubles (which round to the even one).
TEST(BrepNumbers, RealsHaveTheLibraryBits)
{
    // True only if the library takes the whole text and the value is in range; `from_chars`
    // otherwise reports an error or stops early with `end` short of the last byte.
    const auto library = [](const std::string& text, double& value) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
        return ec == std::errc{} && end == text.data() + text.size();
    };
    // Text the library refuses counts as the same, because there is no value to compare. That
    // includes results out of range, where `parse_brep_real` gives infinity or zero and the
    // library gives an error.
    const auto same = [&](const std::string& text) {
        double ours = 0.0, theirs = 0.0;
        if (!library(text, theirs)) return true;
        return parse_brep_real(text, ours) && std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(theirs);
    };
    // The first three are exact ties. 9007199254740993 is 2^53 + 1, midway between neighbours 2
    // apart, and goes down to ...992; ...995 goes up to ...996, whose last mantissa bit is even;
    // 4503599627370496.5 goes down to its whole part.
    for (const char* text : {"9007199254740993", "9007199254740995", "4.5035996273704965e15", "0.1", "1e-27",
                             "123456789012345678e-27", "1.7976931348623157e308", "0", "0.000", ".5", "5.", "1E+0027"}) {
        EXPECT_TRUE(same(text)) << text;
    }
    // The seed is fixed and the draws use `%` instead of a standard distribution, whose results
    // differ between libraries, so a failing text comes back on the next run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int digits = 1 + static_cast<int>(random() % 20);
        // The point goes in before digit number `point`. 0 gives a word like `.52`, and the two
        // values `digits` and `digits + 1` are never reached, which leaves a whole number. A
        // trailing point cannot arise here, so `5.` is in the fixed list above.
        const int point = static_cast<int>(random() % (digits + 2));
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 3 == 0) text += "e" + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 40);
        ASSERT_TRUE(same(text)) << text;
        // The shift clears the sign bit, so this is a non-negative double of any exponent,
        // subnormals included. Patterns that turn out infinite or NaN are skipped.
        const double d = std::bit_cast<double>(random() >> 1);
        if (!std::isfinite(d)) continue;
        char written[40];
        // With 17 significant digits a double is named uniquely; with fewer, the text is a nearby
        // decimal that must still round as the library rounds it. `to_chars` writes no terminating
        // zero, so the string is built from `written` and `end`.
        const auto [end, ec] = std::to_chars(written, written + sizeof written, d, std::chars_format::general,
                                             1 + static_cast<int>(random() % 17));
        ASSERT_TRUE(same(std::string(written, end))) << std::string(written, end);
    }
}

// Decimals whose scale lies past 10^27 either way are rounded in two steps:
// random digits at every such scale, and the 19-digit neighbours of midpoints
// between two doubles there (which the two steps come too near to judge, or
// judge on the right side), give the library's bits.
TEST(BrepNumbers, FarScalesHaveTheLibraryBits)
{
    // Unlike `same` above, this insists that the library takes the text: the numbers made below
    // stay well inside the range of a double. A fatal assertion leaves just the lambda, so the
    // loop goes on to its next number.
    const auto check = [](const std::string& text) {
        double theirs = 0.0, ours = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), theirs, std::chars_format::general);
        ASSERT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
        ASSERT_TRUE(parse_brep_real(text, ours)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs)) << text;
    };
    std::mt19937_64 random(41);
    for (int i = 0; i < 100000; ++i) {
        std::string digits;
        const int count = 1 + static_cast<int>(random() % 19);
        for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
        // Scales run from 20 to 59, so they cover both sides of 10^27, where the way of rounding
        // changes.
        const int scale = 20 + static_cast<int>(random() % 40);
        check(digits + "e" + (random() % 2 ? "-" : "") + std::to_string(scale));
        // The same digits as a fraction. With 5 digits and scale 30 the exponent written is -25,
        // and the 5 places behind the point bring the scale back to -30. Scale is at least 20 and
        // count at most 19, so the number after `e-` stays positive.
        check("0." + digits + "e-" + std::to_string(scale - count));
        // A midpoint between a double of these scales and the next, written
        // with 19 significant digits.
        const double d = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, static_cast<int>(random() % 360) - 180);
        // A midpoint between two doubles needs one mantissa bit more than a double has, so the sum
        // is formed in `long double`. `nextafter` aims at 2 * d, which lies above d because d is
        // positive, and so gives the next larger double.
        const long double midpoint = (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, 2 * d))) / 2;
        char written[48];
        // One digit before the point and 18 after it make the 19 digits. Rounding to them can move
        // the text slightly off the midpoint, to either side, which gives the near-ties this test
        // is after.
        std::snprintf(written, sizeof written, "%.18Le", midpoint);
        check(written);
    }
}

// Reals read in place see the bytes after the word too (eight at a time where
// the text goes on that far): random words of digits, points, signs and
// exponents, with runs of every length and leading zeros on both sides of the
// point, followed by the next word, by white space of every kind or by the
// text's end, give the library's bits; words it refuses fail the read.
TEST(BrepTokens, RealsReadInPlaceHaveTheLibraryBits)
{
    std::mt19937_64 random(11);
    // With `zeros` set, about half the digits are forced to 0, which makes leading zeros and long
    // zero runs common enough to be met.
    const auto digits = [&](int count, bool zeros) {
        std::string out;
        for (int k = 0; k < count; ++k) out += zeros && random() % 2 ? '0' : static_cast<char>('0' + random() % 10);
        return out;
    };
    const char* separators[] = {" ", "  ", "\n", "\t", "\r\n", " \f"};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> words;
        std::string text;
        for (int w = 0; w < 100; ++w) {
            std::string word = random() % 4 == 0 ? "-" : (random() % 8 == 0 ? "+" : "");
            // Either digit run may be empty, so words such as `-`, `.` or `e-7` come up by design
            // and exercise the refusals. The longest words have 11 digits before the point and 21
            // after it, more than fit in a 64-bit integer.
            word += digits(static_cast<int>(random() % 12), random() % 3 == 0);
            if (random() % 4 != 0) word += "." + digits(static_cast<int>(random() % 22), random() % 3 == 0);
            if (random() % 5 == 0) word += (random() % 2 ? "e-" : "E") + std::to_string(random() % 40);
            // An empty word would vanish between its separators, and every later word would be
            // compared with its neighbour.
            if (word.empty()) word = "0";
            words.push_back(word);
            text += word;
            // The last word is followed by white space in half the rounds; in the others the text
            // stops right after it, with no bytes beyond to look at.
            if (w < 99 || random() % 2) text += separators[random() % 6];
        }
        BrepTokens tokens = tokenize_brep_text(text);
        for (const std::string& word : words) {
            SCOPED_TRACE(word);
            // `from_chars` takes a leading minus but no leading plus, so either sign is cut off
            // here and a minus is put back below. Rounding is symmetric about zero, so this
            // changes no bits, and a negative zero keeps its sign.
            const std::string_view body = word.front() == '-' || word.front() == '+' ? std::string_view(word).substr(1) : word;
            double theirs = 0.0;
            const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), theirs, std::chars_format::general);
            if (ec != std::errc{} || end != body.data() + body.size()) {
                // The loop goes straight on to the next word, so a read that throws must still
                // have moved past the word it refused.
                EXPECT_THROW(tokens.read_real("a real"), BrepParseError);
                continue;
            }
            if (word.front() == '-') theirs = -theirs;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(tokens.read_real("a real")), std::bit_cast<std::uint64_t>(theirs));
        }
        EXPECT_TRUE(tokens.at_end());
    }
}

// A word for the runs below: plain decimals of every length (past the 19
// digits the masks take and the 31 bytes they see), with and without a point,
// leading zeros on both sides of it, signs, exponents from tiny to huge, and
// words no number grammar takes.
std::string random_number_word(std::mt19937_64& random)
{
    // Words the random recipe below seldom or never makes: names, stray bytes, a vertical tab
    // inside a word, overflow and underflow, the smallest subnormal and the decimal just below the
    // smallest normal double.
    static const char* const odd[] = {"inf", "-Infinity", "nan", "NaN(1)", "1.5x", "1..2", ".", "-", "+.", "0x10",
                                      "1,5", "1e", "1e+", "\xc3\xa9", "1.5\v2", "4.9e-324", "2.2250738585072011e-308",
                                      "1e400", "-1e-400", "9007199254740993", "+-1", "007", "-0", "0.000", "12345678x"};
    if (random() % 12 == 0) return odd[random() % std::size(odd)];
    std::string word = random() % 3 == 0 ? "-" : (random() % 10 == 0 ? "+" : "");
    const auto digits = [&](int count) {
        const bool zeros = random() % 3 == 0;
        for (int k = 0; k < count; ++k) word += zeros && random() % 2 ? '0' : static_cast<char>('0' + random() % 10);
    };
    // Three times in four there are at most 4 digits before the point, otherwise up to 23. With up
    // to 25 more after the point, a word can outgrow both limits named above.
    digits(static_cast<int>(random() % (random() % 4 == 0 ? 24 : 5)));
    if (random() % 5 != 0) {
        word += '.';
        digits(static_cast<int>(random() % 26));
    }
    // Exponents go up to 329 either way, so some words overflow to infinity or underflow to zero.
    if (random() % 8 == 0) word += (random() % 2 ? "e-" : "E+") + std::to_string(random() % 330);
    return word.empty() ? "0" : word;
}

// Runs of reals and of whole numbers give what the grammars give each word
// alone, and the lines of the words; a run that meets a word they refuse fails
// with the single read's message, the words before it read. Runs start and end
// anywhere: near the text's start and end, where the masks cannot look far,
// and after words they leave to the single reads.
TEST(BrepTokens, RunsReadAsWordsOneByOne)
{
    std::mt19937_64 random(23);
    const char* separators[] = {" ", "  ", "\n", "\t", "\r\n", " \f\n"};
    for (int round = 0; round < 600; ++round) {
        const bool integers = round % 2 == 1;
        std::vector<std::string> words;
        std::vector<std::uint64_t> lines;
        std::string text = random() % 2 ? "" : "\n ";
        std::uint64_t line = text.empty() ? 1 : 2;
        for (int w = 0; w < 60; ++w) {
            std::string word = random_number_word(random);
            // Most random number words are no whole numbers and would end an integer run almost at
            // once. Replacing half of them with real integers of up to 11 digits lets some runs
            // get further.
            if (integers && random() % 2) word = (random() % 3 ? "" : "-") + std::to_string(random() % (random() % 4 ? 1000 : 100000000000));
            words.push_back(word);
            lines.push_back(line);
            text += word;
            if (w == 59 && random() % 2) break;
            const char* separator = separators[random() % 6];
            text += separator;
            // A line is counted at `\n` alone, so `\r\n` is one line and a form feed none.
            for (const char* c = separator; *c; ++c) line += *c == '\n';
        }
        BrepTokens tokens = tokenize_brep_text(text);
        std::size_t next = 0;
        while (next < words.size()) {
            const std::size_t count = std::min<std::size_t>(1 + random() % 20, words.size() - next);
            std::size_t good = 0;
            std::string failure;
            // Works out the expected outcome from the grammars: `good` is the number of words
            // before the first refusal, or the whole run. The failure text carries the line of the
            // refused word, not the line where the run began.
            for (; good < count; ++good) {
                const std::string& word = words[next + good];
                double real = 0.0;
                std::int64_t whole = 0;
                if (integers ? !parse_brep_integer(word, whole) : !parse_brep_real(word, real)) {
                    failure = "line " + std::to_string(lines[next + good]) + ": `" + word + "` is not " +
                              (integers ? "a whole number, reading a word" : "a number, reading a word");
                    break;
                }
            }
            // The spans are sized for the whole run even if it will fail part way, since the words
            // before the failure are checked in them afterwards.
            std::vector<double> reals(count, -1.0);
            std::vector<std::int64_t> wholes(count, -1);
            std::vector<std::uint64_t> got_lines(count, 0);
            try {
                if (integers) {
                    tokens.read_integers(wholes, got_lines, "a word");
                } else {
                    tokens.read_reals(reals, "a word");
                }
                // Reached only if the run did not throw. The message is built only when `good` is
                // below `count`, so its index is inside `words`. A gtest assertion returns from
                // the test and, by default, throws nothing the catch below could take.
                ASSERT_EQ(good, count) << "a run took `" << words[next + good] << "`";
            } catch (const BrepParseError& e) {
                ASSERT_LT(good, count) << e.what();
                EXPECT_EQ(std::string(e.what()), failure);
            }
            // Also runs after a failed run: the values before the refused word must already be in
            // place when the exception leaves the reader.
            for (std::size_t k = 0; k < good; ++k) {
                const std::string& word = words[next + k];
                SCOPED_TRACE(word);
                if (integers) {
                    std::int64_t want = 0;
                    parse_brep_integer(word, want);
                    ASSERT_EQ(wholes[k], want);
                    ASSERT_EQ(got_lines[k], lines[next + k]);
                } else {
                    double want = 0.0;
                    parse_brep_real(word, want);
                    // Compared by bits, because a word such as `nan` is a legal real and would be
                    // unequal to itself, and because -0 must stay apart from 0.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(reals[k]), std::bit_cast<std::uint64_t>(want));
                }
            }
            // A refused word ends the round. Where a failed run leaves the cursor is not checked,
            // so nothing here lets a caller count on it.
            if (good < count) break;
            next += count;
            if (next < words.size()) {
                // The next run, or the next single read, starts from this cursor, so both the word
                // and its line must be right however the run got here.
                ASSERT_EQ(tokens.peek(), words[next]);
                ASSERT_EQ(tokens.peek_line(), lines[next]);
            }
        }
        if (next == words.size()) {
            EXPECT_TRUE(tokens.at_end());
        }
    }
}

// Single reads, the quick ones of a lone digit among them, give what the
// grammars give each word and leave the cursor on the next word and its line,
// whatever white space follows, also at the text's end.
TEST(BrepTokens, SingleReadsKeepTheirPlace)
{
    std::mt19937_64 random(31);
    const char* separators[] = {" ", "  ", "\n", "\t", "\r\n", "\n\n ", " \f"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> words;
        std::vector<std::uint64_t> lines;
        std::string text;
        std::uint64_t line = 1;
        for (int w = 0; w < 40; ++w) {
            // Half the words are a lone digit, enough for the quick reads to follow one another
            // and to alternate with the ordinary ones.
            std::string word = random() % 2 ? std::string(1, static_cast<char>('0' + random() % 10)) : random_number_word(random);
            words.push_back(word);
            lines.push_back(line);
            text += word;
            if (w == 39 && random() % 2) break;
            const char* separator = separators[random() % std::size(separators)];
            text += separator;
            for (const char* c = separator; *c; ++c) line += *c == '\n';
        }
        BrepTokens tokens = tokenize_brep_text(text);
        for (std::size_t k = 0; k < words.size(); ++k) {
            const std::string& word = words[k];
            SCOPED_TRACE(word);
            ASSERT_EQ(tokens.peek(), word);
            ASSERT_EQ(tokens.peek_line(), lines[k]);
            std::int64_t whole = 0;
            double real = 0.0;
            // The grammar is asked first, so no typed read here should throw. Half the whole
            // numbers are read as reals instead, since the real grammar takes them too, and a word
            // neither grammar takes is passed over with `next`.
            if (random() % 2 && parse_brep_integer(word, whole)) {
                ASSERT_EQ(tokens.read_integer("a word"), whole);
            } else if (parse_brep_real(word, real)) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(tokens.read_real("a word")), std::bit_cast<std::uint64_t>(real));
            } else {
                tokens.next("a word");
            }
        }
        EXPECT_TRUE(tokens.at_end());
        EXPECT_EQ(tokens.peek_line(), 0u);
    }
}

TEST(BrepTokens, WhiteSpaceAndLines)
{
    BrepTokens t = tokenize_brep_text("a\tb\r\nc\fd\n\ne\vf");
    const std::string_view words[] = {"a", "b", "c", "d", "e\vf"};
    const std::uint64_t lines[] = {1, 1, 2, 2, 4};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(t.peek(), words[k]);
        EXPECT_EQ(t.peek_line(), lines[k]);
        t.next("a word");
    }
    EXPECT_TRUE(t.at_end());
    EXPECT_EQ(t.peek_line(), 0u);
}

// Long words end at white space wherever it falls in a block of eight bytes;
// control and non-ASCII bytes inside a word stay in it, also at the text's end.
TEST(BrepTokens, LongWordsWithStrayBytes)
{
    // The zero byte is added as a string of its own, because a literal would end there when turned
    // into a `std::string`. The words of exactly 8 and of 9 bytes end on and just past a block of
    // eight.
    const std::string text = std::string("0123456789abcdefg\v123\x01\x7f\xc3\xa9xyz") + "\t-0.87758256189037243\n" +
                             "ABCDEFG" + std::string(1, '\0') + "HIJKLMNOPQ 12345678 123456789\r\n\xff\xfe\x1f";
    BrepTokens t = tokenize_brep_text(text);
    const std::string words[] = {"0123456789abcdefg\v123\x01\x7f\xc3\xa9xyz", "-0.87758256189037243",
                                 "ABCDEFG" + std::string(1, '\0') + "HIJKLMNOPQ", "12345678", "123456789",
                                 "\xff\xfe\x1f"};
    const std::uint64_t lines[] = {1, 1, 2, 2, 2, 3};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(t.peek(), words[k]) << k;
        EXPECT_EQ(t.peek_line(), lines[k]) << k;
        t.next("a word");
    }
    EXPECT_TRUE(t.at_end());
}

// Numbers read where they stand in the text give what the grammars give the
// word alone, and words the in-place reads do not take (or that end in a byte
// that is no white space) take the checked way, with its message.
TEST(BrepTokens, TypedReadsMatchTheGrammars)
{
    const char* words[] = {"0.87758256189037243", "-1.5e-3", "+2", "12", "-0", "1e00001", "1e+", "1.5\v2", "12x",
                           "007", "123456789012345678", "1234567890123456789", "-9223372036854775808", ".5",
                           "5.", "1.e5", "nan", "-Infinity", "1e400", "0.000", "+", "-", "1.2.3", "9007199254740993"};
    for (const char* word : words) {
        // The three endings put the text's end, a word on the same line and a word on the next
        // line after the number.
        for (const char* after : {"", " next", "\r\nnext"}) {
            const std::string text = std::string("  ") + word + after;
            SCOPED_TRACE(text);
            double want = 0.0;
            const bool real_ok = parse_brep_real(word, want);
            BrepTokens reals = tokenize_brep_text(text);
            try {
                const double got = reals.read_real("a real");
                EXPECT_TRUE(real_ok);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want));
            } catch (const BrepParseError& e) {
                EXPECT_FALSE(real_ok);
                // The message quotes the whole word as written, so a quick read that gives up half
                // way must hand over the word from its start.
                EXPECT_EQ(std::string(e.what()), std::string("line 1: `") + word + "` is not a number, reading a real");
            }
            std::int64_t whole = 0;
            const bool integer_ok = parse_brep_integer(word, whole);
            // A second cursor, as the first has already moved past the word.
            BrepTokens integers = tokenize_brep_text(text);
            try {
                // When the grammar refused the word, `read_integer` must throw before the
                // comparison, so `whole` is never compared in that case.
                EXPECT_EQ(integers.read_integer("a count"), whole);
                EXPECT_TRUE(integer_ok);
            } catch (const BrepParseError&) {
                EXPECT_FALSE(integer_ok);
            }
            if (real_ok) {
                EXPECT_EQ(reals.peek(), *after ? "next" : "");
                EXPECT_EQ(reals.peek_line(), *after == '\r' ? 2u : (*after ? 1u : 0u));
            }
        }
    }
}

// Words before and after `CASCADE` may be anything that is passed over; the version is the one
// word made of `V` and a number, with trailing commas ignored. `Vx` and `Vy` do not count, and
// without such a word the version is 1.
TEST(BrepHeader, Versions)
{
    struct Case {
        std::string header;
        std::uint32_t version;
    };
    for (const Case& c : {Case{"CASCADE Topology V1, (c) Matra-Datavision\n", 1}, Case{"DBRep_DrawableShape\nCASCADE Topology V3,\n", 3},
                          Case{"CASCADE\n", 1}, Case{"CASCADE V2,,,\n", 2}, Case{"CASCADE Vx V7 Vy\n", 7}}) {
        EXPECT_EQ(parse_ok(c.header + kOneVertex).version, c.version) << c.header;
    }
}

TEST(BrepParse, Messages)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // The long text made with `replace` is seventy openings `8 0 1`, each a trimmed curve whose
    // basis is the next, which passes the limit of 64. In the last two triangle cases, `4` in `1 4
    // x` is out of range too, yet `x` is reported: a triangle's three words are read before its
    // nodes are checked.
    const Case cases[] = {
        {"", "line 0: the file ends where the header was expected"},
        {"cascade " + kOneVertex, "`cascade` does not begin a .brep file"},
        {"\xEF\xBB\xBF" "CASCADE", "`\xEF\xBB\xBF" "CASCADE` does not begin a .brep file"},
        {"CASCADE Locations 0 Curve2ds 0 Curves 0 Polygon3D 0 PolygonOnTriangulations 0 Surfaces 0 Triangulations 0 TShapes 0",
         "no shapes in this file"},
        {"CASCADE\nLocations 0", "no shapes in this file"},
        {"CASCADE\nPolygons 0\nPolygons 2", "line 3: this file carries 2 two-dimensional polygons, which are not read"},
        {"CASCADE\nSurfaces -1", "line 2: -1 is not a count, reading the surface count"},
        {"CASCADE Extra\nLocations 0\nExtra 0", "line 3: `Extra` is not a table this knows"},
        {"CASCADE\nCurves 3\n1 0 0 0 1 0 0\n", "line 0: the file ends where a curve kind was expected"},
        {"CASCADE\nCurve2ds 1\n10", "line 3: 10 is not a kind of curve"},
        {"CASCADE\nSurfaces 1\n0", "line 3: 0 is not a kind of surface"},
        {"CASCADE\nCurves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 1,5", "line 3: `1,5` is not a number, reading a radius"},
        {"CASCADE\nCurves 1\n7 0 0 1 2 2 0 0 0 1 0 0\n0 -1 1 2", "line 4: -1 is not a count, reading a multiplicity"},
        {"CASCADE\nCurves 1\n7 0 0 1 2 1 0 0 0 1 0 0\n0 99", "line 0: the knot multiplicities add up to more knots than the poles can use"},
        {"CASCADE\nCurves 1\n7 0 x", "line 3: `x` is not a whole number, reading a B-spline"},
        {"CASCADE\nCurves 1\n" + std::string(140, '8').replace(0, 140, [] { std::string s; for (int i = 0; i < 70; ++i) s += "8 0 1 "; return s; }()),
         "line 3: geometry records nest more than 64 deep"},
        {"CASCADE\nLocations 2\n1 1 0 0 0 0 1 0 0 0 0 1 0\n2 2 1 0", "line 4: location 2 is not written yet"},
        {"CASCADE\nLocations 1\n2 -1 1 0", "line 3: location -1 is not written yet"},
        {"CASCADE\nLocations 1\n3", "line 3: 3 is not a kind of location"},
        {"CASCADE V2\nTriangulations 1\n3 1 0 0\n0 0 0 1 0 0 0 1 0\n1 2\n4", "line 6: a triangle names node 4 of 3"},
        {"CASCADE\nTriangulations 1\n3 -1", "line 3: -1 is not a count, reading a triangulation's triangle count"},
        // A triangle's nodes are checked before the next triangle's words are read, not after.
        {"CASCADE V2\nTriangulations 1\n3 2 0 0\n0 0 0 1 0 0 0 1 0\n1 2 4\n1 x 3" + std::string(64, ' '),
         "line 5: a triangle names node 4 of 3"},
        {"CASCADE V2\nTriangulations 1\n3 2 0 0\n0 0 0 1 0 0 0 1 0\n1 2 3\n1 4 x" + std::string(64, ' '),
         "line 6: `x` is not a whole number, reading a triangle"},
        {"CASCADE\nPolygonOnTriangulations 1\n2 1 2 q", "line 3: expected `p`, found `q`"},
        {"CASCADE\nTShapes 1\nXx", "line 3: `Xx` is not a kind of shape"},
        {"CASCADE\nTShapes 1\nWi\n010110\n*",
         "line 4: expected a shape's flags, found `010110` \u2014 this reader                  lost its place somewhere in the wire above it"},
        {"CASCADE\nTShapes 1\nWi\n0101100\nx1 0 *", "line 5: `x1` is not a shape reference"},
        {"CASCADE\nTShapes 1\nWi\n0101100\n+", "line 5: `+` is not a shape reference"},
        {"CASCADE\nTShapes 2\nWi 0101100 +3 0 *\nWi 0101100 *", "a shape refers to 3, past the 2 written"},
        {"CASCADE\nTShapes 1\nWi 0101100", "line 0: the file ends where a shape reference or `*` was expected"},
        {"CASCADE\nTShapes 1\nEd 1e-07 1 1 0\n8", "line 4: 8 is not a kind of edge representation"},
        {"CASCADE\nTShapes 1\nEd 1e-07 1 1 0\n3 1 2 C0 3 0 0 6.28", "line 4: `C0` is not a whole number, reading a surface"},
        {"CASCADE\nTShapes 1\nEd 1e-07 1 1 0\n2 -1", "line 4: -1 is not a count, reading a curve"},
        {"CASCADE\nTShapes 1\nEd 1e-07 1 1 0\n4 XX 1 0 2 0", "line 4: `XX` is not a continuity, reading a regularity"},
        {"CASCADE\nTShapes 1\nVe 1e-07 0 0 0 0 4", "line 3: 4 is not a kind of vertex representation"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(BrepRecords, CurvesAndSurfaces)
{
    // The offset record reads as distance 0.5, then its basis: kind 8 trims to [0, 1] a second
    // kind 8 that trims to [2, 3] a line. Each record must take exactly its own numbers, or
    // everything after it is read out of place.
    const OccBrepFile f = parse_ok(
        "CASCADE\nCurve2ds 3\n1 0 0 1 0\n2 0 0 1 0 0 -1 5\n9 0.5 8 0 1 8 2 3 1 0 0 1 0\n"
        "Curves 2\n6 0 2 0 0 0 1 1 0 2 0 0\n7 0 0 1 2 2 0 0 0 1 0 0 0 2 1 2\n"
        "Surfaces 2\n1 0 0 0 0 0 1 1 0 0 0 -1 0\n2 0 0 0 0 0 1 1 0 0 0 5 7 2\n" + kOneVertex);
    ASSERT_EQ(f.curves_2d.size(), 3u);
    const auto& line = std::get<OccCurve::Line>(f.curves_2d[0].kind);
    EXPECT_EQ(line.direction, (Vec3{1, 0, 0}));
    // A clockwise placement in parameter space keeps its sense in the axis.
    const auto& circle = std::get<OccCurve::Circle>(f.curves_2d[1].kind);
    EXPECT_EQ(circle.axes.axis, (Vec3{0, 0, -1}));
    EXPECT_EQ(circle.radius, 5.0);
    const auto& offset = std::get<OccCurve::Offset>(f.curves_2d[2].kind);
    // A 2-D offset record writes no direction, so the reader supplies +z, the normal of the
    // parameter plane.
    EXPECT_EQ(offset.direction, (Vec3{0, 0, 1}));
    const auto& trimmed = std::get<OccCurve::Trimmed>(offset.basis->kind);
    EXPECT_TRUE(std::holds_alternative<OccCurve::Trimmed>(trimmed.basis->kind));

    const auto& bezier = std::get<NurbsCurve>(f.curves[0].kind);
    // A Bezier record holds no knots or weights. Degree 2 gives three zeros and three ones, and a
    // record marked as not rational gets weights of 1.
    EXPECT_EQ(bezier.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(bezier.weights, (std::vector<double>{1, 1, 1}));
    // The file writes each knot with its multiplicity, so `0 2 1 2` unfolds to 0, 0, 1, 1.
    EXPECT_EQ(std::get<NurbsCurve>(f.curves[1].kind).knots, (std::vector<double>{0, 0, 1, 1}));

    // The y direction is kept as written. The axis (0, 0, 1) crossed with x (1, 0, 0) would give
    // (0, 1, 0), so working it out again would lose the left-handed placement.
    EXPECT_EQ(std::get<OccSurface::Plane>(f.surfaces[0].kind).axes.y_direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(std::get<OccSurface::Cylinder>(f.surfaces[1].kind).radius, 2.0);
}

TEST(BrepRecords, PeriodicBsplineIsUnwrapped)
{
    // A closed square of four poles, degree 1, knots 0..4 with one pole per knot of the period.
    const OccBrepFile f = parse_ok("CASCADE\nCurves 1\n7 0 1 1 4 5\n0 0 0 1 0 0 1 1 0 0 1 0\n0 1 1 1 2 1 3 1 4 1\n" +
                                   kOneVertex);
    const auto& c = std::get<NurbsCurve>(f.curves[0].kind);
    // The first pole is repeated at the end, which turns four poles on a ring into five on an open
    // curve. At 3.5 the point is half way from the last pole (0, 1, 0) back to (0, 0, 0).
    ASSERT_EQ(c.control_points.size(), 5u);
    expect_near(evaluate_nurbs_curve(c, 0.0), {0, 0, 0});
    expect_near(evaluate_nurbs_curve(c, 3.5), {0, 0.5, 0});
    expect_near(evaluate_nurbs_curve(c, 4.0), {0, 0, 0});
}

TEST(BrepRecords, PeriodicBsplineWithMultipleKnotsKeepsItsPoles)
{
    // The same square at degree 2 with every knot doubled: two quadratic
    // Bezier arcs, P0 P1 P2 on [0, 1] and P2 P3 P0 on [1, 2], passing through
    // P0 and P2. Shifting the poles by one span would start the curve at P3.
    const std::string square = "0 0 0 1 0 0 1 1 0 0 1 0";
    // Pairs of knot and multiplicity: 0, 1 and 2, each twice. One period holds 2 + 2 = 4 knots,
    // one for each pole.
    const std::string knots = "0 2 1 2 2 2";
    const OccBrepFile f = parse_ok("CASCADE\nCurves 1\n7 0 1 2 4 3\n" + square + "\n" + knots +
                                   "\nSurfaces 1\n9 0 0 1 0 2 1 4 2 3 2\n"
                                   "0 0 0 0 0 1 1 0 0 1 0 1 1 1 0 1 1 1 0 1 0 0 1 1\n" +
                                   knots + "\n0 2 1 2\n" + kOneVertex);
    const auto& c = std::get<NurbsCurve>(f.curves[0].kind);
    const auto& s = std::get<NurbsSurface>(f.surfaces[0].kind);
    struct Case {
        double t;
        Vec3 point;
    };
    // At 0.5 the first arc gives (P0 + 2 P1 + P2) / 4 = (0.75, 0.25), and at 1.5 the second gives
    // (P2 + 2 P3 + P0) / 4 = (0.25, 0.75). The surface is the same curve swept along z, periodic
    // in its first direction alone, so at 0.5 across it lies 0.5 higher.
    for (const Case& k : {Case{0.0, {0, 0, 0}}, Case{0.5, {0.75, 0.25, 0}}, Case{1.0, {1, 1, 0}},
                          Case{1.5, {0.25, 0.75, 0}}, Case{2.0, {0, 0, 0}}}) {
        SCOPED_TRACE(k.t);
        expect_near(evaluate_nurbs_curve(c, k.t), k.point);
        expect_near(evaluate_nurbs_surface(s, k.t, 0.5), k.point + Vec3{0, 0, 0.5});
    }
}

TEST(BrepRecords, LocationsComposeInWrittenOrder)
{
    // 1: rotation by 90 degrees about z; 2: translation by (1, 0, 0).
    const OccBrepFile f = parse_ok(
        "CASCADE\nLocations 6\n1 0 -1 0 0 1 0 0 0 0 0 1 0\n1 1 0 0 1 0 1 0 0 0 0 1 0\n"
        "2 1 1 2 1 0\n2 2 3 0\n2 1 -1 0\n2 1 -9223372036854775808 0\n" + kOneVertex);
    // Entries are numbered from 1 in the text and from 0 here. A compound entry is a list of
    // pairs, entry and power, ended by 0. In the other order, entry 3 would take (1, 0, 0) to (0,
    // 2, 0) and not to (1, 1, 0).
    ASSERT_EQ(f.locations.size(), 6u);
    // Entry 3 moves a point by entry 1 first, then by entry 2.
    expect_near(apply_point(f.locations[2].transform, {1, 0, 0}), {1, 1, 0});
    // Power 3 of the translation moves by 3 along x, and power -1 of the rotation turns back by 90
    // degrees, taking (0, 1, 0) to (1, 0, 0).
    expect_near(apply_point(f.locations[3].transform, {0, 0, 0}), {3, 0, 0});
    expect_near(apply_point(f.locations[4].transform, {0, 1, 0}), {1, 0, 0});
    // 2^63 quarter turns are whole turns, reached by squaring.
    expect_near(apply_point(f.locations[5].transform, {1, 2, 3}), {1, 2, 3});
}

TEST(BrepRecords, PolygonsAndTriangulations)
{
    // Node numbers count from 1 in the text and from 0 once read, so the polygon's `1 2` becomes
    // 0, 1. The triangle's written 0 stays 0 and does not wrap to the largest 32-bit value.
    const OccBrepFile v2 = parse_ok("CASCADE V2\nPolygon3D 1\n2 0 0.1 0 0 0 1 0 0\nPolygonOnTriangulations 1\n2 1 2 p 0.1 1 0 1\n"
                                    "Triangulations 1\n3 1 1 0.01\n0 0 0 1 0 0 0 1 0\n0 0 1 0 0 1\n1 2 0\n" + kOneVertex);
    EXPECT_EQ(v2.polygons_3d[0].nodes.size(), 2u);
    EXPECT_TRUE(v2.polygons_3d[0].parameters.empty());
    EXPECT_EQ(v2.polygons_on_triangulations[0].nodes, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(v2.polygons_on_triangulations[0].parameters, (std::vector<double>{0, 1}));
    EXPECT_EQ(v2.triangulations[0].uv_nodes.size(), 3u);
    EXPECT_EQ(v2.triangulations[0].triangles[0], (std::array<std::uint32_t, 3>{0, 1, 0}));
    EXPECT_TRUE(v2.triangulations[0].normals.empty());

    // Version 3 adds a flag for normals ahead of the deflection, and the normals follow the
    // triangles. Read as version 2, that flag would be taken for the deflection and the rest would
    // slip by one number.
    const OccBrepFile v3 = parse_ok("CASCADE V3\nTriangulations 1\n3 1 0 1 0.01\n0 0 0 1 0 0 0 1 0\n1 2 3\n0 0 1 0 0 1 0 0 1\n" +
                                    kOneVertex);
    EXPECT_EQ(v3.triangulations[0].normals.size(), 3u);
}

TEST(BrepShapes, ReferencesEntriesAndRoot)
{
    // The text has no curve, surface or triangulation tables, yet it parses: indexes into them are
    // not checked against the tables here, so code that follows one must check its range. `2C0` is
    // a curve number with the continuity joined to it.
    const OccBrepFile f = parse_ok(
        "CASCADE\nTShapes 3\n"
        "Ed 1e-07 1 1 0\n1 1 0 0 1\n3 1 2C0 3 0 0 6.28\n4 CN 1 0 2 0\n5 1 0\n6 1 1 0\n7 1 1 1 0\n0\n0101000\n*\n"
        "Fa 0 1e-07 1 0 2 3 0101000 *\n"
        "Co 1100000 -1 2 i2 0 e3 -3 ++2 0 3 0 *\n-1 7 trailing words");
    ASSERT_EQ(f.shapes.size(), 3u);
    const OccShape& edge = f.shapes[0];
    ASSERT_EQ(edge.edge_curves.size(), 6u);
    const auto& closed = std::get<OccEdgeCurve::CurveOnSurface>(edge.edge_curves[1].kind);
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(closed.pcurve, 0u);
    EXPECT_EQ(closed.pcurve2, 1u);
    EXPECT_EQ(closed.surface, 2u);
    EXPECT_EQ(std::get<OccEdgeCurve::Regularity>(edge.edge_curves[2].kind).surface2, 1u);
    EXPECT_EQ(f.shapes[1].surface, 0u);
    EXPECT_EQ(f.shapes[1].triangulation, 2u);
    // Shape references count back from the last entry, so with three shapes n becomes index 3 - n:
    // `e3` is 0 and `++2` is 1. Locations count from 1, and one that is not positive, like -3,
    // reads as none. A reference without a sign is taken too.
    const auto& refs = f.shapes[2].children;
    ASSERT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs[0].shape, 2u);  // 1 names the last entry written
    EXPECT_EQ(refs[0].orientation, OccOrientation::Reversed);
    EXPECT_EQ(refs[0].location, 1u);
    EXPECT_EQ(refs[1].orientation, OccOrientation::Internal);
    EXPECT_EQ(refs[2].orientation, OccOrientation::External);
    EXPECT_EQ(refs[2].shape, 0u);
    EXPECT_FALSE(refs[2].location.has_value());
    EXPECT_EQ(refs[3].shape, 1u);
    EXPECT_EQ(refs[4].shape, 0u);
    ASSERT_TRUE(f.root.has_value());
    EXPECT_EQ(f.root->shape, 2u);
    // The location 7 written after the root becomes index 6, and the words that follow it are
    // ignored.
    EXPECT_EQ(f.root->location, 6u);

    struct Root {
        const char* text;
        bool present;
    };
    // The root is optional and forgiving, unlike a child reference: anything that names no written
    // shape leaves it empty without failing the parse. `+2` is past the single shape here, while
    // `+1 abc` still names one although no location can be read.
    for (const Root& r : {Root{"+1", true}, Root{"+1 abc", true}, Root{"*", false}, Root{"x", false}, Root{"+2 0", false},
                          Root{"", false}}) {
        EXPECT_EQ(parse_ok("CASCADE\nTShapes 1\nWi 0101100 *\n" + std::string(r.text)).root.has_value(), r.present) << r.text;
    }
}

}  // namespace
}  // namespace morvalden
