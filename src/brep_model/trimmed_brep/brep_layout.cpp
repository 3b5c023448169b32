/*
 * Exposes the constant kBrepLayoutId through a single noexcept function.
 */
#include "brep_model/trimmed_brep/brep_layout.h"

#include "brep_model/brep_layout_id.h"

namespace morvalden {

const char* brep_layout_id() noexcept { return kBrepLayoutId; }

}  // namespace morvalden
