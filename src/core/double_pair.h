#pragma once
// Two doubles that go through one instruction, as the lanes of a 128-bit
// register. Each lane takes the IEEE operations written, in their order and
// without contraction, so its bits are those of the scalar code.

namespace morvalden {

using DoublePair = double __attribute__((vector_size(16)));

}  // namespace morvalden
