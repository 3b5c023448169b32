/*
 * Keeps one camera state and cycles through checking the window size, drawing if needed, waiting
 * for input and passing each event to apply_key. Frames come in two kinds, a quick draft while
 * input is recent and a full one once it settles, and the read timeout wakes the loop to swap one
 * for the other. The zoom held in the state is absolute; fit_zoom_ ties it to the fitted view on
 * entry and on return. If the backend is no terminal, a single frame is drawn instead.
 */
#include "terminal/view/interactive_loop.h"

#include <chrono>
#include <cmath>

#include "core/number_text.h"
#include "terminal/encode/png_encoder.h"
#include "terminal/raster/render_scene.h"
#include "terminal/term/terminal_probe.h"
#include "terminal/view/apply_key.h"
#include "terminal/view/draw_frame.h"
#include "terminal/view/picture_save.h"
#include "terminal/view/picture_size.h"
#include "terminal/view/status_text.h"

namespace morvalden::terminal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_view_literals;

// Switches to the alternate screen, hides the cursor, clears, then turns on mouse reports for
// buttons and drags (1002) in the SGR format (1006).
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?1002h\x1b[?1006h"sv;
constexpr auto kSettleTime = std::chrono::milliseconds(150);

// Leaves the screen modes and raw mode unless the view ended through the
// normal quit, which leaves them itself before its closing frame. Also runs
// when an internal failure unwinds through the loop.
class ScreenGuard {
public:
    explicit ScreenGuard(TerminalBackend& backend) : backend_(backend) {}
    ~ScreenGuard()
    {
        if (armed_) leave_view_screen(backend_);
    }
    ScreenGuard(const ScreenGuard&) = delete;
    ScreenGuard& operator=(const ScreenGuard&) = delete;
    // Disarms first, so the destructor does not restore the screen a second time after the closing
    // frame.
    void leave()
    {
        armed_ = false;
        leave_view_screen(backend_);
    }

private:
    TerminalBackend& backend_;
    bool armed_ = true;
};

bool size_changed(const TerminalSize& a, const TerminalSize& b)
{
    // Pixel sizes are compared only when the terminal reports them, so stale or default values
    // cannot cause a redraw.
    if (a.columns != b.columns || a.rows != b.rows || a.has_pixels != b.has_pixels) return true;
    return a.has_pixels && (a.pixel_width != b.pixel_width || a.pixel_height != b.pixel_height);
}

class ViewLoop {
public:
    ViewLoop(const ViewerScene& scene, const ViewSettings& settings, TerminalBackend& backend, unsigned workers,
             LoopClock clock)
        : scene_(scene), settings_(settings), backend_(backend), workers_(workers), clock_(std::move(clock))
    {
        if (!clock_) clock_ = [] { return Clock::now(); };
    }

    ViewOutcome run();

private:
    RenderView render_view(bool draft) const;
    PictureSize picture() const { return interactive_picture_size(size_, probe_); }
    DragContext drag_context() const;
    void refit();
    TerminalError draw(bool draft);
    TerminalError save();
    bool has_pending_escape() const { return pending_ == "\x1b"; }

    const ViewerScene& scene_;
    const ViewSettings& settings_;
    TerminalBackend& backend_;
    unsigned workers_;
    LoopClock clock_;
    TerminalProbe probe_;
    TerminalSize size_;
    ViewState state_;
    // Zoom found by the last refit; state_.zoom divided by it is the zoom relative to the fitted
    // view.
    double fit_zoom_ = 1.0;
    std::string pending_;
};

RenderView ViewLoop::render_view(bool draft) const
{
    RenderView view;
    view.pan_x = state_.pan_x;
    view.pan_y = state_.pan_y;
    view.azimuth = state_.azimuth;
    view.elevation = state_.elevation;
    view.zoom = state_.zoom;
    view.crease_angle = 35.0;
    view.pixel_scale = draft ? 2 : 1;
    view.draft = draft ? 1 : 0;
    view.background = background_of(probe_);
    view.y_up = settings_.y_up ? 1 : 0;
    view.fit_crop = 0;
    view.edges = draws_edges(state_.edges, probe_.mode, scene_) ? 1 : 0;
    return view;
}

DragContext ViewLoop::drag_context() const
{
    const PictureSize p = picture();
    return {probe_.cell_width, probe_.cell_height, static_cast<double>(std::min(p.width, p.height)),
            std::max<std::uint32_t>(size_.columns, 1), std::max<std::uint32_t>(size_.rows, 1)};
}

// Sets the pan at once but leaves state_.zoom to the caller: run() multiplies the fit by the zoom
// option at the start, while a refit key takes the fit as it is.
void ViewLoop::refit()
{
    const PictureSize p = picture();
    const CameraFit fit = fit_camera_to_scene(scene_, render_view(false), p.width, p.height);
    fit_zoom_ = fit.zoom;
    state_.pan_x = fit.pan_x;
    state_.pan_y = fit.pan_y;
}

// The picture starts on row 2, since row 1 holds the status. The status goes out in a second write
// because it shows how long the first one took.
TerminalError ViewLoop::draw(bool draft)
{
    const PictureSize p = picture();
    const IndexedFrame frame = render_scene(scene_, render_view(draft), p.width, p.height, workers_);
    std::string out = "\x1b[2;1H";
    out += encode_for_terminal(frame, probe_.mode, true);
    const auto started = clock_();
    if (TerminalError error = backend_.write_terminal(out)) return error;
    const double write_ms = std::chrono::duration<double, std::milli>(clock_() - started).count();
    const std::string text =
        status_text(state_.azimuth, state_.elevation, state_.zoom, out.size(), frame.render_ms, write_ms);
    return backend_.write_terminal(status_row(text, size_.columns));
}

TerminalError ViewLoop::save()
{
    const PictureSize p = picture();
    // Rendered afresh at full quality, as the frame on screen may be a draft.
    const IndexedFrame frame = render_scene(scene_, render_view(false), p.width, p.height, workers_);
    if (auto error = save_file_replacing(std::string(kSavedPictureName), encode_png(frame))) return "save: " + *error;
    return std::nullopt;
}

ViewOutcome ViewLoop::run()
{
    const double start_azimuth = settings_.azimuth.value_or(kDefaultAzimuth);
    const double start_elevation = settings_.elevation.value_or(kDefaultElevation);
    if (!backend_.is_terminal()) {
        const TerminalProbe probe = query_terminal(backend_, graphics_mode_from_env(settings_.mode));
        if (TerminalError error = draw_frame(scene_, settings_, backend_, start_azimuth, start_elevation, probe)) {
            return {error, {}};
        }
        return {std::nullopt, {start_azimuth, start_elevation, settings_.zoom}};
    }

    probe_ = query_terminal(backend_, graphics_mode_from_env(settings_.mode));
    state_.azimuth = start_azimuth;
    state_.elevation = start_elevation;
    state_.edges = settings_.edges;
    if (TerminalError error = backend_.set_raw_mode(true)) return {error, {}};
    // Created once raw mode is on and before the first screen sequence, so each early return from
    // here on undoes both.
    ScreenGuard screen(backend_);
    if (TerminalError error = backend_.write_terminal(kEnterScreen)) return {error, {}};
    size_ = backend_.terminal_size();
    refit();
    // With a fit of 0.8 and a zoom option of 1.5 the absolute zoom is 1.2; the return value
    // divides by the fit again and gives 1.5.
    state_.zoom = settings_.zoom * fit_zoom_;

    bool dirty = true;
    bool last_frame_draft = false;
    // The moment the last input event was handled; none before the first and
    // after a refit.
    bool has_event_time = false;
    Clock::time_point last_event_time{};
    while (true) {
        const TerminalSize now_size = backend_.terminal_size();
        if (size_changed(now_size, size_)) {
            size_ = now_size;
            if (TerminalError error = backend_.write_terminal("\x1b[2J"sv)) return {error, {}};
            dirty = true;
        }

        // A changed view is drawn now, as a draft if the last event is under 150 ms old; an
        // unchanged one is drawn only when a draft has settled and still needs its full frame.
        // Without an event time the frame is full, and blocks mode gets no drafts.
        std::optional<bool> draw_draft;  // none: nothing to draw
        if (!has_event_time) {
            if (dirty || last_frame_draft) draw_draft = false;
        } else {
            const bool recent = clock_() - last_event_time < kSettleTime;
            if (dirty) {
                draw_draft = recent && probe_.mode != GraphicsMode::blocks;
            } else if (last_frame_draft && !recent) {
                draw_draft = false;
            }
        }
        if (draw_draft) {
            last_frame_draft = *draw_draft;
            if (TerminalError error = draw(*draw_draft)) return {error, {}};
        }

        // After a draft the wait is short, so the full frame follows soon after the 150 ms are
        // over; otherwise the loop wakes twice a second, which is enough to notice a resize.
        const std::string bytes =
            backend_.read_input_timeout(std::chrono::milliseconds(last_frame_draft ? 30 : 500));
        if (backend_.interrupted()) return {std::string("interrupted by a signal"), {}};
        std::vector<InputEvent> events;
        if (!bytes.empty()) {
            events = parse_input_events(pending_, bytes);
        } else {
            // Nothing followed a lone ESC: it was the Escape key itself.
            if (has_pending_escape()) events.push_back(key_event(kKeyEscape));
            // A sequence still unfinished after a silent wait is dropped, so its start cannot
            // merge with later keys.
            pending_.clear();
        }

        bool redraw = false;
        bool quit = false;
        const DragContext context = drag_context();
        for (const InputEvent& event : events) {
            const Clock::time_point event_time = clock_();
            const KeyAction action = apply_key(state_, event, context);
            // Events that change nothing count too, so they also put off the full frame.
            last_event_time = event_time;
            has_event_time = true;
            if (action == KeyAction::redraw) redraw = true;
            if (action == KeyAction::refit) {
                refit();
                state_.zoom = fit_zoom_;
                redraw = true;
                // Without an event time the next frame is a full one, unless a later event of the
                // same batch sets it again.
                has_event_time = false;
            }
            if (action == KeyAction::save) {
                if (TerminalError error = save()) return {error, {}};
            }
            if (action == KeyAction::quit) {
                quit = true;
                break;
            }
        }
        dirty = redraw;
        if (quit) break;
    }

    screen.leave();
    ViewSettings closing = settings_;
    // The one-shot frame fits the model itself, so the angles and the edge setting carry over, but
    // not zoom and pan.
    closing.zoom = 1.0;
    closing.edges = state_.edges;
    const double azimuth = std::round(state_.azimuth);
    const double elevation = std::round(state_.elevation);
    if (TerminalError error = draw_frame(scene_, closing, backend_, azimuth, elevation, probe_)) return {error, {}};
    return {std::nullopt, {state_.azimuth, state_.elevation, state_.zoom / fit_zoom_}};
}

}  // namespace

ViewOutcome interactive_loop(const ViewerScene& scene, const ViewSettings& settings, TerminalBackend& backend,
                             unsigned workers, LoopClock clock)
{
    ViewLoop loop(scene, settings, backend, workers, std::move(clock));
    return loop.run();
}

}  // namespace morvalden::terminal
