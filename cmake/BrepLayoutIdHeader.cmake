# Script mode: writes the B-rep layout identifier header (see
# MorvaldenBrepLayoutId.cmake), replacing it only when its text changes.
file(STRINGS "${LIST}" files)
set(digest_input "")
foreach(file IN LISTS files)
  file(SHA256 "${ROOT}/${file}" digest)
  string(APPEND digest_input "${file} ${digest}\n")
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING "${digest}" 0 16 source_hash)
set(text "morvalden-brep ${VERSION} src ${source_hash} ${COMPILER} (${COMPILER_HASH}) ${TARGET} ${PROFILE} [${FEATURES}]")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
file(WRITE "${OUTPUT}.new" "#pragma once
// Generated at build time by cmake/BrepLayoutIdHeader.cmake from the B-rep
// sources, the compiler, the target, the profile and the features.

namespace morvalden {

inline constexpr char kBrepLayoutId[] = \"${text}\";

}  // namespace morvalden
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
