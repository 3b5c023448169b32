#pragma once

namespace morvalden {

// Which surface parameter a list, line or cut runs along: u values (points
// at (t, fixed v)) or v values (points at (fixed u, t)).
enum class ParameterDirection { u, v };

}  // namespace morvalden
