/*
 * Adds a note to a B-rep unless an identical one is already there.
 */
#include "brep/trimmed_brep/trimmed_brep.h"

#include <algorithm>

namespace morvalden {

void add_brep_note(TrimmedBrep& brep, std::string note)
{
    if (std::find(brep.notes.begin(), brep.notes.end(), note) != brep.notes.end()) return;
    brep.notes.push_back(std::move(note));
}

}  // namespace morvalden
