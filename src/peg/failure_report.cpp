/*
 * Turns a parse failure into a short text report: line and column, the source line, a caret under
 * the failing place and a message naming the rules involved. render_failure clamps the position,
 * counts lines and characters from the start of the text, then cuts out the line around the
 * position and builds the indent for the caret. The message comes from the failure and the rule
 * names alone. The helpers keep no state between calls.
 */
#include <cstdint>
#include <string>

#include "codec/utf8_text.h"
#include "core/number_text.h"
#include "peg/parser.h"

namespace morvalden::peg {
namespace {

std::size_t char_length(std::string_view text, std::size_t at) noexcept
{
    return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : next_utf8(text, at).length;
}

struct LineColumn {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// A line feed, or a carriage return directly followed by one, ends a line; a
// lone carriage return counts as a character of its line.
LineColumn line_column(std::string_view text, std::size_t pos)
{
    LineColumn lc;
    std::size_t i = 0;
    while (i < pos) {
        if (text[i] == '\n') {
            ++lc.line;
            lc.column = 1;
            ++i;
        } else if (text[i] == '\r' && i + 1 < pos && text[i + 1] == '\n') {
            // The pair must lie wholly before pos, so a position on the feed itself still belongs
            // to the line it ends.
            ++lc.line;
            lc.column = 1;
            i += 2;
        } else {
            ++lc.column;
            i += char_length(text, i);
        }
    }
    return lc;
}

std::string rule_list(const Grammar& grammar, const std::vector<RuleId>& rules)
{
    std::string out;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Two names give "a or b", three give "a, b, or c".
        if (i > 0) out += rules.size() == 2 ? " or " : (i + 1 == rules.size() ? ", or " : ", ");
        out += grammar.rule(rules[i]).name;
    }
    return out;
}

std::string message_of(const Grammar& grammar, const ParseFailure& f)
{
    // A custom text wins over the rule lists, even if those are filled.
    if (f.custom) return *f.custom;
    if (!f.unexpected.empty() && !f.expected.empty())
        return "unexpected " + rule_list(grammar, f.unexpected) + "; expected " + rule_list(grammar, f.expected);
    if (!f.unexpected.empty()) return "unexpected " + rule_list(grammar, f.unexpected);
    if (!f.expected.empty()) return "expected " + rule_list(grammar, f.expected);
    return "unknown parsing error";
}

}  // namespace

std::string render_failure(const Grammar& grammar, std::string_view text, const ParseFailure& failure)
{
    const std::size_t pos = std::min(failure.position, text.size());
    const LineColumn lc = line_column(text, pos);
    const std::string number = number_text(lc.line);
    // As wide as the line number, so that the bars line up.
    const std::string pad(number.size(), ' ');

    // The line runs from after the previous line feed through the next one.
    const std::size_t line_start = pos == 0 ? 0 : text.rfind('\n', pos - 1) + 1;  // npos + 1 == 0
    const std::size_t feed = text.find('\n', pos);
    const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view raw = text.substr(line_start, line_end - line_start);
    const bool on_line_end = pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
    // Line-end bytes are dropped unless the failure sits on one; then visible signs stand in,
    // giving the caret something to point at.
    std::string shown;
    for (char c : raw) {
        if (c == '\r') {
            if (on_line_end) shown += "\xE2\x90\x8D";  // U+240D
        } else if (c == '\n') {
            if (on_line_end) shown += "\xE2\x90\x8A";  // U+240A
        } else {
            shown += c;
        }
    }

    // Tabs are copied so the caret lines up at whatever tab width the reader uses. One filler
    // stands for one character, while i advances by bytes.
    std::string marker;
    std::size_t i = 0;
    for (std::uint64_t col = 1; col < lc.column && i < raw.size(); ++col) {
        marker += raw[i] == '\t' ? '\t' : ' ';
        i += char_length(raw, i);
    }

    std::string out;
    out += pad + "--> " + number + ":" + number_text(lc.column) + "\n";
    out += pad + " |\n";
    out += number + " | " + shown + "\n";
    out += pad + " | " + marker + "^---\n";
    out += pad + " |\n";
    out += pad + " = " + message_of(grammar, failure);
    return out;
}

}  // namespace morvalden::peg
