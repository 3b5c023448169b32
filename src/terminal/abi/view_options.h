#pragma once
// The host's MorvaldenViewOptions record: reading it (only the fields its size
// covers whole), normalising it, and writing the final camera back.

#include "morvalden/morvalden_terminal.h"
#include "terminal/view/interactive_loop.h"
#include "terminal/view/view_settings.h"

namespace morvalden::terminal {

inline constexpr std::uint32_t kOptionsSize = 56;

// The default record (all defaults) with every field that the caller's size
// covers whole copied over; the size becomes 56. Null gives the defaults. A
// size that ends inside a field leaves that field at its default rather than
// splicing part of it (half a pointer would be a wild pointer).
MorvaldenViewOptions options_intake(const MorvaldenViewOptions* options);

ViewSettings read_view_options(const MorvaldenViewOptions& record);

// Writes `intake` with the final camera into `out`, field by field as far as
// out->size (at most 56) covers whole fields, then sets out->size to that
// count. Nothing is written when out is null or its size is below 4.
void write_back_options(MorvaldenViewOptions* out, const MorvaldenViewOptions& intake, const FinalCamera& camera);

}  // namespace morvalden::terminal
