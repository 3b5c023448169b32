#pragma once
// The text that names the layout of the TrimmedBrep record in this build (see
// cmake/MorvaldenBrepLayoutId.cmake): two libraries share B-reps only when
// their texts are equal byte for byte.

namespace morvalden {

// Static, NUL-terminated, the same pointer on every call.
const char* brep_layout_id() noexcept;

}  // namespace morvalden
