/*
 * Writes JSON strings, floats and arrays by appending to a string, so that a writer can build a
 * document in one buffer. Strings are scanned once and copied in runs, broken only where a byte
 * needs an escape or a replacement. The list functions place commas between elements and give "[]"
 * for an empty span.
 */
#include "codec/json_text.h"

#include <cmath>

#include "codec/utf8_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

void append_control_escape(std::string& out, unsigned char c)
{
    constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t run = 0;  // start of the bytes that are copied unchanged
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const Utf8Step step = next_utf8(text, i);
            if (step.valid) {
                // A well-formed sequence stays part of the current run and is copied with it
                // later.
                i += step.length;
                continue;
            }
            // The run before the bad bytes must be written first to keep the order; the next run
            // starts just after them.
            out.append(text.substr(run, i - run));
            append_utf8(out, kReplacementCharacter);
            i += step.length;
            run = i;
            continue;
        }
        out.append(text.substr(run, i - run));
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            append_control_escape(out, c);
        }
        run = ++i;
    }
    out.append(text.substr(run));
    out += '"';
}

std::string json_string(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

void append_json_float(std::string& out, float value)
{
    // A non-finite value is swapped for zero before formatting, so its text never reaches the
    // output.
    append_shortest_decimal(out, std::isfinite(value) ? value : 0.0f);
}

std::string json_float_list(std::span<const float> values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_json_float(out, values[i]);
    }
    out += ']';
    return out;
}

std::string json_index_list(std::span<const std::size_t> values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_number(out, static_cast<std::uint64_t>(values[i]));
    }
    out += ']';
    return out;
}

}  // namespace morvalden
