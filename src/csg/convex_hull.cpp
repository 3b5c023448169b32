// C. B. Barber, D. P. Dobkin, H. Huhdanpaa, "The Quickhull algorithm for convex hulls", 1996.
// K. L. Clarkson, P. W. Shor, "Applications of random sampling in computational geometry, II", 1989 (conflict lists).
#include "csg/convex_hull.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "core/bounds.h"
#include "core/flat_index_map.h"
#include "core/index_room.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();

// The hull adds, pass by pass, the candidate whose greatest signed distance
// over all faces is largest (the earliest point on ties), and drops for good
// every candidate that no face sees. Testing every candidate against every
// face in each pass is quadratic; instead every point keeps the list of faces
// that see it and every face the list of points it is seen by. A face made on
// a horizon edge can only be seen by points that saw one of the two faces on
// that edge before, so only their points are tested against it. The lists
// decide exactly what the full passes would: the same point is added in the
// same pass.
struct Face {
    std::uint32_t v[3];
    std::uint32_t neighbour[3];  // across the edge v[k] -> v[k + 1]
    Vec3 origin;                 // the point of v[0]
    Vec3 normal;                 // (b - a) x (c - a), not normalised
    double length = 0.0;         // of the normal; not above the machine epsilon: sees nothing
    std::uint32_t position = 0;  // in the face list
    bool alive = true;
    std::vector<std::uint32_t> seen_by;  // points; dead ones are skipped when read
};

double signed_distance(const Face& f, Vec3 p) noexcept
{
    if (!(f.length > std::numeric_limits<double>::epsilon())) return kLowest;
    return dot(f.normal, p - f.origin) / f.length;
}

struct HeapEntry {
    double distance;
    std::uint32_t point;
    std::uint32_t version;
};

struct LessUrgent {
    bool operator()(const HeapEntry& a, const HeapEntry& b) const noexcept
    {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.point > b.point;
    }
};

class Hull {
public:
    Hull(std::vector<Vec3> points, double eps) : p_(std::move(points)), eps_(eps)
    {
        const std::size_t n = p_.size();
        alive_.assign(n, 1);
        sees_.resize(n);
        version_.assign(n, 0);
        best_.assign(n, kLowest);
        point_stamp_.assign(n, 0);
        start_of_.assign(n, kNone);
        end_of_.assign(n, kNone);
        vertex_stamp_.assign(n, 0);
    }

    void start(std::uint32_t f, std::uint32_t u, std::uint32_t v, std::uint32_t k)
    {
        const std::uint32_t corners[4][3] = {{f, u, v}, {f, v, k}, {f, k, u}, {u, k, v}};
        for (const auto& c : corners) add_face(c[0], c[1], c[2]);
        for (std::uint32_t a = 0; a < 4; ++a) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t from = faces_[a].v[e], to = faces_[a].v[(e + 1) % 3];
                for (std::uint32_t b = 0; b < 4; ++b) {
                    for (int g = 0; g < 3; ++g) {
                        if (faces_[b].v[g] == to && faces_[b].v[(g + 1) % 3] == from) faces_[a].neighbour[e] = b;
                    }
                }
            }
        }
        for (std::uint32_t q = 0; q < p_.size(); ++q) {
            for (std::uint32_t face = 0; face < 4; ++face) {
                const double d = signed_distance(faces_[face], p_[q]);
                if (d > eps_) link(q, face, d);
            }
            refresh(q);
        }
    }

    void run()
    {
        while (!heap_.empty()) {
            const HeapEntry top = heap_.top();
            heap_.pop();
            if (!alive_[top.point] || top.version != version_[top.point]) continue;
            alive_[top.point] = 0;
            add_point(top.point);
        }
    }

    TriangleMesh mesh() const
    {
        TriangleMesh out;
        for (const std::uint32_t id : order_) {
            const Face& f = faces_[id];
            add_flat_triangle(out, p_[f.v[0]], p_[f.v[1]], p_[f.v[2]]);
        }
        return out;
    }

