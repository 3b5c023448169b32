#include "iges_reader/iges_value.h"

#include "iges_reader/iges_value_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/decimal_overflow.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::string_view kLargestCount = "18446744073709551615";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Bytes of the UTF-8 character whose lead byte is `lead` (valid text).
std::size_t char_length(unsigned char lead) noexcept
{
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The character at `at` and its length; ASCII without decoding.
std::pair<char32_t, std::size_t> char_at(std::string_view text, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    const Utf8Step step = next_utf8(text, at);
    return {step.code, step.length};
}

// The byte offset `count` characters after `at`, or the end of the text.
std::size_t skip_chars(std::string_view text, std::size_t at, std::uint64_t count) noexcept
{
    while (count > 0 && at < text.size()) {
        at += char_length(static_cast<unsigned char>(text[at]));
        --count;
    }
    return at < text.size() ? at : text.size();
}

std::string_view trim(std::string_view text) noexcept { return trim_iges_white_space(text); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept
{
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

struct NumberForm {
    bool valid = false;
    bool has_point_or_exponent = false;
};

// sign? (digits ('.' digits?)? | '.' digits) ([EeDd] sign? digits)?
NumberForm number_form(std::string_view t) noexcept
{
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t whole = 0, fraction = 0;
    bool point = false;
    while (i < n && is_digit(t[i])) ++i, ++whole;
    if (i < n && t[i] == '.') {
        point = true;
        ++i;
        while (i < n && is_digit(t[i])) ++i, ++fraction;
    }
    if (whole == 0 && fraction == 0) return {};
    bool exponent = false;
    if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        exponent = true;
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t digits = 0;
        while (i < n && is_digit(t[i])) ++i, ++digits;
        if (digits == 0) return {};
    }
    if (i != n) return {};
    return {true, point || exponent};
}

std::variant<IgesValue, std::string> raw_field_value(std::string_view field)
{
    const std::string_view t = trim(field);
    if (t.empty()) return IgesValue{IgesEmpty{}};
    if (equals_ignoring_ascii_case(t, "true")) return IgesValue{true};
    if (equals_ignoring_ascii_case(t, "false")) return IgesValue{false};
    const NumberForm form = number_form(t);
    if (!form.valid) return "cannot read `" + std::string(t) + "`";
    const std::string_view unsigned_text = t[0] == '+' ? t.substr(1) : t;
    if (!form.has_point_or_exponent) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), v);
        if (ec != std::errc() || end != unsigned_text.data() + unsigned_text.size())
            return "`" + std::string(t) + "` does not fit in an integer";
        return IgesValue{v};
    }
    char buffer[64];
    std::string long_buffer;
    char* first = buffer;
    if (unsigned_text.size() > sizeof buffer) {
        long_buffer.assign(unsigned_text);
        first = long_buffer.data();
    } else {
        unsigned_text.copy(buffer, unsigned_text.size());
    }
    char* last = first + unsigned_text.size();
    for (char* c = first; c != last; ++c) {
        if (*c == 'D' || *c == 'd') *c = 'E';
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
        const std::string_view number(first, unsigned_text.size());
        const bool negative = number.starts_with('-');
        return IgesValue{out_of_range_decimal(negative ? number.substr(1) : number, negative)};
    }
    if (ec != std::errc() || end != last) return "`" + std::string(t) + "` is not a number";
    return IgesValue{v};
}

// Where a Hollerith string starts when a digit run begins at `at`: the offset
// just past its H and its count; none when the run is not followed by H.
struct HollerithStart {
    std::size_t text_begin = 0;
    std::uint64_t count = 0;
};
std::optional<HollerithStart> hollerith_at(std::string_view text, std::size_t at) noexcept
{
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == at || end >= text.size() || (text[end] != 'H' && text[end] != 'h')) return std::nullopt;
    return HollerithStart{end + 1, hollerith_count(text.substr(at, end - at))};
}

// A field of the common shape: blanks, then a number or nothing, then blanks,
// then a delimiter. Its value is what raw_field_value gives for the text up to
// the delimiter, read in one pass without trimming, case tests or copies.
struct PlainField {
    std::size_t end = 0;  // the delimiter's offset
    std::optional<IgesValue> value;  // none: take raw_field_value of the field
};

