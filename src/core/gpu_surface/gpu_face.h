#pragma once
// One B-rep face packed for evaluation on a GPU. The models hold lists of these
// per node and hand them out through the surfaces operation of the scene.
//
// The record's fields (surface, trimming loops, bounds, tolerance, orientation
// and edge runs) arrive with the face packer; until then a face carries no
// geometry, and the scene code only stores, counts and forwards these lists.

namespace morvalden {

struct GpuFace {};

}  // namespace morvalden
