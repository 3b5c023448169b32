/*
 * Describes a target's axes by small codes into a table of six signed unit vectors, and turns such
 * a description and a unit length into a scaled 4x4 matrix. Presets supply ready descriptions,
 * while validation reports the first problem as text, or nothing when the description is usable.
 * Building the matrix checks only the range of the codes, so orthogonality and scale have to be
 * validated beforehand.
 */
#include "document/converted/convention.h"

#include <cmath>
#include <string_view>

#include "core/error.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// A code plus 3 is the opposite axis, and kAxisNames must keep the same order. The zeros of the
// negative axes are negative too, which shows in the messages as -0.0.
constexpr Vec3 kAxes[kAxisCodeCount] = {
    {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0, -0.0, -0.0}, {-0.0, -1.0, -0.0}, {-0.0, -0.0, -1.0},
};
constexpr std::string_view kAxisNames[kAxisCodeCount] = {"X", "Y", "Z", "NegX", "NegY", "NegZ"};

// The shortest decimal with ".0" after an integral value: 1.0, -0.0, 0.5.
void append_with_fraction(std::string& out, double value)
{
    // The search starts at the new number, as the text before it may already hold a dot, as
    // "convention.x" does.
    const std::size_t start = out.size();
    append_shortest_decimal(out, value);
    if (std::isfinite(value) && out.find('.', start) == std::string::npos) out += ".0";
}

void append_vec3(std::string& out, Vec3 v)
{
    out += "Vec3 { x: ";
    append_with_fraction(out, v.x);
    out += ", y: ";
    append_with_fraction(out, v.y);
    out += ", z: ";
    append_with_fraction(out, v.z);
    out += " }";
}

// Indexes the tables unchecked, so the code must already be known to be below kAxisCodeCount.
void append_axis(std::string& out, char field, std::uint8_t code)
{
    out += "convention.";
    out += field;
    out += " (";
    out += kAxisNames[code];
    out += " -> ";
    append_vec3(out, kAxes[code]);
    out += ')';
}

}  // namespace

Vec3 axis_direction(std::uint8_t code)
{
    check_index(code, kAxisCodeCount, "axis code");
    return kAxes[code];
}

std::optional<Convention> preset_convention(std::uint32_t preset, bool file_units)
{
    // Preset 0 keeps file units whatever the caller asks. The last flag is true just where the
    // axes are mirrored: in preset 1, X cross NegY gives NegZ while the third axis is Z.
    switch (preset) {
    case 0: return Convention{1.0, 0, 1, 2, true, false};
    case 1: return Convention{100.0, 0, 4, 2, file_units, true};
    case 2: return Convention{1.0, 0, 2, 1, file_units, true};
    case 3: return Convention{1.0, 0, 5, 1, file_units, false};
    case 4: return Convention{1.0, 0, 1, 2, file_units, false};
    default: return std::nullopt;
    }
}

std::optional<std::string> validate_convention(const Convention& c)
{
    const char fields[3] = {'x', 'y', 'z'};
    const std::uint8_t codes[3] = {c.x, c.y, c.z};
    for (int i = 0; i < 3; ++i) {
        // Range comes first because the pair test below reads kAxes directly.
        if (codes[i] < kAxisCodeCount) continue;
        std::string message = "convention.";
        message += fields[i];
        message += " is ";
        append_number(message, static_cast<unsigned>(codes[i]));
        message += ", which names no axis; expected 0-5 (X, Y, Z, NegX, NegY, NegZ)";
        return message;
    }
    static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : kPairs) {
        const int a = pair[0];
        const int b = pair[1];
        const double d = dot(kAxes[codes[a]], kAxes[codes[b]]);
        // The dot of two table axes is 0, 1 or -1, so this catches both a repeated axis and an
        // opposite pair, such as codes 0 and 3 with -1.
        if (!(std::fabs(d) > 1e-9)) continue;
        std::string message;
        append_axis(message, fields[a], codes[a]);
        message += " and ";
        append_axis(message, fields[b], codes[b]);
        message += " are not orthogonal (dot = ";
        append_shortest_decimal(message, d);
        message += ')';
        return message;
    }
    // With file units the scale is fixed at 1, so units_per_metre goes unused and even a zero
    // passes.
    if (c.file_units) return std::nullopt;
    if (c.units_per_metre > 0.0 && std::isfinite(c.units_per_metre)) return std::nullopt;
    std::string message = "convention.units_per_metre is ";
    append_shortest_decimal(message, c.units_per_metre);
    message +=
        ", which is not a positive finite number;                  this convention converts into the target's "
        "units and cannot use it";
    return message;
}

double convention_scale(const Convention& c, double metres_per_unit) noexcept
{
    // For example, 0.01 metres per unit into 100 units per metre gives a scale of 1.
    return c.file_units ? 1.0 : metres_per_unit * c.units_per_metre;
}

std::array<double, 16> convention_matrix(const Convention& c, double metres_per_unit)
{
    const double s = convention_scale(c, metres_per_unit);
    const Vec3 x = axis_direction(c.x) * s;
    const Vec3 y = axis_direction(c.y) * s;
    const Vec3 z = axis_direction(c.z) * s;
    // Each group of four is the image of one source axis, and the last group holds no translation.
    // Preset 1 at scale 1 sends y to (0, -1, 0).
    return {x.x, x.y, x.z, 0.0, y.x, y.y, y.z, 0.0, z.x, z.y, z.z, 0.0, 0.0, 0.0, 0.0, 1.0};
}

}  // namespace morvalden