// Delimiters that no field of the shape above can hold, nor a Hollerith count
// end with: printable ASCII, neither letter nor digit, nor sign, point or blank.
bool plain_delimiter(char32_t c) noexcept
{
    if (c <= 0x20 || c >= 0x7F) return false;
    if (c >= '0' && c <= '9') return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
    return c != '+' && c != '-' && c != '.';
}

// Digits of an integer that cannot overflow 64 bits when summed one by one.
constexpr std::size_t kSafeIntegerDigits = 18;

// Digits of an integer that a double holds exactly (below 2^53).
constexpr std::size_t kExactWholeDigits = 15;

// The field starting at `at` when it has that shape (its digit runs then end
// at a point, an exponent letter, a blank or the delimiter, so none of them is
// a Hollerith count); none otherwise. Delimiters pass plain_delimiter.
std::optional<PlainField> plain_field(std::string_view text, std::size_t at, char parameter, char record) noexcept
{
    const char* const base = text.data();
    const char* c = base + at;
    const char* const end = base + text.size();
    while (c != end && *c == ' ') ++c;
    const char* const first = c;
    bool negative = false;
    if (c != end && (*c == '+' || *c == '-')) {
        negative = *c == '-';
        ++c;
    }
    const char* const digits = c;
    std::uint64_t whole = 0;
    while (c != end && is_digit(*c)) whole = whole * 10 + static_cast<std::uint64_t>(*c++ - '0');
    const std::size_t whole_digits = static_cast<std::size_t>(c - digits);
    std::size_t fraction_digits = 0;
    bool point = false;
    bool whole_valued = true;  // no digit but 0 after the point
    if (c != end && *c == '.') {
        point = true;
        const char* const fraction = ++c;
        while (c != end && is_digit(*c)) {
            if (*c++ != '0') whole_valued = false;
        }
        fraction_digits = static_cast<std::size_t>(c - fraction);
    }
    bool d_exponent = false;
    bool exponent = false;
    bool zero_power = true;  // no exponent, or one of 0
    if (whole_digits + fraction_digits > 0 && c != end && (*c == 'E' || *c == 'e' || *c == 'D' || *c == 'd')) {
        exponent = true;
        d_exponent = *c == 'D' || *c == 'd';
        ++c;
        if (c != end && (*c == '+' || *c == '-')) ++c;
        const char* const power = c;
        while (c != end && is_digit(*c)) {
            if (*c++ != '0') zero_power = false;
        }
        if (c == power) return std::nullopt;
    }
    const char* const last = c;
    while (c != end && *c == ' ') ++c;
    if (c == end || (*c != parameter && *c != record)) return std::nullopt;
    PlainField out;
    out.end = static_cast<std::size_t>(c - base);
    if (last == first) {
        out.value = IgesValue{IgesEmpty{}};
        return out;
    }
    if (whole_digits + fraction_digits == 0) return std::nullopt;
    if (!point && !exponent) {
        if (whole_digits <= kSafeIntegerDigits) {
            const auto v = static_cast<std::int64_t>(whole);
            out.value = IgesValue{negative ? -v : v};
        }
        return out;
    }
    // A whole number of at most 15 digits (written with a point or a zero
    // exponent), or any zero, is the double of its integer exactly: what the
    // correctly rounded reading below gives, sign of zero included.
    if (whole_valued && whole_digits <= kExactWholeDigits && (zero_power || whole == 0)) {
        const double v = static_cast<double>(whole);
        out.value = IgesValue{negative ? -v : v};
        return out;
    }
    const char* number = *first == '+' ? first + 1 : first;
    const std::size_t length = static_cast<std::size_t>(last - number);
    char buffer[64];
    if (d_exponent) {
        if (length > sizeof buffer) return out;
        for (std::size_t i = 0; i < length; ++i) buffer[i] = number[i] == 'D' || number[i] == 'd' ? 'E' : number[i];
        number = buffer;
    }
    double v = 0.0;
    const auto [stop, ec] = std::from_chars(number, number + length, v);
    if (ec == std::errc() && stop == number + length) out.value = IgesValue{v};
    return out;
}

bool holds_h(std::string_view text) noexcept
{
    return std::memchr(text.data(), 'H', text.size()) != nullptr || std::memchr(text.data(), 'h', text.size()) != nullptr;
}

}  // namespace