private:
    std::uint32_t add_face(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        check_index_room(faces_.size(), 1, "hull face count");
        Face f;
        f.v[0] = a;
        f.v[1] = b;
        f.v[2] = c;
        f.neighbour[0] = f.neighbour[1] = f.neighbour[2] = kNone;
        f.origin = p_[a];
        f.normal = cross(p_[b] - p_[a], p_[c] - p_[a]);
        f.length = length(f.normal);
        f.position = static_cast<std::uint32_t>(order_.size());
        const auto id = static_cast<std::uint32_t>(faces_.size());
        faces_.push_back(std::move(f));
        face_stamp_.push_back(0);
        order_.push_back(id);
        return id;
    }

    void link(std::uint32_t point, std::uint32_t face, double distance)
    {
        faces_[face].seen_by.push_back(point);
        sees_[point].push_back({face, distance});
    }

    // Recomputes the point's greatest distance over the live faces that see
    // it; a point that no face sees is inside for good.
    void refresh(std::uint32_t q)
    {
        std::vector<Seen>& list = sees_[q];
        double best = kLowest;
        std::size_t kept = 0;
        for (const Seen& seen : list) {
            if (!faces_[seen.face].alive) continue;
            list[kept++] = seen;
            best = std::max(best, seen.distance);
        }
        list.resize(kept);
        if (kept == 0) {
            alive_[q] = 0;
            list = {};
            return;
        }
        // An unchanged distance keeps the entry already queued.
        if (best == best_[q] && version_[q] != 0) return;
        best_[q] = best;
        heap_.push({best, q, ++version_[q]});
    }

    void add_point(std::uint32_t q)
    {
        ++pass_;
        // The faces q sees, the seed being the farthest (the earliest in the face list on ties).
        visible_.clear();
        std::uint32_t seed = kNone;
        double seed_distance = kLowest;
        for (const Seen& seen : sees_[q]) {
            const std::uint32_t face = seen.face;
            if (!faces_[face].alive) continue;
            visible_.push_back(face);
            face_stamp_[face] = pass_;
            const double d = seen.distance;
            if (seed == kNone || d > seed_distance ||
                (d == seed_distance && faces_[face].position < faces_[seed].position)) {
                seed = face;
                seed_distance = d;
            }
        }
        sees_[q] = {};
        if (seed == kNone) return;

        // The visible faces must form one piece through shared edges, bounded by one horizon loop.
        region_.clear();
        region_.push_back(seed);
        face_stamp_[seed] = pass_ + 1;
        for (std::size_t i = 0; i < region_.size(); ++i) {
            for (const std::uint32_t g : faces_[region_[i]].neighbour) {
                if (g != kNone && face_stamp_[g] == pass_) {
                    face_stamp_[g] = pass_ + 1;
                    region_.push_back(g);
                }
            }
        }
        ++pass_;  // faces of the region now carry pass_
        if (region_.size() != visible_.size()) return;

        horizon_.clear();
        for (const std::uint32_t face : region_) {
            const Face& f = faces_[face];
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t g = f.neighbour[e];
                if (g != kNone && face_stamp_[g] == pass_) continue;
                horizon_.push_back({f.v[e], f.v[(e + 1) % 3], face, g});
            }
        }
        // Every horizon vertex starts one edge and ends one edge.
        for (std::size_t i = 0; i < horizon_.size(); ++i) {
            const Edge& e = horizon_[i];
            if (vertex_stamp_[e.from] == pass_) return;
            vertex_stamp_[e.from] = pass_;
            start_of_[e.from] = static_cast<std::uint32_t>(i);
            end_of_[e.from] = kNone;
        }
        for (std::size_t i = 0; i < horizon_.size(); ++i) {
            const Edge& e = horizon_[i];
            if (vertex_stamp_[e.to] != pass_ || end_of_[e.to] != kNone) return;
            end_of_[e.to] = static_cast<std::uint32_t>(i);
        }

        // Remove the visible faces, the highest list positions first.
        positions_.clear();
        for (const std::uint32_t face : region_) positions_.push_back(faces_[face].position);
        std::sort(positions_.begin(), positions_.end(), std::greater<>());
        for (const std::uint32_t at : positions_) {
            const std::uint32_t last = order_.back();
            order_[at] = last;
            faces_[last].position = at;
            order_.pop_back();
        }
        for (const std::uint32_t face : region_) faces_[face].alive = false;

        // A fan of new faces over the horizon.
        const auto first_new = static_cast<std::uint32_t>(faces_.size());
        for (const Edge& e : horizon_) add_face(e.from, e.to, q);
        for (std::size_t i = 0; i < horizon_.size(); ++i) {
            const Edge& e = horizon_[i];
            Face& f = faces_[first_new + i];
            f.neighbour[0] = e.kept;
            f.neighbour[1] = first_new + start_of_[e.to];
            f.neighbour[2] = first_new + end_of_[e.from];
            if (e.kept != kNone) {
                for (std::uint32_t& back : faces_[e.kept].neighbour) {
                    if (back == e.removed) back = first_new + static_cast<std::uint32_t>(i);
                }
            }
        }

        // Only points that saw a face on either side of a horizon edge can see its new face.
        for (std::size_t i = 0; i < horizon_.size(); ++i) {
            const Edge& e = horizon_[i];
            const auto face = first_new + static_cast<std::uint32_t>(i);
            ++stamp_;
            const auto test = [&](std::uint32_t from) {
                for (const std::uint32_t point : faces_[from].seen_by) {
                    if (!alive_[point] || point_stamp_[point] == stamp_) continue;
                    point_stamp_[point] = stamp_;
                    const double d = signed_distance(faces_[face], p_[point]);
                    if (d > eps_) {
                        link(point, face, d);
                        touched_.push_back(point);
                    }
                }
            };
            test(e.removed);
            if (e.kept != kNone) test(e.kept);
        }
        for (const std::uint32_t face : region_) {
            for (const std::uint32_t point : faces_[face].seen_by) {
                if (alive_[point]) touched_.push_back(point);
            }
            faces_[face].seen_by = {};
        }
        ++stamp_;
        for (const std::uint32_t point : touched_) {
            if (point_stamp_[point] == stamp_ || !alive_[point]) continue;
            point_stamp_[point] = stamp_;
            refresh(point);
        }
        touched_.clear();
    }

    struct Edge {
        std::uint32_t from, to;
        std::uint32_t removed, kept;
    };

    std::vector<Vec3> p_;
    double eps_;
    std::vector<Face> faces_;
    std::vector<std::uint32_t> order_;  // the face list
    std::vector<std::uint64_t> face_stamp_;
    std::vector<std::uint8_t> alive_;  // still a candidate
    struct Seen {
        std::uint32_t face;
        double distance;
    };
    std::vector<std::vector<Seen>> sees_;
    std::vector<double> best_;  // the greatest distance of a live candidate, as last pushed
    std::vector<std::uint32_t> version_;
    std::vector<std::uint64_t> point_stamp_;
    std::vector<std::uint32_t> start_of_, end_of_;
    std::vector<std::uint64_t> vertex_stamp_;
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, LessUrgent> heap_;
    std::vector<std::uint32_t> visible_, region_, positions_, touched_;
    std::vector<Edge> horizon_;
    std::uint64_t pass_ = 0;
    std::uint64_t stamp_ = 0;
};

}  // namespace

