/*
 * Builds empty scenes with a cleaned title and swaps in a fresh draft cell on request.
 */
#include "terminal/scene/viewer_scene.h"

#include <cstring>

#include "terminal/text/code_points.h"

namespace morvalden::terminal {

std::string printable_title(std::string_view bytes)
{
    std::u32string kept;
    for (char32_t c : code_points(bytes)) {
        if (c >= 32 && (c < 127 || c >= 160)) kept.push_back(c);
    }
    return utf8_of(kept);
}

std::unique_ptr<ViewerScene> make_viewer_scene(const char* title)
{
    auto scene = std::make_unique<ViewerScene>();
    if (title != nullptr) scene->title = printable_title(std::string_view(title, std::strlen(title)));
    return scene;
}

// A once_flag cannot be rearmed, so the whole cell is replaced, which also frees the proxy it
// held.
void reset_draft(ViewerScene& scene) { scene.draft = std::make_unique<DraftCell>(); }

}  // namespace morvalden::terminal
