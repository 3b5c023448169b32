#pragma once
// Names in OBJ and MTL text are single words.

#include <string>
#include <string_view>

namespace morvalden {

// Splits at white space (Unicode White_Space) and control characters (U+0000 to
// U+001F, U+007F to U+009F), drops empty pieces and joins the rest with "_"; "_"
// when nothing remains. Ill-formed UTF-8 becomes U+FFFD.
std::string sanitize_obj_name(std::string_view text);

}  // namespace morvalden
