#pragma once
// The draft proxy of a large scene: a coarser copy drawn while the user drags,
// made by vertex clustering on a uniform grid.

#include <memory>

#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

// Merges the vertices of each mesh that share a grid cell of `cell_size` and a
// normal bucket into their average; triangles whose corners merge are dropped.
// The proxy keeps the source's mesh numbers, colours, polylines, origin and
// bounds, so frames of it differ from frames of the source only in surface
// detail. None when it would not at least halve the triangle count.
std::unique_ptr<ViewerScene> build_draft_mesh(const ViewerScene& source, float cell_size);

// The scene's draft for this state of its contents, built on first request
// with `cell_size` (later sizes are ignored until the scene changes). Null
// when the proxy would not pay. Concurrent first requests build it once.
const ViewerScene* scene_draft(const ViewerScene& scene, float cell_size);

}  // namespace morvalden::terminal
