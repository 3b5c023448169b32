/*
 * Decodes the joined Global text into an IgesGlobal and converts its unit to metres.
 * decode_iges_global reads the two delimiters by hand, since the free-format parser cannot split
 * the other fields without them, and then picks values out of the parsed list by field number. A
 * missing field or one of the wrong kind takes its default without a message. Only a unit name
 * that the table does not hold leaves a diagnostic.
 */
#include "iges_reader/iges_global.h"

#include <array>
#include <tuple>
#include <utility>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

struct UnitRow {
    std::string_view name;
    double metres;
};

// Names stand in upper case because the look-up folds only the name it is given. The empty name
// counts as metres, which is what a flag that names no unit comes to.
constexpr std::array<UnitRow, 17> kUnits{{
    {"IN", 0.0254},     {"INCH", 0.0254},  {"INCHES", 0.0254}, {"MM", 0.001},     {"CM", 0.01},
    {"FT", 0.3048},     {"FEET", 0.3048},  {"MI", 1609.344},   {"MILES", 1609.344}, {"KM", 1000.0},
    {"UM", 1e-6},       {"MICRONS", 1e-6}, {"MIL", 2.54e-5},   {"MILS", 2.54e-5}, {"UIN", 2.54e-8},
    {"M", 1.0},         {"", 1.0},
}};

// The unit flag's name: 1 INCH, 2 MM, 4 FT, ... 11 UIN; 3 and the rest none.
std::string_view unit_flag_name(std::int64_t flag) noexcept
{
    // Each name here also has a row in kUnits, so a name taken from the flag can be converted to
    // metres.
    static constexpr std::array<std::string_view, 12> kNames{"", "INCH", "MM", "", "FT", "MI", "M", "KM", "MIL", "UM", "CM", "UIN"};
    return flag >= 0 && flag < static_cast<std::int64_t>(kNames.size()) ? kNames[static_cast<std::size_t>(flag)] : "";
}

// Fields 1 and 2 are consumed before parsing, so field 3 is values[0] and field 15 is values[12].
// Null when the list ends before the field.
const IgesValue* value_of_field(const std::vector<IgesValue>& values, std::size_t field) noexcept
{
    const std::size_t k = field - 3;
    return k < values.size() ? &values[k] : nullptr;
}

// A number standing where text is expected gives the empty string, the same as a missing field.
std::string text_field(const std::vector<IgesValue>& values, std::size_t field)
{
    const IgesValue* v = value_of_field(values, field);
    const auto* s = v ? std::get_if<IgesText>(v) : nullptr;
    return s ? s->str() : std::string();
}

double number_field(const std::vector<IgesValue>& values, std::size_t field, double fallback) noexcept
{
    const IgesValue* v = value_of_field(values, field);
    return v ? iges_number(*v).value_or(fallback) : fallback;
}

std::optional<std::int64_t> integer_field(const std::vector<IgesValue>& values, std::size_t field) noexcept
{
    const IgesValue* v = value_of_field(values, field);
    return v ? iges_integer(*v) : std::nullopt;
}

// Drops white space in front of a field, the delimiters themselves excepted
// (a delimiter may be a blank).
std::string_view skip_blanks(std::string_view rest, const IgesDelimiters& known) noexcept
{
    std::size_t at = 0;
    while (at < rest.size()) {
        const Utf8Step step = next_utf8(rest, at);
        if (!is_unicode_white_space(step.code) || step.code == known.parameter || step.code == known.record) break;
        at += step.length;
    }
    return rest.substr(at);
}

// "1H" and the character behind it: that character, the rest after it.
std::optional<std::pair<char32_t, std::string_view>> one_character_string(std::string_view rest) noexcept
{
    // Nothing is consumed unless the whole form is there, so an omitted delimiter leaves its
    // default in force. The character may take several bytes, hence the step length.
    if (rest.size() <= 2 || rest[0] != '1' || rest[1] != 'H') return std::nullopt;
    const Utf8Step step = next_utf8(rest, 2);
    return std::pair{step.code, rest.substr(2 + step.length)};
}

// Removes one delimiter at most: a second one behind it marks an empty field and has to stay.
std::string_view skip_delimiter(std::string_view rest, char32_t delimiter) noexcept
{
    if (rest.empty()) return rest;
    const Utf8Step step = next_utf8(rest, 0);
    return step.code == delimiter ? rest.substr(step.length) : rest;
}

