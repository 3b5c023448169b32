#pragma once
// The parameter box of a face or region: u_min is not above u_max, v_min not
// above v_max.

namespace morvalden {

struct UvBox {
    double u_min = 0.0;
    double v_min = 0.0;
    double u_max = 0.0;
    double v_max = 0.0;

    friend bool operator==(const UvBox&, const UvBox&) = default;
};

}  // namespace morvalden
