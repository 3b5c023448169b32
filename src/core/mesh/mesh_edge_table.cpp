/*
 * Sizes the edge map for half the index count, once that count is checked.
 */
#include "core/mesh/mesh_edge_table.h"

#include "core/index_room.h"

namespace morvalden {

UndirectedEdgeTable::UndirectedEdgeTable(std::size_t index_count) : lookup_((check_index_room(index_count, 0, "mesh index count"), index_count / 2))
{
}

}  // namespace morvalden
