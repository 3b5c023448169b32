/*
 * Builds the message and raises the error when check_index_room finds no room.
 */
#include "core/index_room.h"

#include <string>

#include "core/error.h"

namespace morvalden {

void fail_index_room(std::string_view what)
{
    fail(std::string(what) + " exceeds the 32-bit index range");
}

}  // namespace morvalden
