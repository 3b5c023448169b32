/*
 * Shares out the 256 palette indices of a frame: background at 0, outline colour at 1, a shade
 * ramp per colour slot from 2 upwards, and line colours packed against the top. plan_palette
 * decides the split, build_palette turns that plan into colours, and line_colour_index finds a
 * line's entry. The last two must work from the same plan, because pixels hold indices derived
 * from it, not colours.
 */
#include "terminal/raster/palette_plan.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace morvalden::terminal {
namespace {

constexpr Rgb kLightLine{235, 235, 240};
// With all 16 in use, 254 - 16 = 238 indices are still left for shades.
constexpr std::size_t kMaxLineColours = 16;

std::vector<Rgb> collect_line_colours(const ViewerScene& scene, Rgb default_colour)
{
    std::vector<Rgb> colours;
    // The default goes in first, so the cap below can't drop it. The outline colour needs no entry
    // here, as index 1 already holds it.
    if (default_colour != kOutlineColour) colours.push_back(default_colour);
    for (const PolylineRecord& line : scene.polylines) {
        if (!line.has_colour || line.rgb == default_colour) continue;
        if (std::find(colours.begin(), colours.end(), line.rgb) != colours.end()) continue;
        // Colours past the cap are dropped without an error; line_colour_index later maps them to
        // the default.
        if (colours.size() < kMaxLineColours) colours.push_back(line.rgb);
    }
    return colours;
}

// Three levels per channel: 0..63 -> 0, 64..191 -> 1, 192..255 -> 2.
std::uint32_t level3(std::uint8_t c) noexcept { return (2u * c + 127u) / 255u; }

}  // namespace

Rgb default_line_colour(const ViewerScene& scene, Rgb background)
{
    const double luminance = 0.299 * background.r + 0.587 * background.g + 0.114 * background.b;
    return scene.triangles.empty() && luminance < 128.0 ? kLightLine : kOutlineColour;
}

PalettePlan plan_palette(const ViewerScene& scene, Rgb background)
{
    PalettePlan plan;
    plan.line_colours = collect_line_colours(scene, default_line_colour(scene, background));
    const std::uint64_t v = 254 - plan.line_colours.size();
    // At least 1, so an empty mesh palette doesn't divide by zero below.
    const std::uint64_t n = std::max<std::uint64_t>(scene.palette.size(), 1);
    // Without line colours, 42 mesh colours need 252 of 254 indices and keep their own slots; 43
    // would need 258 and are merged.
    if (v < 6 * n) {
        // Too many colours for six shades each: colours that fall on the same
        // point of a 3 x 3 x 3 grid share a slot.
        std::vector<std::uint32_t> slot_key;
        for (const Rgb& c : scene.palette) {
            const std::uint32_t key = level3(c.r) * 9 + level3(c.g) * 3 + level3(c.b);
            auto found = std::find(slot_key.begin(), slot_key.end(), key);
            if (found == slot_key.end()) {
                slot_key.push_back(key);
                // Levels 0, 1 and 2 become 0, 127 and 255, so a shared slot's colour doesn't
                // depend on which mesh colour came first.
                plan.slot_colours.push_back({static_cast<std::uint8_t>(level3(c.r) * 255 / 2),
                                             static_cast<std::uint8_t>(level3(c.g) * 255 / 2),
                                             static_cast<std::uint8_t>(level3(c.b) * 255 / 2)});
                found = slot_key.end() - 1;
            }
            plan.colour_slots.push_back(static_cast<std::uint64_t>(found - slot_key.begin()));
        }
        // Divides by the 27 possible grid points, not the slots in use: 254 / 27 gives 9 shades,
        // at most 243 entries.
        plan.shade_levels = v / 27;
    } else {
        for (std::size_t i = 0; i < scene.palette.size(); ++i) {
            plan.colour_slots.push_back(i);
            plan.slot_colours.push_back(scene.palette[i]);
        }
        plan.shade_levels = std::min<std::uint64_t>(v / n, 24);
    }
    return plan;
}

std::vector<Rgb> build_palette(const PalettePlan& plan, Rgb background)
{
    std::vector<Rgb> palette{background, kOutlineColour};
    const std::uint64_t levels = plan.shade_levels;
    // Treating fewer than two levels as two keeps the divisor at 1 or more; a single level then
    // gets the 22 % shade.
    const float steps = static_cast<float>(std::max<std::uint64_t>(levels, 2) - 1);
    for (const Rgb& slot : plan.slot_colours) {
        for (std::uint64_t j = 0; j < levels; ++j) {
            const float g = static_cast<float>(j) / steps * 0.78f + 0.22f;
            auto shade = [g](std::uint8_t c) {
                return saturating_round<std::uint8_t>(static_cast<double>(static_cast<float>(c) * g));
            };
            palette.push_back({shade(slot.r), shade(slot.g), shade(slot.b)});
        }
    }
    if (!plan.line_colours.empty()) {
        // The ramps never pass 256 - k entries under plan_palette's split, so this only pads, and
        // the last line colour lands on 255.
        palette.resize(256 - plan.line_colours.size(), Rgb{0, 0, 0});
        palette.insert(palette.end(), plan.line_colours.begin(), plan.line_colours.end());
    }
    return palette;
}

std::uint8_t line_colour_index(const PalettePlan& plan, Rgb colour, Rgb default_colour)
{
    if (colour == kOutlineColour) return 1;
    const std::size_t k = plan.line_colours.size();
    for (std::size_t i = 0; i < k; ++i) {
        if (plan.line_colours[i] == colour) return static_cast<std::uint8_t>(256 - k + i);
    }
    // Recurses at most once, since the second call has colour equal to default_colour.
    if (colour != default_colour) return line_colour_index(plan, default_colour, default_colour);
    return 1;
}

}  // namespace morvalden::terminal
