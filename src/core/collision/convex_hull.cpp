// C. B. Barber, D. P. Dobkin, H. Huhdanpaa, "The Quickhull algorithm for convex hulls", 1996.

#include "core/collision/convex_hull.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "core/chunked_buckets.h"
#include "core/error.h"
#include "core/index_room.h"
#include "core/pod_array.h"
#include "core/quad_heap.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoSide = std::numeric_limits<std::uint64_t>::max();

double coordinate(Vec3 p, int axis) noexcept { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

struct Face {
    std::array<std::uint32_t, 3> v{};
    // The face across side j, which runs from v[j] to v[j + 1]; kNone when unknown.
    std::array<std::uint32_t, 3> neighbour{kNone, kNone, kNone};
    Vec3 normal;
    double offset = 0.0;
    std::uint64_t number = 0;  // order of creation; slots of dead faces are reused
    // Outside points, in the order they joined: pool_[start, start + count).
    std::size_t start = 0;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
    std::uint32_t farthest = kNone;  // the first of the farthest outside points
    double far_distance = 0.0;
    bool alive = true;
};

// Faces with outside points, the farthest first, the later face on a tie.
// Entries are not removed when a face changes; a stale one is recognised when
// it comes out.
struct QueueEntry {
    double distance;  // never NaN: only distances above the tolerance get here
    std::uint64_t number;
    std::uint32_t slot;
};

struct FarthestFirst {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const noexcept
    {
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.number > b.number;
    }
};

// The queue of faces, farthest first. A million points queue faces in
// hundreds of thousands, and a heap of them costs a cache miss per level on
// every pop. Only the first few thousand sit in a heap that stays in cache;
// the rest wait unordered in buckets of distance ranges, lists of chunks from
// one pool. When the heap runs dry the first bucket moves into it, split
// first by sampled keys when it is large. Every entry in a bucket comes after
// every entry in the heap, so entries come out in the order of one heap.
class FaceQueue {
public:
    bool empty() const noexcept { return near_.empty() && far_count_ == 0; }

    void push(const QueueEntry& e)
    {
        const std::uint64_t bits = key_bits(e);
        if (bits < near_below_) {
            near_.push(e);
            if (near_.size() >= kSpillAt) spill_near();
            return;
        }
        buckets_.append(far_[bucket_of(bits)], e);
        ++far_count_;
    }

    // Takes the first entry off into `out`; false when the queue is empty.
    // `drop` names entries that may be thrown away unseen (stale ones) when a
    // bucket is taken; `touch` loads what `drop` will read.
    template <class Drop, class Touch>
    bool pop(QueueEntry& out, Drop&& drop, Touch&& touch)
    {
        while (near_.empty()) {
            if (far_count_ == 0) return false;
            keep_if_not(far_.front(), drop, touch);
            if (!split_first_bucket()) move_first_bucket_near();
        }
        out = near_.pop();
        return true;
    }

private:
    using Buckets = ChunkedBuckets<QueueEntry>;
    using Bucket = Buckets::Bucket;

    static constexpr std::size_t kNearRoom = 16384;
    static constexpr std::size_t kPieceSize = kNearRoom / 4;
    static constexpr std::size_t kMostSamples = 4096;
    static constexpr std::size_t kSpillAt = 4 * kNearRoom;

    // Distances are above the tolerance, so positive and finite: their bits
    // order as the values do, and inverted they put the farthest first.
    static std::uint64_t key_bits(const QueueEntry& e) noexcept { return ~std::bit_cast<std::uint64_t>(e.distance); }

    template <class Drop, class Touch>
    void keep_if_not(Bucket& b, Drop&& drop, Touch&& touch)
    {
        far_count_ -= buckets_.keep_if_not(b, drop, touch);
    }

    std::size_t bucket_of(std::uint64_t bits) const noexcept { return bucket_holding(lowest_, bits); }

    bool split_first_bucket()
    {
        if (far_.front().count <= kNearRoom) return false;
        // Keys at evenly spaced places of the bucket: enough to cut it into
        // pieces of about even size without a random generator.
        const std::vector<std::uint64_t> bounds = buckets_.split_bounds(far_.front(), key_bits, kPieceSize, kMostSamples);
        if (bounds.size() == 1) return false;
        buckets_.split_first(far_, lowest_, bounds, key_bits);
        return true;
    }

    // New faces' distances often fall among the heap's own: when it grows
    // past its room, its later part goes back to a bucket of its own, in front.
    void spill_near()
    {
        const std::span<const QueueEntry> items = near_.items();
        std::vector<std::uint64_t> keys(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) keys[i] = key_bits(items[i]);
        const auto middle = keys.begin() + static_cast<std::ptrdiff_t>(kNearRoom);
        std::nth_element(keys.begin(), middle, keys.end());
        const std::uint64_t bound = *middle;
        if (bound == *std::min_element(keys.begin(), middle + 1)) return;  // no bound divides it
        Bucket later{bound, {}, 0};
        gathered_.clear();
        for (const QueueEntry& e : items) {
            if (key_bits(e) < bound) gathered_.push_back(e);
            else buckets_.append(later, e);
        }
        far_count_ += later.count;
        near_.assign_copy(gathered_.span());
        far_.insert(far_.begin(), std::move(later));
        lowest_.insert(lowest_.begin(), bound);
        near_below_ = bound;
    }

    void move_first_bucket_near()
    {
        Bucket& first = far_.front();
        far_count_ -= first.count;
        gathered_.clear();
        std::uint64_t last = first.lowest;
        for (std::size_t i = 0; i < first.count; ++i) {
            const QueueEntry e = buckets_.item(first, i);
            last = std::max(last, key_bits(e));
            gathered_.push_back(e);
        }
        first.count = 0;
        buckets_.free_chunks_after(first);
        near_.assign_copy(gathered_.span());
        far_.erase(far_.begin());
        lowest_.erase(lowest_.begin());
        if (far_.empty()) {
            // Faces made later mostly come after these: a bucket from just past
            // the last of them keeps them out of the heap.
            const std::uint64_t lowest = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
            far_.push_back({lowest, {}, 0});
            lowest_.push_back(lowest);
        }
        near_below_ = lowest_.front();
    }

    QuadHeap<QueueEntry, FarthestFirst> near_;
    std::uint64_t near_below_ = 0;           // keys below this go to the heap
    std::vector<Bucket> far_{Bucket{}};      // by ascending lowest key; the first one's is near_below_
    std::vector<std::uint64_t> lowest_{0};   // far_[i].lowest, searched on every push
    std::size_t far_count_ = 0;
    Buckets buckets_{"hull queue chunks"};
    RandomAccessPodArray<QueueEntry> gathered_;
};

class Quickhull {
public:
    Quickhull(std::span<const Vec3> points, double eps)
        : points_(points), eps_(eps), eye_in_(points.size(), kNoSide), eye_out_(points.size(), kNoSide)
    {
        // A hull of n points has at most 2n - 4 faces; the slots of one step's
        // dead faces are reused from the next step on, so this is nearly all
        // the room the face table ever takes, without copies as it grows.
        const std::size_t expected = 2 * points.size() + 64;
        faces_.reserve(expected);
        rank_.reserve(expected);
        stamp_.reserve(expected);
        touched_flag_.reserve(expected);
    }

    void start(const std::array<std::uint32_t, 4>& p)
    {
        interior_ = (((points_[p[0]] + points_[p[1]]) + points_[p[2]]) + points_[p[3]]) / 4.0;
        const std::uint32_t faces[4][3] = {{p[0], p[1], p[2]}, {p[0], p[1], p[3]}, {p[0], p[2], p[3]}, {p[1], p[2], p[3]}};
        for (const auto& f : faces) new_face(f[0], f[1], f[2]);
        for (std::uint32_t a = 0; a < 4; ++a) {
            for (int j = 0; j < 3; ++j) {
                for (std::uint32_t b = 0; b < 4; ++b) {
                    const int s = side_of(b, faces_[a].v[(j + 1) % 3], faces_[a].v[j]);
                    if (b != a && s >= 0) faces_[a].neighbour[j] = b;
                }
            }
        }
        for (std::uint32_t i = 0; i < points_.size(); ++i) {
            if (i == p[0] || i == p[1] || i == p[2] || i == p[3]) continue;
            for (std::uint32_t f = 0; f < 4; ++f) {
                const double d = above(f, i);
                if (d > eps_) {
                    join(f, i, d);
                    break;
                }
            }
        }
        queue_touched();
    }

    void run()
    {
        const auto stale = [&](const QueueEntry& e) {
            const Face& f = faces_[e.slot];
            return !f.alive || f.number != e.number || f.count == 0 || f.far_distance != e.distance;
        };
        const auto touch = [&](const QueueEntry& e) { __builtin_prefetch(&faces_[e.slot]); };
        QueueEntry top;
        while (queue_.pop(top, stale, touch)) {
            if (stale(top)) continue;
            step(top.slot);
        }
    }

    HullMesh output() const
    {
        // Sorted by creation number carried along: a sort that looked each one
        // up in the face table would miss the cache at every comparison.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> alive;
        for (std::uint32_t s = 0; s < faces_.size(); ++s) {
            if (faces_[s].alive) alive.push_back({faces_[s].number, s});
        }
        std::sort(alive.begin(), alive.end());
        HullMesh out;
        std::vector<std::uint32_t> vertex_of(points_.size(), kNone);
        out.triangles.reserve(alive.size() * 3);
        for (const auto& [number, s] : alive) {
            static_cast<void>(number);
            for (const std::uint32_t p : faces_[s].v) {
                if (vertex_of[p] == kNone) {
                    vertex_of[p] = static_cast<std::uint32_t>(out.vertices.size());
                    out.vertices.push_back(points_[p]);
                }
                out.triangles.push_back(vertex_of[p]);
            }
        }
        return out;
    }

private:
    double above(std::uint32_t slot, std::uint32_t point) const noexcept
    {
        const Face& f = faces_[slot];
        return dot(f.normal, points_[point]) - f.offset;
    }

    // The side of face `slot` that runs from a to b, or -1.
    int side_of(std::uint32_t slot, std::uint32_t a, std::uint32_t b) const noexcept
    {
        const Face& f = faces_[slot];
        for (int s = 0; s < 3; ++s) {
            if (f.v[s] == a && f.v[(s + 1) % 3] == b) return s;
        }
        return -1;
    }

    std::uint32_t new_face(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const HullFace h = hull_face_from_points(points_, a, b, c, interior_);
        Face f;
        f.v = h.vertices;
        f.normal = h.normal;
        f.offset = h.offset;
        f.number = next_number_++;
        std::uint32_t slot = 0;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
            faces_[slot] = f;
        } else {
            check_index_room(faces_.size(), 1, "hull face count");
            slot = static_cast<std::uint32_t>(faces_.size());
            faces_.push_back(f);
            rank_.push_back(kNone);
            stamp_.push_back(0);
            touched_flag_.push_back(0);
        }
        return slot;
    }

    // Appends the point to the face's outside points, which move to the end of
    // the pool with twice the room when they outgrow theirs.
    void join(std::uint32_t slot, std::uint32_t point, double distance)
    {
        Face& f = faces_[slot];
        if (f.count == f.room) {
            const std::uint32_t room = f.room < 4 ? 4 : 2 * f.room;
            const std::size_t start = pool_.size();
            pool_.extend(room);
            std::copy_n(pool_.begin() + static_cast<std::ptrdiff_t>(f.start), f.count,
                        pool_.begin() + static_cast<std::ptrdiff_t>(start));
            f.start = start;
            f.room = room;
        }
        pool_[f.start + f.count++] = point;
        ++live_;
        note_outside(slot, point, distance);
    }

    // The first of the farthest points stays the farthest.
    void note_outside(std::uint32_t slot, std::uint32_t point, double distance)
    {
        Face& f = faces_[slot];
        if (f.farthest != kNone && !(distance > f.far_distance)) return;
        f.farthest = point;
        f.far_distance = distance;
        if (!touched_flag_[slot]) {
            touched_flag_[slot] = 1;
            touched_.push_back(slot);
        }
    }

    // The pool keeps the points of dead faces and of moved lists until it is
    // twice what the live faces hold: then it is rebuilt from them. Late in
    // a large hull few points are left while the face table is long, and every
    // rebuild reads the whole table: the slack grows with it, so that reading
    // costs no more than the pool grew since the last rebuild.
    void compact_pool()
    {
        if (pool_.size() <= 2 * live_ + std::max(std::size_t{1} << 16, faces_.size())) return;
        // Into the other pool, whose room stays from the last time: a fresh
        // array would fault in its pages again.
        RandomAccessPodArray<std::uint32_t>& pool = spare_pool_;
        pool.clear();
        pool.reserve(live_ + live_ / 2);
        for (Face& f : faces_) {
            if (!f.alive || f.count == 0) continue;
            const std::size_t start = pool.size();
            pool.append(pool_.data() + f.start, f.count);
            f.start = start;
            f.room = f.count;
        }
        pool_.swap(pool);
    }

    void queue_touched()
    {
        for (const std::uint32_t slot : touched_) {
            touched_flag_[slot] = 0;
            const Face& f = faces_[slot];
            if (!f.alive || f.count == 0) continue;
            queue_.push({f.far_distance, f.number, slot});
        }
        touched_.clear();
    }

    std::uint32_t next_stamp()
    {
        if (++stamp_counter_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            stamp_counter_ = 1;
        }
        return stamp_counter_;
    }

    // The faces, live or dead in this step, that `point` lies above by more
    // than the tolerance and that join `from` through such faces. `from` must
    // be one of them.
    template <class Visit>
    void walk_seen(std::uint32_t from, std::uint32_t point, Visit&& visit)
    {
        const std::uint32_t stamp = next_stamp();
        walk_.assign(1, from);
        stamp_[from] = stamp;
        for (std::size_t i = 0; i < walk_.size(); ++i) {
            const std::uint32_t slot = walk_[i];
            visit(slot);
            for (const std::uint32_t n : faces_[slot].neighbour) {
                if (n == kNone || stamp_[n] == stamp) continue;
                stamp_[n] = stamp;
                if (above(n, point) > eps_) walk_.push_back(n);
            }
        }
    }

    void drop_point(std::uint32_t slot, std::uint32_t point)
    {
        Face& f = faces_[slot];
        const auto first = pool_.begin() + static_cast<std::ptrdiff_t>(f.start);
        const auto last = first + f.count;
        const auto at = std::find(first, last, point);
        if (at != last) {
            std::copy(at + 1, last, at);
            --f.count;
            --live_;
        }
        f.farthest = kNone;
        f.far_distance = 0.0;
        for (std::uint32_t k = 0; k < f.count; ++k) note_outside(slot, pool_[f.start + k], above(slot, pool_[f.start + k]));
        queue_touched();
    }

    struct HorizonEdge {
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t owner;  // rank of the visible face that has the side
        int side;
    };

    // The horizon in the order of a list that takes the sides of the visible
    // faces in face order and drops a side when its reverse comes up: the new
    // faces are made in that order.
    void find_horizon()
    {
        horizon_.clear();
        position_.assign(visible_.size() * 3, kNone);
        for (std::uint32_t i = 0; i < visible_.size(); ++i) {
            const Face& f = faces_[visible_[i]];
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t a = f.v[j];
                const std::uint32_t b = f.v[(j + 1) % 3];
                const std::uint32_t g = f.neighbour[j];
                if (g != kNone && rank_[g] < i) {
                    const int s = side_of(g, b, a);
                    const std::size_t key = std::size_t{rank_[g]} * 3 + static_cast<std::size_t>(s);
                    if (s >= 0 && position_[key] != kNone) {
                        const std::uint32_t at = position_[key];
                        horizon_[at] = horizon_.back();
                        position_[std::size_t{horizon_[at].owner} * 3 + static_cast<std::size_t>(horizon_[at].side)] = at;
                        horizon_.pop_back();
                        position_[key] = kNone;
                        continue;
                    }
                }
                position_[std::size_t{i} * 3 + static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(horizon_.size());
                horizon_.push_back({a, b, i, j});
            }
        }
    }

    void link(std::uint32_t slot, int side, std::uint32_t other, int other_side)
    {
        faces_[slot].neighbour[side] = other;
        if (other != kNone && other_side >= 0) faces_[other].neighbour[other_side] = slot;
    }

    // The faces from the horizon to the eye, in horizon order, joined to the
    // faces beyond the horizon and to each other around the eye.
    void cone(std::uint32_t eye)
    {
        made_.clear();
        for (const HorizonEdge& e : horizon_) {
            const std::uint32_t beyond = faces_[visible_[e.owner]].neighbour[e.side];
            const std::uint32_t slot = new_face(e.a, e.b, eye);
            made_.push_back(slot);
            for (int s = 0; s < 3; ++s) {
                const std::uint32_t u = faces_[slot].v[s];
                const std::uint32_t w = faces_[slot].v[(s + 1) % 3];
                const std::uint64_t key = std::uint64_t{slot} * 3 + static_cast<std::uint64_t>(s);
                if (w == eye) {
                    eye_in_[u] = key;
                } else if (u == eye) {
                    eye_out_[w] = key;
                } else {
                    link(slot, s, beyond, beyond == kNone ? -1 : side_of(beyond, w, u));
                }
            }
        }
        for (const HorizonEdge& e : horizon_) {
            for (const std::uint32_t x : {e.a, e.b}) {
                if (eye_in_[x] != kNoSide && eye_out_[x] != kNoSide) {
                    link(static_cast<std::uint32_t>(eye_in_[x] / 3), static_cast<int>(eye_in_[x] % 3),
                         static_cast<std::uint32_t>(eye_out_[x] / 3), static_cast<int>(eye_out_[x] % 3));
                }
            }
        }
        for (const HorizonEdge& e : horizon_) {
            eye_in_[e.a] = eye_in_[e.b] = kNoSide;
            eye_out_[e.a] = eye_out_[e.b] = kNoSide;
        }
    }

    // A freed point goes to the first live face, in order of creation, that it
    // lies above. The live faces it sees join its old face through faces it
    // sees, dead or alive, unless all of them are new; the new ones are few.
    // A point for an older face joins it at once; the points of the new faces
    // are kept to be laid out side by side once all are known.
    void reassign(std::uint32_t point, std::uint32_t old_slot, std::uint64_t first_new)
    {
        std::uint32_t best = kNone;
        walk_seen(old_slot, point, [&](std::uint32_t slot) {
            const Face& f = faces_[slot];
            if (f.alive && f.number < first_new && (best == kNone || f.number < faces_[best].number)) best = slot;
        });
        if (best != kNone) {
            join(best, point, above(best, point));
            return;
        }
        for (std::uint32_t k = 0; k < made_.size(); ++k) {
            const double d = above(made_[k], point);
            if (d > eps_) {
                pending_.push_back({k, point, d});
                return;
            }
        }
    }

    // The new faces' outside points, each face's in one run of the pool.
    void lay_out_pending()
    {
        std::size_t start = pool_.size();
        counts_.assign(made_.size(), 0);
        for (const Pending& p : pending_) ++counts_[p.face];
        for (std::uint32_t k = 0; k < made_.size(); ++k) {
            Face& f = faces_[made_[k]];
            f.start = start;
            f.room = counts_[k];
            start += counts_[k];
        }
        pool_.extend(start - pool_.size());
        for (const Pending& p : pending_) {
            Face& f = faces_[made_[p.face]];
            pool_[f.start + f.count++] = p.point;
            note_outside(made_[p.face], p.point, p.distance);
        }
        live_ += pending_.size();
        pending_.clear();
    }

    void step(std::uint32_t chosen)
    {
        const std::uint32_t eye = faces_[chosen].farthest;
        visible_.clear();
        if (above(chosen, eye) > eps_) walk_seen(chosen, eye, [&](std::uint32_t slot) { visible_.push_back(slot); });
        if (visible_.empty()) {
            drop_point(chosen, eye);
            return;
        }
        std::sort(visible_.begin(), visible_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return faces_[a].number < faces_[b].number; });
        for (std::uint32_t i = 0; i < visible_.size(); ++i) rank_[visible_[i]] = i;
        find_horizon();

        gathered_.clear();
        for (const std::uint32_t slot : visible_) {
            Face& f = faces_[slot];
            f.alive = false;
            live_ -= f.count;
            for (std::uint32_t k = 0; k < f.count; ++k) gathered_.push_back({pool_[f.start + k], slot});
        }
        const std::uint64_t first_new = next_number_;
        cone(eye);
        constexpr std::size_t kAhead = 8;  // points are scattered: load them ahead of use
        for (std::size_t i = 0; i < gathered_.size(); ++i) {
            if (i + kAhead < gathered_.size()) __builtin_prefetch(&points_[gathered_[i + kAhead].first]);
            const auto [point, slot] = gathered_[i];
            if (point != eye) reassign(point, slot, first_new);
        }
        lay_out_pending();
        queue_touched();
        compact_pool();
        for (const std::uint32_t slot : visible_) {
            rank_[slot] = kNone;
            free_.push_back(slot);
        }
    }

    std::span<const Vec3> points_;
    double eps_;
    Vec3 interior_;
    RandomAccessPodArray<Face> faces_;
    std::vector<std::uint32_t> free_;         // slots of faces dead before this step
    std::uint64_t next_number_ = 0;
    RandomAccessPodArray<std::uint32_t> pool_;          // outside points of the faces
    RandomAccessPodArray<std::uint32_t> spare_pool_;    // what compact_pool copies into
    std::size_t live_ = 0;                     // outside points of live faces
    FaceQueue queue_;
    // Per face slot: rank among the visible faces, walk stamp, queued flag.
    std::vector<std::uint32_t> rank_;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t stamp_counter_ = 0;
    std::vector<std::uint8_t> touched_flag_;
    std::vector<std::uint32_t> touched_;
    // Per point: the new faces' sides into and out of the eye.
    std::vector<std::uint64_t> eye_in_;
    std::vector<std::uint64_t> eye_out_;
    // Scratch of one step.
    std::vector<std::uint32_t> walk_;
    std::vector<std::uint32_t> visible_;
    std::vector<std::uint32_t> position_;
    std::vector<HorizonEdge> horizon_;
    std::vector<std::uint32_t> made_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> gathered_;  // point, its dead face
    struct Pending {
        std::uint32_t face;  // position in made_
        std::uint32_t point;
        double distance;
    };
    std::vector<Pending> pending_;
    std::vector<std::uint32_t> counts_;
};

