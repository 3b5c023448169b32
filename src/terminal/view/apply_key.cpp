/*
 * Turns one input event into a change of ViewState and a KeyAction that tells the caller what is
 * left to do. A drag counts only after a press, which stores the starting cell; each drag then
 * moves that cell on, so an event adds just its own step. Fitting, saving and drawing are not done
 * here but requested through the returned action.
 */
#include "terminal/view/apply_key.h"

#include <cmath>

#include "core/numeric.h"

namespace morvalden::terminal {
namespace {

double clamp_elevation(double e) { return clamp_value(e, -90.0, 90.0); }

// Angle changes in this code go through here, so both ranges hold afterwards: 15 up from an
// elevation of 80 stops at 90.
void turn(ViewState& state, double azimuth, double elevation)
{
    state.azimuth = wrap_azimuth(azimuth);
    state.elevation = clamp_elevation(elevation);
}

KeyAction apply_drag(ViewState& state, const InputEvent& event, const DragContext& c)
{
    if (!state.dragging) return KeyAction::nothing;
    // Cell positions are unsigned, so they become doubles first; a drag to the left would
    // otherwise wrap to a huge number.
    const double dx = static_cast<double>(event.code) - static_cast<double>(state.last_x);
    const double dy = static_cast<double>(event.y) - static_cast<double>(state.last_y);
    state.last_x = event.code;
    state.last_y = event.y;
    if ((event.modifiers & kModifierShift) != 0 || event.button == 1 || event.button == 2) {
        // Cells become pixels, then a share of the smaller picture side at the current zoom: 16
        // cells of 10 pixels with picture_min 800 and zoom 2 give 160 / 1600 = 0.1.
        state.pan_x += dx * c.cell_width / (c.picture_min * state.zoom);
        state.pan_y -= dy * c.cell_height / (c.picture_min * state.zoom);
        return KeyAction::redraw;
    }
    // A drag across the whole window turns the model by 270 degrees across and
    // 180 degrees up and down.
    turn(state, state.azimuth - 270.0 * dx / c.columns, state.elevation + 180.0 * dy / c.rows);
    return KeyAction::redraw;
}

KeyAction apply_key_press(ViewState& state, std::uint32_t key)
{
    switch (key) {
    case 'q':
    case 3:
    case kKeyEscape: return KeyAction::quit;
    case '+':
    case '=': state.zoom *= 1.25; return KeyAction::redraw;
    case '-': state.zoom /= 1.25; return KeyAction::redraw;
    case 'h':
    case kKeyLeft: turn(state, state.azimuth - 15.0, state.elevation); return KeyAction::redraw;
    case 'l':
    case kKeyRight: turn(state, state.azimuth + 15.0, state.elevation); return KeyAction::redraw;
    case 'k':
    case kKeyUp: turn(state, state.azimuth, state.elevation + 15.0); return KeyAction::redraw;
    case 'j':
    case kKeyDown: turn(state, state.azimuth, state.elevation - 15.0); return KeyAction::redraw;
    case 'e': state.edges = !state.edges; return KeyAction::redraw;
    case 's': return KeyAction::save;
    case '0':
    case 'f': return KeyAction::refit;
    default: break;
    }
    if (key >= '1' && key <= '7') {
        const ViewPreset& preset = kViewPresets[key - '1'];
        turn(state, preset.azimuth, preset.elevation);
        return KeyAction::refit;
    }
    return KeyAction::nothing;
}

}  // namespace

const ViewPreset kViewPresets[7] = {
    {"front", -90.0, 0.0}, {"back", 90.0, 0.0},  {"left", 180.0, 0.0}, {"right", 0.0, 0.0},
    {"top", -90.0, 90.0},  {"bottom", -90.0, -90.0}, {"iso", -50.0, 28.0},
};

// fmod keeps the sign of its first operand, hence the added 360: -190 gives -10, then 350, then
// 170. An input of 180 returns -180.
double wrap_azimuth(double degrees)
{
    double r = std::fmod(degrees + 180.0, 360.0);
    if (r < 0.0) r += 360.0;
    return r - 180.0;
}

KeyAction apply_key(ViewState& state, const InputEvent& event, const DragContext& context)
{
    switch (event.kind) {
    case InputKind::press:
        state.dragging = true;
        state.last_x = event.code;
        state.last_y = event.y;
        return KeyAction::nothing;
    case InputKind::release: state.dragging = false; return KeyAction::nothing;
    case InputKind::drag: return apply_drag(state, event, context);
    case InputKind::wheel:
        // The second factor is 1 / 1.15, so a step each way cancels out up to rounding.
        state.zoom *= event.button == 1 ? 1.15 : 0.8695652173913044;
        return KeyAction::redraw;
    case InputKind::key: return apply_key_press(state, event.code);
    }
    return KeyAction::nothing;
}

}  // namespace morvalden::terminal
