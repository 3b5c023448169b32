#pragma once
// The token cursor of the .brep text: views of its white-space separated words,
// each with its line, found one ahead of the reader (no list of them is ever
// made) and cut where asked for: a number read in place ends the word itself.
// The typed reads are what every record reader uses. A read that fails throws BrepParseError with the
// message the user sees ("line 12: `x` is not a number, reading a radius");
// the parse entry turns it into its failure value, so no partial file escapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvalden {

// The format's white space: tab, line feed, form feed, carriage return, space.
// Vertical tab and every non-ASCII byte belong to tokens.
inline constexpr std::array<bool, 256> kBrepSpace = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'\t', '\n', '\f', '\r', ' '}) table[c] = true;
    return table;
}();

constexpr bool is_brep_space(char c) noexcept { return kBrepSpace[static_cast<unsigned char>(c)]; }

class BrepParseError : public std::runtime_error {
public:
    explicit BrepParseError(const std::string& message) : std::runtime_error(message) {}
};

struct BrepToken {
    std::string_view text;
    std::uint64_t line = 0;  // 1-based
};

class BrepTokens {
public:
    explicit BrepTokens(std::string_view text) : text_(text) { skip_space(0); }

    bool at_end() const noexcept { return start_ == text_.size(); }
    // At most this many tokens are left: a token and the white space after it
    // take two bytes or more.
    std::size_t remaining() const noexcept { return at_end() ? 0 : 1 + (text_.size() - start_) / 2; }
    // The next token's text (empty at the end) and line (0 at the end).
    std::string_view peek() const noexcept
    {
        return at_end() ? std::string_view{} : std::string_view(text_.data() + start_, token_end() - start_);
    }
    std::uint64_t peek_line() const noexcept { return at_end() ? 0 : line_; }

    // Consumes one token; at the end fails naming `what`.
    BrepToken next(std::string_view what)
    {
        if (at_end()) fail_at_end(what);
        const BrepToken t{peek(), line_};
        skip_space(start_ + t.text.size());
        return t;
    }

    void expect_word(std::string_view word);
    // A lone digit before white space, the most common word of the shape
    // table and of the knot multiplicities, is read here without a call.
    std::int64_t read_integer(std::string_view what)
    {
        if (const unsigned digit = take_lone_digit(); digit <= 9) return digit;
        return read_integer_text(what);
    }
    std::uint64_t read_count(std::string_view what);
    // A lone digit before white space is read here, as the integer read does.
    double read_real(std::string_view what)
    {
        if (const unsigned digit = take_lone_digit(); digit <= 9) return static_cast<double>(digit);
        return read_real_text(what);
    }
    // Runs of numbers, each read as the single reads above would read it (the
    // same values, the same failures). The takes read the common short words
    // in one pass that keeps the cursor to itself, stop before the first word
    // they leave to the single reads and say how many they read; they never
    // fail. `lines`, when not empty, gets the line of each whole number.
    std::size_t take_reals(std::span<double> out) noexcept;
    std::size_t take_integers(std::span<std::int64_t> out, std::span<std::uint64_t> lines) noexcept;
    void read_reals(std::span<double> out, std::string_view what);
    void read_integers(std::span<std::int64_t> out, std::span<std::uint64_t> lines, std::string_view what);
    void read_continuity(std::string_view what);
    std::uint64_t read_glued_index(std::string_view what);

    // Capacity worth reserving for `count` entries of at least `tokens_each`
    // tokens: never more than the tokens left could hold, so a count written in
    // the file cannot make an allocation that the text does not back.
    std::size_t reservable(std::uint64_t count, std::uint64_t tokens_each) const noexcept;

private:
    static constexpr std::size_t kNotCut = static_cast<std::size_t>(-1);

    // Any number, read in place when it can be and by the checked read otherwise.
    std::int64_t read_integer_text(std::string_view what);
    double read_real_text(std::string_view what);
    // The checked reads of one word, for the words the quick ways leave.
    [[gnu::noinline]] std::int64_t read_integer_word(std::string_view what);
    [[gnu::noinline]] double read_real_word(std::string_view what);
    // Moves to the first token at or after byte i (or to the end of the text).
    void skip_space(std::size_t i) noexcept;
    // Makes byte i, on the given line, the start of the current token.
    void move_to(std::size_t i, std::uint64_t line) noexcept
    {
        line_ = line;
        start_ = i;
        end_ = kNotCut;
    }
    // A lone digit before white space is taken and the cursor moved past it:
    // its value, else 10 with the cursor where it was.
    unsigned take_lone_digit() noexcept
    {
        if (text_.size() - start_ < 2) return 10;
        const char* const p = text_.data() + start_;
        const unsigned digit = static_cast<unsigned char>(p[0]) - unsigned{'0'};
        if (digit > 9 || !is_brep_space(p[1])) return 10;
        step_past_space(start_ + 1);
        return digit;
    }
    // Moves past the white space byte at i to the next token: a single byte
    // of white space between two words, the common case, without the loop.
    void step_past_space(std::size_t i) noexcept
    {
        const std::uint64_t line = line_ + (text_[i] == '\n' ? 1 : 0);
        if (i + 1 < text_.size() && !is_brep_space(text_[i + 1])) {
            move_to(i + 1, line);
            return;
        }
        line_ = line;
        skip_space(i + 1);
    }
    // Just past the current token, cut on the first request.
    std::size_t token_end() const noexcept;
    [[noreturn]] static void fail_at_end(std::string_view what);

    std::string_view text_;
    std::size_t start_ = 0;           // of the current token; the text's size at the end
    mutable std::size_t end_ = kNotCut;  // just past the current token, once cut
    std::uint64_t line_ = 1;          // of the current token
};

BrepTokens tokenize_brep_text(std::string_view text);

// Messages of the shared form "line {}: ...".
[[noreturn]] void fail_brep_at(std::uint64_t line, std::string_view message);
[[noreturn]] void fail_brep(std::string message);
// "line {}: {} is not a count, reading {}".
[[noreturn]] void fail_not_a_count(std::uint64_t line, std::int64_t value, std::string_view what);

// The number grammars of the format, byte-exact: an optional sign and decimal
// digits within 64 bits; unsigned: an optional "+" and digits; reals: decimal
// with optional point and exponent, or inf, infinity, nan in any case. None on
// anything else.
bool parse_brep_integer(std::string_view text, std::int64_t& value) noexcept;
bool parse_brep_unsigned(std::string_view text, std::uint64_t& value) noexcept;
bool parse_brep_real(std::string_view text, double& value) noexcept;
bool is_brep_continuity(std::string_view text) noexcept;

}  // namespace morvalden
