#pragma once
// The records of a parsed .brep text: its tables (locations, curves, surfaces,
// polygons, triangulations) and its shapes, as the file writes them. Every
// index held here is a 0-based position in a list of the same OccBrepFile, but
// only the readers that produce them promise anything about its range: users
// compare each index with its list before looking it up.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/boxed.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/transform.h"
#include "core/vec.h"

namespace morvalden {

// Placement of conics and elementary surfaces, as written. In parameter space
// (two-dimensional records) the axis is (0, 0, 1) for a counter-clockwise
// placement and (0, 0, -1) when the written y direction turns clockwise from x,
// so that z x x always gives the written sense.
struct OccAxes {
    Vec3 origin;
    Vec3 axis;
    Vec3 x_direction;
    Vec3 y_direction;
};

struct OccCurve {
    struct Line {
        Vec3 origin;
        Vec3 direction;
    };
    struct Circle {
        OccAxes axes;
        double radius = 0.0;
    };
    struct Ellipse {
        OccAxes axes;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    struct Parabola {
        OccAxes axes;
        double focal_length = 0.0;
    };
    struct Hyperbola {
        OccAxes axes;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    using Nurbs = NurbsCurve;
    struct Trimmed {
        double first = 0.0;
        double last = 0.0;
        Boxed<OccCurve> basis;
    };
    struct Offset {
        double distance = 0.0;
        Vec3 direction;  // (0, 0, 1) in parameter space, where the file writes none
        Boxed<OccCurve> basis;
    };

    using Kind = std::variant<Line, Circle, Ellipse, Parabola, Hyperbola, Nurbs, Trimmed, Offset>;
    Kind kind;
};

// A parameter-space curve: the same record with z = 0 everywhere.
using OccCurve2d = OccCurve;

struct OccSurface {
    // The plane alone keeps the written y direction (in its axes).
    struct Plane {
        OccAxes axes;
    };
    struct Cylinder {
        OccAxes axes;
        double radius = 0.0;
    };
    struct Cone {
        OccAxes axes;
        double radius = 0.0;
        double semi_angle = 0.0;
    };
    struct Sphere {
        OccAxes axes;
        double radius = 0.0;
    };
    struct Torus {
        OccAxes axes;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    struct Extrusion {
        Vec3 direction;
        OccCurve basis;
    };
    struct Revolution {
        Vec3 point;
        Vec3 direction;
        OccCurve basis;
    };
    using Nurbs = NurbsSurface;
    struct Trimmed {
        double u_first = 0.0;
        double u_last = 0.0;
        double v_first = 0.0;
        double v_last = 0.0;
        Boxed<OccSurface> basis;
    };
    struct Offset {
        double distance = 0.0;
        Boxed<OccSurface> basis;
    };

    using Kind = std::variant<Plane, Cylinder, Cone, Sphere, Torus, Extrusion, Revolution, Nurbs, Trimmed, Offset>;
    Kind kind;
};

// A finished placement: composed locations are multiplied out while read.
struct OccLocation {
    Transform transform;
};

struct OccPolygon3d {
    std::vector<Vec3> nodes;
    std::vector<double> parameters;  // one per node, or empty
    double deflection = 0.0;
};

struct OccPolygonOnTriangulation {
    std::vector<std::uint32_t> nodes;  // 0-based node positions, not checked against any triangulation
    std::vector<double> parameters;
    double deflection = 0.0;
};

struct OccTriangulation {
    std::vector<Vec3> nodes;
    std::vector<Vec2> uv_nodes;                        // one per node, or empty
    std::vector<std::array<std::uint32_t, 3>> triangles;  // each index below the node count
    std::vector<Vec3> normals;                         // one per node, or empty
    double deflection = 0.0;
};

enum class OccShapeKind : std::uint8_t { Vertex, Edge, Wire, Face, Shell, Solid, CompSolid, Compound };

enum class OccOrientation : std::uint8_t { Forward, Reversed, Internal, External };

struct OccShapeRef {
    std::uint64_t shape = 0;  // may equal the shape count (a written 0), which names no shape
    OccOrientation orientation = OccOrientation::Forward;
    std::optional<std::uint64_t> location;
};

struct OccEdgeCurve {
    struct Curve3d {
        std::uint64_t curve = 0;
        std::optional<std::uint64_t> location;
        double first = 0.0;
        double last = 0.0;
    };
    // On a closed surface (a seam) the edge has two parameter-space curves:
    // pcurve for its forward use, pcurve2 for its reversed one.
    struct CurveOnSurface {
        bool closed = false;
        std::uint64_t pcurve = 0;
        std::uint64_t pcurve2 = 0;
        std::uint64_t surface = 0;
        std::optional<std::uint64_t> location;
        double first = 0.0;
        double last = 0.0;
    };
    struct Regularity {
        std::uint64_t surface1 = 0;
        std::uint64_t surface2 = 0;
    };
    struct Polygon {};

    using Kind = std::variant<Curve3d, CurveOnSurface, Regularity, Polygon>;
    Kind kind;
};

struct OccShape {
    OccShapeKind kind = OccShapeKind::Vertex;
    std::optional<std::uint64_t> surface;           // faces
    std::optional<std::uint64_t> surface_location;  // faces
    std::optional<std::uint64_t> triangulation;     // faces
    std::optional<Vec3> point;                      // vertices
    std::vector<OccEdgeCurve> edge_curves;          // edges
    std::vector<OccShapeRef> children;
    double tolerance = 0.0;
    bool natural_restriction = false;
};

struct OccBrepFile {
    std::optional<OccShapeRef> root;
    std::vector<OccLocation> locations;
    std::vector<OccCurve2d> curves_2d;
    std::vector<OccCurve> curves;
    std::vector<OccSurface> surfaces;
    std::vector<OccPolygon3d> polygons_3d;
    std::vector<OccPolygonOnTriangulation> polygons_on_triangulations;
    std::vector<OccTriangulation> triangulations;
    std::vector<OccShape> shapes;
    std::uint32_t version = 1;
};

// "vertex", "edge", "wire", "face", "shell", "solid", "compsolid", "compound".
const char* occ_shape_kind_name(OccShapeKind kind) noexcept;

}  // namespace morvalden
