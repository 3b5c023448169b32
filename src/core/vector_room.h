#pragma once
// Room for n more entries of a vector that is appended to in runs: the
// capacity grows at least twofold as push_back's would, so that many runs
// cost few copies, and to the whole run at once, so that one long run costs
// one.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace morvalden {

template <class T>
void make_room(std::vector<T>& v, std::size_t n)
{
    if (v.capacity() - v.size() < n) v.reserve(std::max(2 * v.capacity(), v.size() + n));
}

}  // namespace morvalden
