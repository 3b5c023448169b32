#pragma once

#include "core/vec.h"

namespace morvalden {

// A curve parameter with the point it gives.
struct ParameterSample {
    double t = 0.0;
    Vec3 point;
};

}  // namespace morvalden