TriangleMesh convex_hull(std::span<const Vec3> points)
{
    std::vector<Vec3> unique;
    {
        FlatIndexMap<PointKey, PointKeyHash> seen(points.size());
        for (const Vec3& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            check_index_room(unique.size(), 1, "hull point count");
            const auto fresh = static_cast<std::uint32_t>(unique.size());
            if (seen.insert(point_key(p), fresh) == fresh) unique.push_back(p);
        }
    }
    if (unique.size() < 4) return {};

    const Box3 box = box_of(unique);
    const Vec3 ext = box.extent_or_zero();
    const double eps = 1e-9 * std::max({1.0, ext.x, ext.y, ext.z});

    const auto n = static_cast<std::uint32_t>(unique.size());
    std::uint32_t f = 0, g = 0;
    for (std::uint32_t i = 1; i < n; ++i) {
        if (unique[i].x < unique[f].x) f = i;
        if (unique[i].x > unique[g].x) g = i;
    }
    const Vec3 pf = unique[f];
    const double L = distance(unique[g], pf);
    if (eps >= L || !(L > 1e-30)) return {};
    const Vec3 d = (unique[g] - pf) / L;

    std::uint32_t h = 0;
    double best = -1.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec3 r = unique[i] - pf;
        const double off = length(r - d * dot(r, d));
        if (off > best) {
            best = off;
            h = i;
        }
    }
    if (eps >= best) return {};

    Vec3 normal = cross(unique[g] - pf, unique[h] - pf);
    const double nl = length(normal);
    if (!(nl > 1e-30)) return {};
    normal = normal / nl;
    std::uint32_t k = 0;
    best = -1.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double off = std::fabs(dot(normal, unique[i] - pf));
        if (off > best) {
            best = off;
            k = i;
        }
    }
    if (eps >= best) return {};
    const bool above = dot(normal, unique[k] - pf) > 0.0;
    const std::uint32_t u = above ? h : g, v = above ? g : h;

    Hull hull(std::move(unique), eps);
    hull.start(f, u, v, k);
    hull.run();
    return hull.mesh();
}

}  // namespace morvalden
