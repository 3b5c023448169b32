#pragma once
// The list of polygons that one node of a BSP build files, kept so that the
// long lists near the root cost less than a pass each. A convex solid builds a
// chain of nodes as deep as its polygon count, every node scoring candidate
// planes against the whole rest of the list; here the list sits in a bounding
// volume hierarchy with live counts, so a plane counts the polygons of whole
// boxes on one side at once and visits only those near it, and the larger side
// of a split keeps the set while the polygons leaving it are taken out one by
// one. Polygons stay in list order by their key (their position in the list
// the build started from): a list never holds two pieces of one polygon.

#include <cstdint>
#include <vector>

#include "csg/csg_polygon.h"
#include "csg/polygon_reach.h"

namespace morvalden {

// Every polygon of one build, by slot, with a box that holds it and every
// piece later cut from it.
struct BspArena {
    std::vector<CsgPolygon> polygons;
    std::vector<PolygonReach> reach;
    std::vector<Vec3> lo, hi;

    std::uint32_t add(CsgPolygon polygon);
    // Puts a piece of the polygon in its slot; the box grows if rounding put a
    // crossing a hair outside it.
    void replace(std::uint32_t slot, CsgPolygon piece);
};

struct BspMember {
    std::uint32_t key;
    std::uint32_t slot;
};

struct BspCounts {
    std::int64_t front = 0;
    std::int64_t back = 0;
    std::int64_t spanning = 0;
};

class BspPolygonSet {
public:
    // `members` in key order; their slots belong to this set from now on.
    BspPolygonSet(const BspArena& arena, std::vector<BspMember> members);

    std::size_t size() const noexcept { return live_; }
    // The member with `rank` live members before it in key order.
    std::uint32_t position_at(std::size_t rank) const noexcept;
    std::uint32_t slot(std::uint32_t position) const noexcept { return members_[position].slot; }
    // Front, back and spanning members against the plane, coplanar ones
    // nowhere (their positions go to `coplanar` when asked for).
    BspCounts count(const BspArena& arena, const CsgPlane& plane, std::vector<std::uint32_t>* coplanar = nullptr) const;
    // The same against the plane of a member. A member whose plane has no
    // member in front of it and none across it gets a note of the few members
    // lying in that plane: while no member changes shape, the live members of
    // later, smaller lists are still behind that plane or in it, so its later
    // counts need no pass. A convex solid builds a chain as deep as its
    // polygon count whose every link scores sixteen such planes; the notes
    // take that down to one pass per polygon that is ever a candidate.
    BspCounts count_member(const BspArena& arena, std::uint32_t position);

    // Takes out every member not wholly on the `keep` side (kCsgFront or
    // kCsgBack): coplanar ones into `coplanar`, those on the other side into
    // `other`, both in key order; a spanning member keeps its `keep` piece
    // (or leaves when it has none) and its other piece goes to `other` in a
    // new slot.
    void split(BspArena& arena, const CsgPlane& plane, unsigned keep, std::vector<BspMember>& coplanar,
               std::vector<BspMember>& other);
    // The same split by the plane of the member at `position` when the notes
    // hold it: nothing lies in front of it or across it, so its split is the
    // live members noted in it, taken out without a pass.
    bool split_by_note(std::uint32_t position, std::vector<BspMember>& coplanar);
    // The live members in key order.
    std::vector<BspMember> members() const;

private:
    // A box (centre c, half sizes h) around the polygons below, which they
    // also lie in the slab a <= axis . p <= b of, and the rounding slack of
    // testing it.
    struct Node {
        Vec3 c, h;
        Vec3 axis;  // mean normal of the polygons, or zero
        double a = 0.0, b = 0.0;
        double slack = 0.0;
        std::uint32_t live = 0;
        std::uint32_t parent = 0;
        std::uint32_t first = 0;  // a leaf's first entry of `order_`, an inner node's left child
        std::uint32_t count = 0;  // a leaf's entries; 0 for an inner node
        std::uint32_t right = 0;  // an inner node's right child
    };
    struct Query;
    struct BuildScratch;
    // The corners of a member that is a triangle, kept in leaf order so
    // that a count reads a leaf's corners in one run.
    struct Triangle {
        Vec3 c[3];
        bool whole = false;  // a triangle, copied; else read the polygon
    };

    unsigned side_of(const Node& node, const Query& q) const noexcept;
    std::uint32_t build(const BspArena& arena, BuildScratch& scratch, std::uint32_t begin, std::uint32_t end,
                        std::uint32_t parent);
    void take_out(std::uint32_t position);
    void grow(std::uint32_t position, const CsgPolygon& piece, Vec3 lo, Vec3 hi);
    void set_corners(std::uint32_t index, const CsgPolygon& polygon) noexcept;

    std::vector<BspMember> members_;    // by position, in key order
    std::vector<std::uint8_t> alive_;   // by position
    std::vector<std::uint32_t> leaf_;   // node of each position
    std::vector<std::uint32_t> order_;  // positions grouped by leaf
    std::vector<std::uint32_t> order_at_;  // by position: its index in order_
    std::vector<Triangle> corners_;      // by index in order_
    std::vector<std::uint32_t> fenwick_;
    std::vector<Node> nodes_;
    std::vector<Vec3> lo_, hi_;  // by node: the box as grown
    std::size_t live_ = 0;
    // By position: a note holds while note_epoch_ equals epoch_, and lists
    // the members in the plane in group_[note_first_ .. + note_size_), in
    // position order. A member changing shape starts a new epoch.
    std::vector<std::uint32_t> note_epoch_, note_first_, note_size_;
    std::vector<std::uint32_t> group_, in_plane_;
    std::uint32_t epoch_ = 1;
};

}  // namespace morvalden
