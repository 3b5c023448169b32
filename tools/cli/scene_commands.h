#pragma once
// The host commands that take a whole placed scene somewhere: into files
// (convert) or onto the terminal (view, show).

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "morvalden/morvalden.h"
#include "morvalden/morvalden_terminal.h"

namespace morvalden::cli {

struct RealizeOutcome {
    std::uint64_t meshed = 0;  // what morvalden_realize_meshes returned
    bool interrupted = false;  // Ctrl-C cancelled the run
};

// Meshes every node on all cores, with a progress bar on `progress`; Ctrl-C
// cancels. Returns as soon as the meshing ends.
RealizeOutcome realize_with_progress(MorvaldenDocument* doc, std::ostream& progress, bool progress_is_terminal);

// How OUT's extension (any letter case) is written: a scene format ("gltf",
// "glb", "obj"), or a mesh format of the merged scene ("stl", "msh"); empty when
// the extension names none of these.
struct ConvertTarget {
    std::string format;
    bool whole_scene = false;
};
ConvertTarget convert_target(std::string_view out_path);

// Writes the scene to out_path; false with the reason on `err`.
bool convert_document(MorvaldenDocument* doc, const char* out_path, std::ostream& err);

// Every placement's mesh (in its node's colour) and, unless `edges` is false,
// its edges, copied into a new viewer scene; null with the viewer's error.
MorvaldenViewerScene* viewer_scene_of(MorvaldenDocument* doc, const std::string& title, bool edges);

// morvalden convert FILE OUT | view FILE | show FILE [--png OUT]. Returns the
// exit status, or -1 when argv is none of these commands.
int run_scene_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool err_is_terminal);

}  // namespace morvalden::cli
