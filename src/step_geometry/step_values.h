#pragma once
// Small value tests shared by the geometry readers (internal to the component).

#include <string_view>

#include "step_file/step_model.h"
#include "step_file/step_value.h"

namespace morvalden {

// ASCII letters folded, every other byte compared as it is.
bool ascii_iequal(std::string_view a, std::string_view b) noexcept;

// Only the Logical .F. counts as false.
inline bool is_logical_false(const StepValue& value) noexcept
{
    return value.is(StepValueTag::Logical) && value.logical_value() == StepLogical::False;
}

}  // namespace morvalden