// The four starting points, or none when the points lie within eps of one
// point, line or plane.
std::optional<std::array<std::uint32_t, 4>> simplex(std::span<const Vec3> points, double eps)
{
    std::uint32_t p0 = 0, p1 = 0;
    double pair = -1.0;
    for (int axis = 0; axis < 3; ++axis) {
        std::uint32_t lo = 0, hi = 0;
        for (std::uint32_t i = 1; i < points.size(); ++i) {
            const double c = coordinate(points[i], axis);
            if (c < coordinate(points[lo], axis)) lo = i;   // the first of equal ones
            if (c >= coordinate(points[hi], axis)) hi = i;  // the last of equal ones
        }
        const double d = distance(points[lo], points[hi]);
        if (d > pair) {
            pair = d;
            p0 = lo;
            p1 = hi;
        }
    }
    if (pair <= eps) return std::nullopt;
    const Vec3 along = points[p1] - points[p0];
    std::uint32_t p2 = 0;
    double spread = -1.0;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const double l = length(cross(points[i] - points[p0], along));
        if (l >= spread) {
            spread = l;
            p2 = i;
        }
    }
    if (spread <= pair * eps) return std::nullopt;
    const Vec3 n = cross(along, points[p2] - points[p0]);
    const Vec3 unit = n / length(n);
    std::uint32_t p3 = 0;
    double height = -1.0;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const double h = std::fabs(dot(unit, points[i] - points[p0]));
        if (h >= height) {
            height = h;
            p3 = i;
        }
    }
    if (height <= eps) return std::nullopt;
    return std::array<std::uint32_t, 4>{p0, p1, p2, p3};
}

}  // namespace

