#pragma once
// The interactive orbit, pan and zoom view: takes over the alternate screen,
// redraws when the camera changes (draft frames while the user drags, a full
// frame 150 ms after the last input), and returns the final camera. The
// screen modes and raw mode are left on every way out: quit, error, signal or
// an internal failure unwinding through the loop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "terminal/scene/viewer_scene.h"
#include "terminal/term/terminal_backend.h"
#include "terminal/view/view_settings.h"

namespace morvalden::terminal {

struct FinalCamera {
    double azimuth = 0.0;
    double elevation = 0.0;
    double zoom = 1.0;  // relative to the fitted view
    friend bool operator==(const FinalCamera&, const FinalCamera&) = default;
};

struct ViewOutcome {
    std::optional<std::string> error;  // set when the view failed
    FinalCamera camera;
};

// The loop's clock; tests drive it from a scripted terminal.
using LoopClock = std::function<std::chrono::steady_clock::time_point()>;

// `workers` 0 lets the rasteriser ask the platform; a null clock is the
// steady clock.
ViewOutcome interactive_loop(const ViewerScene& scene, const ViewSettings& settings, TerminalBackend& backend,
                             unsigned workers = 0, LoopClock clock = nullptr);

}  // namespace morvalden::terminal