std::string_view trim_iges_white_space(std::string_view text) noexcept
{
    // Blanks are by far the common case; other white space needs decoding.
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || (text[b] >= '\t' && text[b] <= '\r'))) ++b;
    while (e > b && (text[e - 1] == ' ' || (text[e - 1] >= '\t' && text[e - 1] <= '\r'))) --e;
    text = text.substr(b, e - b);
    if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
        return trim_unicode_white_space(text);
    return text;
}

std::uint64_t hollerith_count(std::string_view digits) noexcept
{
    // The longest tail whose significant digits fit: at most 20 of them, and
    // 20 only up to the largest 64-bit value.
    std::size_t first_significant = digits.find_first_not_of('0');
    if (first_significant == std::string_view::npos) return 0;
    std::string_view tail = digits.substr(first_significant);
    if (tail.size() > kLargestCount.size()) tail = tail.substr(tail.size() - kLargestCount.size());
    if (tail.size() == kLargestCount.size() && tail > kLargestCount) tail = tail.substr(1);
    std::uint64_t n = 0;
    std::from_chars(tail.data(), tail.data() + tail.size(), n);
    return n;
}

namespace {

// Parses into `values` (a vector or the file's store); the first `skip`
// values are read (and may fail) but not kept. Gives the first error.
template <class Values>
std::optional<std::string> parse_values(std::string_view text, IgesDelimiters delimiters, std::size_t skip,
                                        Values& values)
{
    std::size_t raw_begin = 0;  // the raw-text buffer is text[raw_begin, at)
    std::size_t at = 0;
    const auto keep = [&](IgesValue&& value) {
        if (skip > 0) {
            --skip;
        } else {
            values.push_back(std::move(value));
        }
    };
    const auto emit_raw = [&](std::size_t end) -> std::optional<std::string> {
        auto value = raw_field_value(text.substr(raw_begin, end - raw_begin));
        if (auto* error = std::get_if<std::string>(&value)) return std::move(*error);
        keep(std::move(std::get<IgesValue>(value)));
        return std::nullopt;
    };
    const bool plain = plain_delimiter(delimiters.parameter) && plain_delimiter(delimiters.record);
    const char parameter = plain ? static_cast<char>(delimiters.parameter) : '\0';
    const char record = plain ? static_cast<char>(delimiters.record) : '\0';
    while (at < text.size()) {
        if (plain && at == raw_begin) {
            if (std::optional<PlainField> field = plain_field(text, at, parameter, record)) {
                if (field->value) {
                    keep(std::move(*field->value));
                } else if (std::optional<std::string> error = emit_raw(field->end)) {
                    return error;
                }
                if (text[field->end] == record) return std::nullopt;
                at = field->end + 1;
                raw_begin = at;
                continue;
            }
        }
        if (is_digit(text[at])) {
            if (const std::optional<HollerithStart> h = hollerith_at(text, at)) {
                const std::size_t string_end = skip_chars(text, h->text_begin, h->count);
                keep(IgesValue(IgesText(std::string(text.substr(h->text_begin, string_end - h->text_begin)))));
                at = string_end;
                if (at >= text.size()) return std::nullopt;
                const auto [c, length] = char_at(text, at);
                if (c == delimiters.record) return std::nullopt;
                if (c == delimiters.parameter) at += length;
                raw_begin = at;
                continue;
            }
            // Every later digit of the run is followed by the same character,
            // so none of them starts a count either.
            while (at < text.size() && is_digit(text[at])) ++at;
            continue;
        }
        const auto [c, length] = char_at(text, at);
        if (c == delimiters.parameter || c == delimiters.record) {
            if (std::optional<std::string> error = emit_raw(at)) return error;
            if (c == delimiters.record) return std::nullopt;
            at += length;
            raw_begin = at;
            continue;
        }
        at += length;
    }
    if (!trim(text.substr(raw_begin)).empty()) return emit_raw(text.size());
    return std::nullopt;
}

// A field ends at each parameter delimiter: their count bounds the values,
// so the list grows once.
void reserve_fields(std::string_view text, IgesDelimiters delimiters, std::vector<IgesValue>& values)
{
    if (delimiters.parameter < 0x80) {
        values.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), static_cast<char>(delimiters.parameter))) + 1);
    }
}

}  // namespace