// The name of fields 14 and 15. A name the unit table does not hold loses to
// the unit flag: senders write names such as MILLIMETER beside a correct flag.
std::string unit_name_of(const std::vector<IgesValue>& values, std::vector<std::string>& diagnostics)
{
    const IgesValue* flag_value = value_of_field(values, 14);
    const std::optional<std::int64_t> read_flag = flag_value ? iges_integer(*flag_value) : std::nullopt;
    const bool has_flag = read_flag.has_value();
    const std::int64_t flag = read_flag.value_or(0);
    // A missing or non-integer flag means INCH, while a flag that is present but names no unit,
    // such as 3, gives the empty name.
    const std::string flag_name(has_flag ? unit_flag_name(flag) : std::string_view("INCH"));
    const std::string named = text_field(values, 15);
    if (named.empty()) return flag_name;
    // A known name wins even over a flag that disagrees, and is returned as written, so "mm" stays
    // in lower case.
    if (iges_unit_name_metres(named)) return named;

    std::string message = "the Global section's unit name `" + named + "` is not known; ";
    if (!has_flag) {
        message += "without a unit flag, INCH was assumed";
    } else if (flag_name.empty()) {
        message += "the unit flag ";
        append_number(message, flag);
        message += " names no unit, so metres were assumed";
    } else {
        message += "the unit flag ";
        append_number(message, flag);
        message += " gives " + flag_name + ", which was used instead";
    }
    diagnostics.push_back(std::move(message));
    return flag_name;
}

}  // namespace

IgesGlobal default_iges_global()
{
    IgesGlobal g;
    g.unit_name = "INCH";
    return g;
}

// For "1H,,1H;,4HPART" the first string sets ',' and leaves ",1H;,4HPART"; after one delimiter is
// skipped the second string sets ';', and after another the parser receives "4HPART" as field 3.
// With both omitted, ",,4HPART" arrives at the same place with the defaults.
std::variant<DecodedIgesGlobal, std::string> decode_iges_global(std::string_view text)
{
    DecodedIgesGlobal out{default_iges_global(), {}};
    if (trim_unicode_white_space(text).empty()) return out;

    IgesDelimiters& delimiters = out.global.delimiters;
    std::string_view rest = skip_blanks(text, {});
    if (const auto found = one_character_string(rest)) std::tie(delimiters.parameter, rest) = *found;
    // The record delimiter has not been read yet, so the parameter delimiter fills both places and
    // is the only character kept from being skipped as a blank.
    rest = skip_delimiter(skip_blanks(rest, {delimiters.parameter, delimiters.parameter}), delimiters.parameter);
    rest = skip_blanks(rest, {delimiters.parameter, delimiters.parameter});
    if (const auto found = one_character_string(rest)) std::tie(delimiters.record, rest) = *found;
    rest = skip_delimiter(skip_blanks(rest, delimiters), delimiters.parameter);

    auto parsed = parse_free_format_values(rest, delimiters);
    if (auto* error = std::get_if<std::string>(&parsed)) return std::move(*error);
    const std::vector<IgesValue>& values = std::get<std::vector<IgesValue>>(parsed);

    // Fields not asked for below, such as 7 to 12, are parsed but dropped.
    IgesGlobal& g = out.global;
    g.product_id = text_field(values, 3);
    g.file_name = text_field(values, 4);
    g.native_system_id = text_field(values, 5);
    g.preprocessor_version = text_field(values, 6);
    g.model_space_scale = number_field(values, 13, 1.0);
    g.unit_name = unit_name_of(values, out.diagnostics);
    g.minimum_resolution = number_field(values, 19, 0.0);
    g.maximum_coordinate = number_field(values, 20, 0.0);
    g.author = text_field(values, 21);
    g.organisation = text_field(values, 22);
    g.version_flag = integer_field(values, 23).value_or(0);
    return out;
}

std::optional<double> iges_unit_name_metres(std::string_view name)
{
    std::string key(trim_unicode_white_space(name));
    for (char& c : key) {
        // Only ASCII letters are folded, whatever the locale; other bytes must match the table as
        // they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const UnitRow& row : kUnits) {
        if (row.name == key) return row.metres;
    }
    return std::nullopt;
}

// Names set by decode_iges_global have a row in the table, so the fallback matters only for a
// unit_name set elsewhere.
double iges_unit_metres(const IgesGlobal& global) { return iges_unit_name_metres(global.unit_name).value_or(1.0); }

}  // namespace morvalden
