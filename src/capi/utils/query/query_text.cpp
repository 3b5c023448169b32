/*
 * Text helpers for queries: lower-casing and comparison that ignore letter case, and strict
 * reading of a float from a text. Pure ASCII input is handled byte by byte and ICU is called only
 * when a byte above 0x7F occurs.
 */
#include "capi/utils/query/query_text.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <new>

#include "capi/utils/path_text.h"
#include "core/error.h"

namespace morvalden {
namespace {

bool is_ascii(std::string_view text) noexcept
{
    // The cast matters where char is signed: such bytes would be negative there and never reach
    // 0x80.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct CaseMapDeleter {
    void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// One root-locale case map for the process; ICU's UTF-8 lowering only reads it.
const UCaseMap& root_case_map()
{
    static const std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapDeleter> made(ucasemap_open("", 0, &status));
        if (U_FAILURE(status) || !made) fail("ICU could not open the root case map");
        return made;
    }();
    return *map;
}

}  // namespace

std::string unicode_lowercase(std::string_view text)
{
    if (is_ascii(text)) return ascii_lowercase(text);
    std::string out(text);
    // ICU takes lengths as int32_t, so the longest possible result, three times the input, has to
    // fit in one.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::bad_alloc();
    // Lower case takes at most three bytes per input byte in UTF-8; try the
    // input's own length first.
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucasemap_utf8ToLower(&root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                                    text.data(), static_cast<int32_t>(text.size()), &status);
        // On overflow ICU reports the length it needs, so the second pass fits. `İ` takes 2 bytes
        // and its lower case 3: the first pass asks for 3, the next one fills them. A shorter
        // result is trimmed by the resize at the end.
        if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(length) > out.size()) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) fail("ICU could not lower-case a text");
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool text_eq_ignore_case(std::string_view a, std::string_view b)
{
    // Lengths can be compared up front only for ASCII. The Kelvin sign takes 3 bytes but lowers to
    // a plain `k`, so other texts are lowered first.
    if (is_ascii(a) && is_ascii(b)) return ascii_equal_ignoring_case(a, b);
    return unicode_lowercase(a) == unicode_lowercase(b);
}

std::optional<double> read_float_text(std::string_view text)
{
    std::string_view body = text;
    // from_chars accepts no leading plus, so one is removed here; a second sign, as in `+-1` or
    // `--1`, is refused.
    const bool plus = !body.empty() && body.front() == '+';
    if (plus) body.remove_prefix(1);
    if (body.empty() || body.front() == '+' || (plus && body.front() == '-')) return std::nullopt;
    const bool negative = body.front() == '-';
    const std::string_view unsigned_body = negative ? body.substr(1) : body;
    if (unsigned_body.empty() || unsigned_body.front() == '-' || unsigned_body.front() == '+') return std::nullopt;
    // from_chars would also take "nan(chars)", which no float parser of file texts writes.
    if (unsigned_body.find('(') != std::string_view::npos) return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // The whole text has to be the number: `1.5 m` and a text with a leading blank both give
    // nullopt.
    if (end != body.data() + body.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Either the exponent is far negative or the magnitude far above the range.
        const std::size_t e = unsigned_body.find_first_of("eE");
        bool tiny;
        // With an exponent its sign decides: `1e-400` becomes 0 and `-1e400` minus infinity.
        // Without one, a whole part of zeros only means the value was too small.
        if (e != std::string_view::npos) {
            tiny = e + 1 < unsigned_body.size() && unsigned_body[e + 1] == '-';
        } else {
            const std::string_view whole = unsigned_body.substr(0, unsigned_body.find('.'));
            tiny = whole.find_first_not_of('0') == std::string_view::npos;
        }
        value = tiny ? 0.0 : INFINITY;
        return negative ? -value : value;
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace morvalden
