#include <gtest/gtest.h>

#include <vector>

#include "uv_meshing/boundary/bridge_cutting.h"
#include "uv_meshing/boundary/bridge_split.h"
#include "support/face_boundary_loops.h"

namespace morvalden {
namespace {

using test::flat;
using test::piece_of;

UvLoop uv_loop_of(const test::Loop& loop) { return {loop.uv, loop.points}; }

// A row of 2 x 2 rooms, room r spanning u in [3r, 3r + 2], each joined to the
// next by a bridge from b(r) = (3r + 2, 1) to c(r + 1) = (3r + 3, 1). The loop
// starts at b(0), runs along the bottoms of the rooms to the last one, around
// it, and back along their tops: every bridge is found right after the start
// of what is left, and its backward run near that part's end, as in the
// conformed boundaries that once cost a copy of the whole loop per bridge.
struct RoomRow {
    test::Loop loop;
    std::vector<test::Loop> rooms;
    InsertedPointSet inserted;
};

RoomRow room_row(int count)
{
    const auto u0 = [](int r) { return 3.0 * r; };
    const auto b = [&](int r) { return Vec2{u0(r) + 2, 1}; };
    const auto c = [&](int r) { return Vec2{u0(r), 1}; };
    std::vector<Vec2> corners{b(0)};
    for (int r = 1; r < count; ++r) {
        for (const Vec2 p : {c(r), Vec2{u0(r), 0}, Vec2{u0(r) + 2, 0}}) corners.push_back(p);
        if (r + 1 < count) corners.push_back(b(r));
    }
    corners.push_back({u0(count - 1) + 2, 2});
    corners.push_back({u0(count - 1), 2});
    for (int r = count - 1; r > 0; --r) {
        for (const Vec2 p : {c(r), b(r - 1), Vec2{u0(r - 1) + 2, 2}, Vec2{u0(r - 1), 2}}) corners.push_back(p);
    }
    corners.push_back({0, 0});
    corners.push_back({2, 0});

    RoomRow row;
    row.loop = flat(corners);
    for (int r = 0; r < count; ++r) {
        const double u = u0(r);
        if (r == 0) {
            row.rooms.push_back(flat({b(0), {2, 2}, {0, 2}, {0, 0}, {2, 0}}));
        } else if (r + 1 < count) {
            row.rooms.push_back(flat({b(r), {u + 2, 2}, {u, 2}, c(r), {u, 0}, {u + 2, 0}}));
        } else {
            row.rooms.push_back(flat({c(r), {u, 0}, {u + 2, 0}, {u + 2, 2}, {u, 2}}));
        }
        for (const Vec2 p : {b(r), c(r)}) row.inserted.insert(point_key({p.x, p.y, 0.0}));
    }
    return row;
}

TEST(CutLoopAtBridges, LongRowOfRoomsComesApartRoomByRoom)
{
    const RoomRow row = room_row(3000);
    const std::vector<FaceBoundary> out = split_piece_at_bridges(piece_of(row.loop), {}, row.inserted);
    ASSERT_EQ(out.size(), row.rooms.size());
    for (std::size_t r = 0; r < out.size(); ++r) {
        if (!(out[r] == piece_of(row.rooms[r]))) FAIL() << "room " << r;
    }
}

TEST(CutLoopAtBridges, CutsAtTheLatestBackwardRunOfTheBridge)
{
    // The bridge b -> c is run forwards twice and backwards twice; the first
    // cut pairs its first run with the later backward one.
    const Vec2 b{2, 1};
    const Vec2 c{3, 1};
    const Vec2 u1{3, 2}, u2{4, 3}, u3{5, 2};
    const Vec2 d1{5, 0}, d2{4, -1}, d3{3, 0};
    const Vec2 l1{1, 2}, l2{0, 1}, l3{0, 0}, l4{1, -1};
    const test::Loop loop = flat({b, c, u1, u2, u3, c, b, l1, l2, b, c, d1, d2, d3, c, b, l3, l4});
    InsertedPointSet inserted;
    for (const Vec2 p : {b, c}) inserted.insert(point_key({p.x, p.y, 0.0}));
    const std::vector<UvLoop> want{uv_loop_of(flat({b, l3, l4})), uv_loop_of(flat({c, d1, d2, d3, c, u1, u2, u3})),
                                   uv_loop_of(flat({b, l1, l2}))};
    EXPECT_TRUE(cut_loop_at_bridges(uv_loop_of(loop), {}, inserted) == want);
}

TEST(CutLoopAtBridges, ReturnsTheRestUncutPastTheWorkLimit)
{
    const RoomRow row = room_row(50);
    const UvLoop whole = uv_loop_of(row.loop);
    EXPECT_TRUE(cut_loop_at_bridges(whole, {}, row.inserted, 0) == std::vector<UvLoop>{whole});

    // Enough work for some of the rooms: those come out whole, then what is
    // left as one loop holding every point not dropped by a cut.
    const std::vector<UvLoop> some = cut_loop_at_bridges(whole, {}, row.inserted, 40);
    ASSERT_GT(some.size(), 2u);
    ASSERT_LT(some.size(), row.rooms.size());
    std::size_t points = 0;
    for (std::size_t r = 0; r < some.size(); ++r) {
        points += some[r].points.size();
        if (r + 1 < some.size()) {
            EXPECT_TRUE(some[r] == uv_loop_of(row.rooms[r])) << "room " << r;
        }
    }
    EXPECT_EQ(points, whole.points.size() - 2 * (some.size() - 1));
}

}  // namespace
}  // namespace morvalden
