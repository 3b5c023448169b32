/*
 * Turns the host's options record into ViewSettings and later carries the final camera back. The
 * size in the record's first four bytes bounds each copy, so a record shorter than 56 bytes is
 * handled field by field. options_intake builds a full record, read_view_options normalises it
 * into settings, and write_back_options starts again from that same intake with the camera
 * replaced.
 */
#include "terminal/abi/view_options.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>


namespace morvalden::terminal {
namespace {

// Fields are copied by raw byte offset, so a layout change must fail to compile here rather than
// misread a host's record. The pointer at 48 follows four bytes of padding after flags (40 + 4 =
// 44).
static_assert(sizeof(MorvaldenViewOptions) == kOptionsSize);
static_assert(offsetof(MorvaldenViewOptions, up_axis) == 4);
static_assert(offsetof(MorvaldenViewOptions, azimuth) == 8);
static_assert(offsetof(MorvaldenViewOptions, elevation) == 16);
static_assert(offsetof(MorvaldenViewOptions, zoom) == 24);
static_assert(offsetof(MorvaldenViewOptions, width) == 32);
static_assert(offsetof(MorvaldenViewOptions, height) == 36);
static_assert(offsetof(MorvaldenViewOptions, flags) == 40);
static_assert(offsetof(MorvaldenViewOptions, graphics) == 48);

struct Field {
    std::size_t offset;
    std::size_t size;
};

// Every field after `size`, in record order.
constexpr Field kFields[] = {
    {offsetof(MorvaldenViewOptions, up_axis), sizeof(std::int32_t)},
    {offsetof(MorvaldenViewOptions, azimuth), sizeof(double)},
    {offsetof(MorvaldenViewOptions, elevation), sizeof(double)},
    {offsetof(MorvaldenViewOptions, zoom), sizeof(double)},
    {offsetof(MorvaldenViewOptions, width), sizeof(std::uint32_t)},
    {offsetof(MorvaldenViewOptions, height), sizeof(std::uint32_t)},
    {offsetof(MorvaldenViewOptions, flags), sizeof(std::uint32_t)},
    {offsetof(MorvaldenViewOptions, graphics), sizeof(const char*)},
};

// Copies the fields that lie wholly within the first `covered` bytes.
void copy_covered_fields(void* to, const void* from, std::size_t covered)
{
    // Offsets ascend, so the first field that does not fit ends the loop: with covered = 36, width
    // (32 + 4) is copied and height (36 + 4 = 40) is not.
    for (const Field& field : kFields) {
        if (field.offset + field.size > covered) break;
        std::memcpy(static_cast<char*>(to) + field.offset, static_cast<const char*>(from) + field.offset, field.size);
    }
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

std::optional<std::uint32_t> size_override(std::uint32_t v)
{
    // Zero means no override; larger values are capped, so 10000 becomes 8192.
    if (v == 0) return std::nullopt;
    return std::min<std::uint32_t>(v, 8192);
}

}  // namespace

MorvaldenViewOptions options_intake(const MorvaldenViewOptions* options)
{
    MorvaldenViewOptions record{};
    record.size = kOptionsSize;
    // NaN marks a camera value as not given, because 0 is a valid angle. finite() later turns it
    // into nullopt, and zoom falls back to 1.0.
    record.azimuth = std::numeric_limits<double>::quiet_NaN();
    record.elevation = std::numeric_limits<double>::quiet_NaN();
    record.zoom = std::numeric_limits<double>::quiet_NaN();
    if (options != nullptr) {
        std::uint32_t size = 0;
        // Only the four size bytes are read before the size is known, so a non-null record must
        // have at least those readable.
        std::memcpy(&size, options, sizeof size);
        copy_covered_fields(&record, options, std::min(size, kOptionsSize));
    }
    return record;
}

ViewSettings read_view_options(const MorvaldenViewOptions& record)
{
    ViewSettings settings;
    settings.azimuth = finite(record.azimuth);
    settings.elevation = finite(record.elevation);
    // NaN fails the comparison, so NaN, zero, negative and infinite zooms all become 1.0.
    settings.zoom = record.zoom > 0.0 && std::isfinite(record.zoom) ? record.zoom : 1.0;
    settings.width = size_override(record.width);
    settings.height = size_override(record.height);
    settings.y_up = record.up_axis == 1;
    settings.edges = (record.flags & MORVALDEN_VIEW_NO_EDGES) == 0;
    settings.mode = record.graphics == nullptr ? GraphicsMode::automatic : parse_graphics_mode(record.graphics);
    return settings;
}

void write_back_options(MorvaldenViewOptions* out, const MorvaldenViewOptions& intake, const FinalCamera& camera)
{
    if (out == nullptr) return;
    std::uint32_t size = 0;
    std::memcpy(&size, out, sizeof size);
    if (size < 4) return;
    // Starting from the intake means the host also gets back the normalised non-camera fields.
    MorvaldenViewOptions result = intake;
    result.azimuth = camera.azimuth;
    result.elevation = camera.elevation;
    result.zoom = camera.zoom;
    const std::uint32_t covered = std::min(size, kOptionsSize);
    copy_covered_fields(out, &result, covered);
    // The size is not in kFields, so it is stored separately. An incoming 64 becomes 56; 20 stays
    // 20, although only up_axis and azimuth were written.
    std::memcpy(out, &covered, sizeof covered);
}

}  // namespace morvalden::terminal