HullFace hull_face_from_points(std::span<const Vec3> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               Vec3 interior)
{
    const Vec3 pa = checked_at(points, a, "hull point");
    const Vec3 pb = checked_at(points, b, "hull point");
    const Vec3 pc = checked_at(points, c, "hull point");
    HullFace f{{a, b, c}, normalized_or_z(cross(pb - pa, pc - pa)), 0.0};
    if (dot(f.normal, interior - pa) > 0.0) {
        f.normal = -f.normal;
        std::swap(f.vertices[1], f.vertices[2]);
    }
    f.offset = dot(f.normal, pa);
    return f;
}

HullMesh quickhull_points(std::span<const Vec3> input)
{
    std::vector<Vec3> kept;
    std::span<const Vec3> points = input;
    if (!std::all_of(input.begin(), input.end(), is_finite)) {
        std::copy_if(input.begin(), input.end(), std::back_inserter(kept), is_finite);
        points = kept;
    }
    check_index_room(points.size(), 0, "hull point count");
    if (points.size() < 4) return {};
    double scale = 0.0;
    for (const Vec3 p : points) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const double eps = std::max(1e-10 * scale, std::numeric_limits<double>::min());
    const auto start = simplex(points, eps);
    if (!start) return {};
    Quickhull hull(points, eps);
    hull.start(*start);
    hull.run();
    return hull.output();
}

}  // namespace morvalden
