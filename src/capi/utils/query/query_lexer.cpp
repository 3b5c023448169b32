/*
 * Turns the query text into a flat vector of tokens in one left-to-right pass and stops with a
 * QueryError at the first thing it cannot read. The branch is chosen by the byte at i, and each
 * one either moves i past what it consumed or returns, so the loop ends. Offsets and lengths count
 * bytes of the source text, which lets later errors point into it. Keywords are not told apart
 * here: `and` comes out as a plain Word.
 */
#include <charconv>
#include <cmath>

#include "capi/utils/query/query.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// Unquoted names are ASCII only: the bytes of a letter such as `é` fall in none of these ranges,
// so a name holding one has to be quoted.
bool is_word_start(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) noexcept { return is_word_start(c) || is_digit(c); }
bool is_blank(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// A decimal number: an optional leading minus, digits, at most one point. Too
// large a number reads as an infinity, too small a one as zero, as a float
// parser would give them.
std::optional<double> read_number(std::string_view slice)
{
    std::size_t points = 0;
    bool nonzero = false;
    for (std::size_t i = slice.front() == '-' ? 1 : 0; i < slice.size(); ++i) {
        if (slice[i] == '.')
            ++points;
        else if (slice[i] != '0')
            nonzero = true;
    }
    if (points > 1) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(slice.data(), slice.data() + slice.size(), value, std::chars_format::fixed);
    // When a number is out of range, from_chars still reports where it ends but leaves value
    // untouched, so this test can come first and the branch below has to supply the value.
    if (end != slice.data() + slice.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Only digits and a point, so out of range means too many digits before the point or after it.
        const bool negative = slice.front() == '-';
        const std::size_t point = slice.find('.');
        // The digits before the point without the minus: `-12.5` has its point at 3 and would keep
        // 3 - 1 = 2 characters, `12`. A nonzero digit among them means too large; `0.` with 400
        // zeros and a 1 has none and reads as zero.
        const std::string_view whole = slice.substr(negative ? 1 : 0, point == std::string_view::npos ? slice.size() : point - (negative ? 1 : 0));
        const bool large = whole.find_first_not_of('0') != std::string_view::npos;
        value = large && nonzero ? INFINITY : 0.0;
        if (negative) value = -value;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

QueryError error_at(std::string message, std::size_t offset, std::size_t length)
{
    return QueryError{std::move(message), offset, length};
}

}  // namespace

std::variant<std::vector<QueryToken>, QueryError> lex_query(std::string_view text)
{
    std::vector<QueryToken> tokens;
    std::size_t i = 0;
    // For tokens that carry no text or number; i is stored as the offset before it moves on.
    const auto push = [&](QueryTokenKind kind, std::size_t length) {
        tokens.push_back(QueryToken{kind, {}, 0.0, i, length});
        i += length;
    };
    const auto next_is = [&](char c) { return i + 1 < text.size() && text[i + 1] == c; };
    while (i < text.size()) {
        const char c = text[i];
        if (is_blank(c)) {
            ++i;
        } else if (c == '!') {
            if (!next_is('=')) return error_at("unknown operator `!` \u2014 negation is `not`", i, 1);
            push(QueryTokenKind::NotEqual, 2);
        } else if (c == '<') {
            if (next_is('='))
                push(QueryTokenKind::LessEqual, 2);
            else
                push(QueryTokenKind::Less, 1);
        } else if (c == '>') {
            if (next_is('='))
                push(QueryTokenKind::GreaterEqual, 2);
            else
                push(QueryTokenKind::Greater, 1);
        } else if (c == '=') {
            if (!next_is('=')) return error_at("unknown operator `=` \u2014 equality is `==`", i, 1);
            push(QueryTokenKind::Equal, 2);
        } else if (c == '~') {
            if (!next_is('=')) return error_at("unknown operator `~` \u2014 a regex match is `~=`", i, 1);
            push(QueryTokenKind::Match, 2);
        } else if (c == '"' || c == '\'') {
            std::string content;
            std::size_t j = i + 1;
            for (;;) {
                if (j >= text.size()) return error_at("unterminated string", i, text.size() - i);
                const char d = text[j];
                if (d == c) break;
                // A backslash escapes only a quote or another backslash. Before anything else it
                // stays in the content, so the regex `"\d+"` needs no doubling.
                if (d == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\'' || text[j + 1] == '\\')) {
                    content += text[j + 1];
                    j += 2;
                } else {
                    content += d;
                    ++j;
                }
            }
            // The length covers both quotes and the escapes: `"a\"b"` has a content of 3 bytes but
            // spans 6.
            tokens.push_back(QueryToken{QueryTokenKind::String, std::move(content), 0.0, i, j + 1 - i});
            i = j + 1;
        } else if (c == '(') {
            push(QueryTokenKind::Open, 1);
        } else if (c == ')') {
            push(QueryTokenKind::Close, 1);
        } else if (c == ',') {
            push(QueryTokenKind::Comma, 1);
        } else if (c == '.') {
            push(QueryTokenKind::Dot, 1);
        } else if (is_digit(c) || (c == '-' && i + 1 < text.size() && is_digit(text[i + 1]))) {
            // Takes every digit and point in a row, so `1.2.3` is refused as a whole instead of
            // splitting. Exponents are not read: `1e5` becomes the number 1 and the word `e5`.
            std::size_t j = i + 1;
            while (j < text.size() && (is_digit(text[j]) || text[j] == '.')) ++j;
            const std::optional<double> value = read_number(text.substr(i, j - i));
            if (!value) return error_at("not a number", i, j - i);
            tokens.push_back(QueryToken{QueryTokenKind::Number, {}, *value, i, j - i});
            i = j;
        } else if (is_word_start(c)) {
            std::size_t j = i + 1;
            while (j < text.size() && is_word_char(text[j])) ++j;
            tokens.push_back(QueryToken{QueryTokenKind::Word, std::string(text.substr(i, j - i)), 0.0, i, j - i});
            i = j;
        } else {
            const Utf8Step step = next_utf8(text, i);
            std::string message = "unexpected character `";
            append_utf8(message, step.code);  // an ill-formed byte shows as U+FFFD
            message += "` \u2014 quote it if it belongs to a name";
            return error_at(std::move(message), i, step.length);
        }
    }
    return tokens;
}

}  // namespace morvalden