std::variant<std::vector<IgesValue>, std::string> parse_free_format_values(std::string_view text,
                                                                           IgesDelimiters delimiters)
{
    std::vector<IgesValue> values;
    reserve_fields(text, delimiters, values);
    if (std::optional<std::string> error = parse_values(text, delimiters, 0, values)) return std::move(*error);
    return values;
}

std::variant<std::vector<IgesValue>, std::string> parse_free_format_record(std::string_view text,
                                                                           IgesDelimiters delimiters)
{
    std::vector<IgesValue> values;
    reserve_fields(text, delimiters, values);
    if (std::optional<std::string> error = parse_values(text, delimiters, 1, values)) return std::move(*error);
    return values;
}

std::optional<std::string> parse_free_format_record_into(std::string_view text, IgesDelimiters delimiters,
                                                         IgesValueStore& values)
{
    return parse_values(text, delimiters, 1, values);
}

std::optional<std::size_t> IgesRecordScanner::feed(std::string_view piece)
{
    // Most pieces hold no H at all: with nothing carried over from the piece
    // before, no count can end in them, and the record ends at the first
    // delimiter byte (an ASCII byte never lies inside a longer character).
    if (string_left_ == 0 && !after_digits_ && delimiters_.record < 0x80 && !is_digit(static_cast<char>(delimiters_.record)) &&
        delimiters_.record != U'H' && delimiters_.record != U'h' &&
        !holds_h(piece)) {
        const std::size_t end = piece.find(static_cast<char>(delimiters_.record));
        if (end != std::string_view::npos) return end;
        std::size_t run = piece.size();
        while (run > 0 && is_digit(piece[run - 1])) --run;
        if (run < piece.size()) {
            digits_.assign(piece.substr(run));
            after_digits_ = true;
        }
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < piece.size()) {
        if (string_left_ > 0) {
            while (string_left_ > 0 && at < piece.size()) {
                at += char_length(static_cast<unsigned char>(piece[at]));
                --string_left_;
            }
            continue;
        }
        const char c = piece[at];
        if (is_digit(c)) {
            // A whole run at once: only one that reaches the end of the piece
            // (and may go on in the next) is kept for later.
            std::size_t end = at + 1;
            while (end < piece.size() && is_digit(piece[end])) ++end;
            const std::string_view run = piece.substr(at, end - at);
            if (end == piece.size()) {
                digits_.append(run);
                after_digits_ = true;
                at = end;
                continue;
            }
            const bool count = piece[end] == 'H' || piece[end] == 'h';
            if (count) {
                if (after_digits_) {
                    digits_.append(run);
                    string_left_ = hollerith_count(digits_);
                } else {
                    string_left_ = hollerith_count(run);
                }
                ++end;
            }
            digits_.clear();
            after_digits_ = false;
            at = end;
            continue;
        }
        if (after_digits_) {
            after_digits_ = false;
            const bool count = c == 'H' || c == 'h';
            if (count) {
                string_left_ = hollerith_count(digits_);
                ++at;
            }
            digits_.clear();
            if (count) continue;
        }
        const auto [code, length] = char_at(piece, at);
        if (code == delimiters_.record) {
            reset();
            return at;
        }
        at += length;
    }
    return std::nullopt;
}

void IgesRecordScanner::reset() noexcept
{
    string_left_ = 0;
    digits_.clear();
    after_digits_ = false;
}

std::optional<double> iges_number(const IgesValue& value) noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const auto* r = std::get_if<double>(&value)) return *r;
    return std::nullopt;
}

std::optional<std::int64_t> iges_integer(const IgesValue& value) noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* r = std::get_if<double>(&value)) {
        if (!std::isfinite(*r) || std::trunc(*r) != *r) return std::nullopt;
        return saturating_cast<std::int64_t>(*r);
    }
    return std::nullopt;
}

std::optional<double> iges_number_at(std::span<const IgesValue> values, std::uint64_t index) noexcept
{
    if (index >= values.size()) return std::nullopt;
    return iges_number(values[static_cast<std::size_t>(index)]);
}

std::optional<std::int64_t> iges_integer_at(std::span<const IgesValue> values, std::uint64_t index) noexcept
{
    if (index >= values.size()) return std::nullopt;
    return iges_integer(values[static_cast<std::size_t>(index)]);
}

}  // namespace morvalden
