#pragma once
// The commands of the `morvalden` host program, on the public C interface only.

#include <ostream>

#include "morvalden/morvalden.h"

namespace morvalden::cli {

// morvalden info FILE | mesh FILE | query FILE FILTER | version | help. Returns the exit status:
// 0 on success, 1 when the library reports a failure, 2 for a usage error.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool err_is_terminal);

// The node tree (name, kind, id, generator, geometry), unit scale, schema texts
// and reading diagnostics of an open document.
void print_info(MorvaldenDocument* doc, std::ostream& out);

// The nodes that match a filter (morvalden_query), one line each, and their
// count; 1 with the parse error on `err` when the filter is wrong.
int print_query(MorvaldenDocument* doc, const char* filter, std::ostream& out, std::ostream& err);

// Meshes every node on all cores, reporting progress on `progress`, then prints
// the triangle count, the placed bounds, the time and the geometry diagnostics.
void mesh_and_report(MorvaldenDocument* doc, std::ostream& out, std::ostream& progress, bool progress_is_terminal);

}  // namespace morvalden::cli
