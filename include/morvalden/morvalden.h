/*
 * morvalden-capi: open CAD models, walk their node tree and read their geometry.
 *
 * Plain C interface, usable from C and C++. Conventions shared by every function:
 *  - A null document handle and an index out of range are allowed everywhere and
 *    answered with a fixed "nothing" value: NULL, 0, false, MORVALDEN_NO_NODE for
 *    a node index, 1.0 for the unit scale, the identity for a transform, or an
 *    all-zero record. Only the functions that can fail with a message (opening,
 *    saving, building meshlets, the pickers) write the calling thread's last
 *    error as part of their contract.
 *  - Nothing crosses into the host: an internal failure (or running out of memory)
 *    inside any function ends that call with its "nothing" value and sets the last
 *    error, which morvalden_last_error() returns.
 *  - Texts and arrays handed out are owned by the document and stay valid and
 *    unchanged until morvalden_close(), unless a function says otherwise. Texts are
 *    NUL-terminated UTF-8, cut at the first NUL byte of the model's text.
 *  - Node indices are uint32_t; coordinates come in the convention chosen at open.
 *  - Read-only functions may be called on one document from several threads at
 *    once; morvalden_close() and morvalden_forget_meshes() need exclusive use.
 */
#ifndef MORVALDEN_MORVALDEN_H
#define MORVALDEN_MORVALDEN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MORVALDEN_API __attribute__((visibility("default")))
#else
#define MORVALDEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opened model. */
typedef struct MorvaldenDocument MorvaldenDocument;

/* "No node" in every result that is a node index. */
#define MORVALDEN_NO_NODE 0xFFFFFFFFu

/* ---------------------------------------------------------------------------
 * Library, errors, formats
 * ------------------------------------------------------------------------- */

/* The library's version text ("0.5.1"), static. */
MORVALDEN_API const char* morvalden_version(void);

/* The calling thread's last error text, or NULL when none is set on this thread.
 * Valid until the next error is set on the same thread. A successful call does
 * not clear it, except where a function says so (morvalden_query,
 * morvalden_node_brep, morvalden_brep_manifold). */
MORVALDEN_API const char* morvalden_last_error(void);

/* Number of model formats this build reads. */
MORVALDEN_API uint32_t morvalden_format_count(void);
/* Display name of format `index` ("STEP"), or NULL at or beyond the count.
 * Static: valid until the process ends. */
MORVALDEN_API const char* morvalden_format_name(uint32_t index);
/* File extensions of format `index` joined with ";" ("step;stp"), or NULL. Static. */
MORVALDEN_API const char* morvalden_format_extensions(uint32_t index);

/* ---------------------------------------------------------------------------
 * Opening and closing
 * ------------------------------------------------------------------------- */

/* Coordinate convention presets for MorvaldenOpenOptions.convention. NATIVE keeps
 * the file's axes and units; the others convert axes and, unless file_units is
 * set, units (Z_UP_LEFT_CM into centimetres, the rest into metres). */
#define MORVALDEN_NATIVE 0u
#define MORVALDEN_Z_UP_LEFT_CM 1u
#define MORVALDEN_Y_UP_LEFT 2u
#define MORVALDEN_Y_UP_RIGHT 3u
#define MORVALDEN_BLENDER 4u

/* Axis codes of MorvaldenConvention: the target axis a file axis maps to. */
#define MORVALDEN_AXIS_X 0u
#define MORVALDEN_AXIS_Y 1u
#define MORVALDEN_AXIS_Z 2u
#define MORVALDEN_AXIS_NEG_X 3u
#define MORVALDEN_AXIS_NEG_Y 4u
#define MORVALDEN_AXIS_NEG_Z 5u

/* A custom convention (32 bytes). Only the low 8 bits of each field but
 * units_per_metre are examined. The three axes must be pairwise orthogonal, and
 * units_per_metre positive and finite unless file_units is set. */
typedef struct MorvaldenConvention {
    uint32_t x; /* axis code the file's x axis maps to */
    uint32_t y;
    uint32_t z;
    double units_per_metre; /* target units in one metre */
    uint32_t file_units;    /* nonzero: keep the file's units (scale 1) */
    uint32_t left_handed;   /* nonzero: the target system is left-handed */
} MorvaldenConvention;

/* One model member of a ZIP archive, offered to MorvaldenOpenOptions.pick_member. */
typedef struct MorvaldenArchiveMember {
    const char* path;      /* the member's path inside the archive */
    const char* extension; /* its lower-case extension */
    size_t depth;          /* number of '/'-separated segments of path */
} MorvaldenArchiveMember;

/* Called once, on the opening thread, with every candidate member in archive
 * order (texts valid during the call only; a text holding a NUL byte is passed as
 * ""); returns the position of the one to open, or count (or more) to decline. */
typedef size_t (*MorvaldenPickMember)(const MorvaldenArchiveMember* members, size_t count, void* data);

/* Options of the open functions (96 bytes). Fill with morvalden_open_options_init()
 * and change what you need; a field is read only when `size` covers it, so records
 * of older, shorter versions stay valid. NULL options mean all defaults. */
typedef struct MorvaldenOpenOptions {
    uint64_t size;                                 /* sizeof(MorvaldenOpenOptions); below 8 is an error */
    uint32_t convention;                           /* preset MORVALDEN_NATIVE .. MORVALDEN_BLENDER */
    const MorvaldenConvention* custom_convention;  /* when not NULL, replaces convention and file_units */
    uint8_t file_units;                            /* nonzero: keep the file's units (presets 1 to 4) */
    uint32_t uvs;                                  /* 0 or 1: world-space texture coordinates */
    uint32_t colors;                               /* 0 or 1: read colours */
    double source_meters_per_unit;                 /* unit of formats without one, in metres; 0: unsaid */
    const char* const* schemas;                    /* paths of EXPRESS schema files or directories */
    uint64_t schema_count;                         /* entries of schemas */
    const char* schema_text;                       /* one EXPRESS schema as text (not NUL-terminated) */
    uint64_t schema_text_len;                      /* its length in bytes */
    MorvaldenPickMember pick_member;               /* choice of a ZIP member; NULL lets the library choose */
    void* pick_member_data;                        /* handed back to pick_member */
} MorvaldenOpenOptions;

/* Sets size to 96 and every other field to zero (padding bytes untouched). NULL does nothing. */
MORVALDEN_API void morvalden_open_options_init(MorvaldenOpenOptions* options);

/* Opens a model file; the format comes from the path's extension (any letter
 * case). Returns a new document, or NULL with the last error set ("no path given",
 * "<path>: <system error>", "no reader for '<ext>'", an options message, or the
 * reader's failure).
 *
 * A ".zip" file opens the model inside it: among the members that a reader of
 * this build can read (nested archives are not opened), options->pick_member
 * chooses, or else the library takes the one with the fewest folders in its path
 * (the first in the archive among equals). Files the model names (OpenSCAD's
 * include and use) are looked up next to it inside the archive, never outside
 * it. morvalden_source_name gives the member's path. Archive failures: "not a zip
 * archive: <reason>", "the archive holds no files", "the archive held only .png,
 * .txt; no reader for any of them", "the caller declined every member of the
 * archive", "<member> is encrypted", "<member>: <reason>" for a member that cannot
 * be read (a member may not hold more than 2 GiB), or the reader's failure. */
MORVALDEN_API MorvaldenDocument* morvalden_open(const char* path, const MorvaldenOpenOptions* options);

/* Opens a model from `length` bytes, read only during the call. `format` names the
 * format like an extension (" .STEP " works; "zip" opens a model inside an archive
 * as morvalden_open does); bytes carry no file name, so it is required. Returns a
 * new document, or NULL with the last error set. */
MORVALDEN_API MorvaldenDocument* morvalden_open_memory(const uint8_t* data, size_t length, const char* format,
                                                     const MorvaldenOpenOptions* options);

/* Frees the document and everything it handed out. NULL does nothing. */
MORVALDEN_API void morvalden_close(MorvaldenDocument* doc);

/* The archive member the model came from, or NULL (plain file, memory, NULL doc). */
MORVALDEN_API const char* morvalden_source_name(const MorvaldenDocument* doc);

/* Length of one model unit in metres as the file declares it; 1.0 for NULL. */
MORVALDEN_API double morvalden_metres_per_unit(const MorvaldenDocument* doc);

/* ---------------------------------------------------------------------------
 * Node tree and properties
 * ------------------------------------------------------------------------- */

MORVALDEN_API uint32_t morvalden_node_count(const MorvaldenDocument* doc);
MORVALDEN_API uint32_t morvalden_root_count(const MorvaldenDocument* doc);
/* Node index of root `position`, or MORVALDEN_NO_NODE. */
MORVALDEN_API uint32_t morvalden_root(const MorvaldenDocument* doc, uint32_t position);
MORVALDEN_API uint32_t morvalden_node_child_count(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API uint32_t morvalden_node_child(const MorvaldenDocument* doc, uint32_t node, uint32_t position);
/* MORVALDEN_NO_NODE for a root. */
MORVALDEN_API uint32_t morvalden_node_parent(const MorvaldenDocument* doc, uint32_t node);
/* Number of parent links up from the node (a parent cycle gives node count + 1). */
MORVALDEN_API uint32_t morvalden_node_depth(const MorvaldenDocument* doc, uint32_t node);
/* The node this instance shows again, or MORVALDEN_NO_NODE. */
MORVALDEN_API uint32_t morvalden_node_instance_of(const MorvaldenDocument* doc, uint32_t node);
/* The node a host should select when this one is picked. */
MORVALDEN_API uint32_t morvalden_node_select_as(const MorvaldenDocument* doc, uint32_t node);
/* The file's visibility flag; true for bad arguments. */
MORVALDEN_API bool morvalden_node_visible(const MorvaldenDocument* doc, uint32_t node);
/* Writes the node's 4x4 column-major transform into out[16] (identity for bad
 * arguments; nothing when out is NULL). */
MORVALDEN_API void morvalden_node_transform(const MorvaldenDocument* doc, uint32_t node, double* out);
/* Writes the node's RGBA colour into out[4] when out is not NULL; false when it
 * has none. A geometry-less instance takes its target's colour. */
MORVALDEN_API bool morvalden_node_color(const MorvaldenDocument* doc, uint32_t node, float* out);
MORVALDEN_API const char* morvalden_node_name(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API const char* morvalden_node_kind(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API const char* morvalden_node_id(const MorvaldenDocument* doc, uint32_t node);
/* What produced the node's geometry ("brep", "csg", "curve", ...); an instance
 * without geometry answers for its target. */
MORVALDEN_API const char* morvalden_node_generator(const MorvaldenDocument* doc, uint32_t node);

/* Attribute kinds of MorvaldenAttribute.kind. */
#define MORVALDEN_ATTRIBUTE_NONE 0u
#define MORVALDEN_ATTRIBUTE_TEXT 1u
#define MORVALDEN_ATTRIBUTE_INTEGER 2u
#define MORVALDEN_ATTRIBUTE_REAL 3u
#define MORVALDEN_ATTRIBUTE_BOOLEAN 4u
#define MORVALDEN_ATTRIBUTE_LIST 5u
#define MORVALDEN_ATTRIBUTE_OTHER 6u

/* One typed attribute. text is set for TEXT, LIST ("[1, 2.5, true]") and OTHER. */
typedef struct MorvaldenAttribute {
    const char* key;
    uint32_t kind;
    const char* text;
    int64_t integer;
    double real;
    uint8_t boolean;
} MorvaldenAttribute;

MORVALDEN_API uint32_t morvalden_node_attribute_count(const MorvaldenDocument* doc, uint32_t node);
/* Attribute `position` of the node; all zero (kind NONE) for bad arguments. */
MORVALDEN_API MorvaldenAttribute morvalden_node_attribute(const MorvaldenDocument* doc, uint32_t node,
                                                          uint32_t position);

/* True when the node has geometry (itself or as an instance) and is not itself
 * the target of an instance (targets are drawn through their instances). */
MORVALDEN_API bool morvalden_node_can_mesh(const MorvaldenDocument* doc, uint32_t node);
/* True when the model already holds the node's mesh. */
MORVALDEN_API bool morvalden_node_is_meshed(const MorvaldenDocument* doc, uint32_t node);
/* Triangles meshing the node gives or would give; -1 when unknown. */
MORVALDEN_API int64_t morvalden_node_triangle_estimate(const MorvaldenDocument* doc, uint32_t node);

/* ---------------------------------------------------------------------------
 * Selecting nodes with a one-line filter, for example
 *     class == IfcWall and not visible
 *     props.Material in (Steel, 'Stainless Steel')
 *     name ~= '^bolt'          (a regular expression, searched, any letter case)
 *     within(class == IfcBuildingStorey and name == Level1)
 * Fields: class, name, id, visible, geometry, index, depth, children, instanced,
 * props (has any attribute) and props.NAME or a bare NAME (an attribute, letter
 * case ignored). Tests: == != < <= > >= with a number, word, 'text' or true/false;
 * in (a, b, ...); ~= 'pattern'; a field alone tests a flag or that an attribute
 * exists. Combine with and, or, not and parentheses; relations: within, child_of,
 * has, has_child, instance_of, instanced_by, each around a filter in parentheses.
 * ------------------------------------------------------------------------- */

/* Clears the last error, then tests every node against `filter` (NUL-terminated
 * UTF-8) and returns how many match. The first min(count, capacity) matching
 * node indices are written to `indices` in ascending order when it is not NULL;
 * call once with NULL to learn the count. Returns 0 for a NULL document (no
 * error), or 0 with the last error set: "no filter given", "the filter is not
 * valid UTF-8", or a parse error such as "expected a value (at byte 8)". A 0 with
 * no last error means that no node matched. */
MORVALDEN_API uint32_t morvalden_query(const MorvaldenDocument* doc, const char* filter, uint32_t* indices,
                                       uint32_t capacity);

/* ---------------------------------------------------------------------------
 * Node geometry. Computed on first request (meshing the node if needed) and kept:
 * a second call returns the same pointers. An instance without geometry answers
 * for its target. All-zero for bad arguments or a node without such geometry.
 * ------------------------------------------------------------------------- */

typedef struct MorvaldenMesh {
    const float* positions;   /* 3 per vertex */
    const float* normals;     /* 3 per vertex, or NULL */
    const float* uvs;         /* 2 per vertex, or NULL */
    const float* colors;      /* 4 per vertex (RGBA), or NULL */
    const uint32_t* indices;  /* 3 per triangle, counter-clockwise seen from outside */
    uint32_t vertex_count;
    uint32_t index_count;
} MorvaldenMesh;

typedef struct MorvaldenPolylines {
    const float* points;     /* 3 per point, polylines back to back */
    const uint32_t* counts;  /* points of each polyline (at least 2) */
    uint32_t polyline_count;
    uint32_t point_count;
} MorvaldenPolylines;

/* Rational cubic Bezier segments. */
typedef struct MorvaldenBeziers {
    const float* points;   /* 12 per segment: control points 0 to 3 */
    const float* weights;  /* 4 per segment */
    uint32_t segment_count;
} MorvaldenBeziers;

typedef struct MorvaldenBounds {
    float min[3];
    float max[3];
} MorvaldenBounds;

MORVALDEN_API MorvaldenMesh morvalden_node_mesh(const MorvaldenDocument* doc, uint32_t node);
/* The node's edges, curves (curve nodes) and isocurves as polylines. */
MORVALDEN_API MorvaldenPolylines morvalden_node_edges(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API MorvaldenPolylines morvalden_node_curves(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API MorvaldenPolylines morvalden_node_isocurves(const MorvaldenDocument* doc, uint32_t node);
/* The same three families as exact Bezier segments. */
MORVALDEN_API MorvaldenBeziers morvalden_node_edge_beziers(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API MorvaldenBeziers morvalden_node_curve_beziers(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API MorvaldenBeziers morvalden_node_isocurve_beziers(const MorvaldenDocument* doc, uint32_t node);
/* The node's bounding box (not placed). */
MORVALDEN_API MorvaldenBounds morvalden_node_bounds(const MorvaldenDocument* doc, uint32_t node);
/* The box of the whole placed scene; meshes every node first, on worker threads. */
MORVALDEN_API MorvaldenBounds morvalden_bounds(const MorvaldenDocument* doc);

/* ---------------------------------------------------------------------------
 * Exact faces for hosts that render trimmed surfaces on the GPU. Everything here
 * is in the model's own units and axes; morvalden_surface_matrix takes it into
 * the document's converted frame. Kept until morvalden_close like the node
 * geometry above; all-zero (or false) for bad arguments or a node without faces.
 * ------------------------------------------------------------------------- */

/* Packed faces: every pointer points into one per-node buffer. */
typedef struct MorvaldenSurfaces {
    const void* faces;       /* face records of 144 bytes */
    uint32_t face_count;
    const uint32_t* loops;   /* pairs: first point in uvs, point count */
    uint32_t loop_count;     /* pairs */
    const float* uvs;        /* pairs: u, v */
    uint32_t uv_count;       /* points */
    const float* curves;     /* records: x, y, z, parameter */
    uint32_t curve_count;    /* records */
    const float* nurbs;      /* words */
    uint32_t nurbs_count;    /* words */
} MorvaldenSurfaces;

MORVALDEN_API MorvaldenSurfaces morvalden_node_surfaces(const MorvaldenDocument* doc, uint32_t node);
/* A coarse mesh of the node's faces, cells_per_side x cells_per_side cells per
 * face before trimming. The grid size is capped (at 256, and lower for nodes of
 * many faces); each capped size has its own mesh. */
MORVALDEN_API MorvaldenMesh morvalden_node_surface_proxy_mesh(const MorvaldenDocument* doc, uint32_t node,
                                                              uint32_t cells_per_side);
/* The boundaries of the node's faces and lines of constant parameter across them. */
MORVALDEN_API MorvaldenPolylines morvalden_node_surface_edges(const MorvaldenDocument* doc, uint32_t node);
MORVALDEN_API MorvaldenPolylines morvalden_node_surface_isocurves(const MorvaldenDocument* doc, uint32_t node);
/* True when the segment from a to b meets one of the node's faces; the nearest
 * hit to a is then written to hit. False, writing nothing, when a pointer is NULL. */
MORVALDEN_API bool morvalden_node_surface_pick(const MorvaldenDocument* doc, uint32_t node, const double a[3],
                                               const double b[3], double hit[3]);
/* The box of the node's faces in the converted frame, then placed by matrix
 * (column-major 4 x 4, bottom row ignored; NULL for the identity). */
MORVALDEN_API MorvaldenBounds morvalden_node_bounds_placed(const MorvaldenDocument* doc, uint32_t node,
                                                           const double matrix[16]);
/* The column-major 4 x 4 matrix from the model's own frame to the converted one. */
MORVALDEN_API void morvalden_surface_matrix(const MorvaldenDocument* doc, float out[16]);

/* ---------------------------------------------------------------------------
 * Levels of detail: three coarser index lists over a node's own vertex arrays,
 * each a further simplification of the one before (about a quarter of its
 * triangles), with an error in the document's length unit that never falls
 * from one level to the next. Built on the first request for a level other
 * than 0 and kept until morvalden_close.
 * ------------------------------------------------------------------------- */

/* The number of levels besides the full mesh: 3. */
MORVALDEN_API uint32_t morvalden_lod_levels(void);
/* Level 0 is morvalden_node_mesh. Levels 1 to 3 give the same vertex arrays and
 * vertex count as morvalden_node_mesh with that level's indices (the indices
 * pointer may be NULL for a level that kept no triangle). All-zero for a higher
 * level, a node without a mesh or bad arguments. */
MORVALDEN_API MorvaldenMesh morvalden_node_mesh_lod(const MorvaldenDocument* doc, uint32_t node, uint32_t level);
/* The error of levels 1 to 3: how far the level's surface may lie from the
 * full mesh, in length units. 0 for level 0, a higher level, a node without a
 * mesh or bad arguments. */
MORVALDEN_API float morvalden_node_lod_error(const MorvaldenDocument* doc, uint32_t node, uint32_t level);

/* ---------------------------------------------------------------------------
 * Meshlets of any indexed triangle mesh the host passes, flat or as a
 * hierarchy: the meshlets of level 0 cover the mesh; each higher level replaces
 * groups of up to 16 meshlets of the level below by simplified meshlets that
 * name them as children, with an error bound at least that of every child.
 * The set belongs to the host, depends on no document, may be read from several
 * threads, and is freed with morvalden_meshlets_free.
 * ------------------------------------------------------------------------- */

typedef struct MorvaldenMeshlets MorvaldenMeshlets;

/* Splits the mesh (positions and normals 3 floats per vertex, normals may be
 * NULL; 3 indices per triangle) into meshlets of at most max_triangles
 * triangles and max_vertices vertices; with hierarchy nonzero, builds the
 * hierarchy. Triangles naming a vertex at or beyond vertex_count, or one vertex
 * twice, are left out. Returns NULL with the last error set: "meshlets need
 * positions and indices", "a meshlet holds at least one triangle and three
 * vertices", "meshlet positions must be finite" (a NaN or infinite
 * coordinate), "that mesh has no triangles to split". */
MORVALDEN_API MorvaldenMeshlets* morvalden_meshlets_build(const float* positions, const float* normals,
                                                          size_t vertex_count, const uint32_t* indices,
                                                          size_t index_count, uint32_t max_triangles,
                                                          uint32_t max_vertices, int hierarchy);
/* Number of meshlets; a meshlet's number is its position, level after level. 0 for NULL. */
MORVALDEN_API uint32_t morvalden_meshlets_count(const MorvaldenMeshlets* meshlets);
/* Frees the set; NULL does nothing. */
MORVALDEN_API void morvalden_meshlets_free(MorvaldenMeshlets* meshlets);
/* Counts of meshlet `meshlet`: vertices, triangles, children; 0 for NULL or a
 * number at or beyond the count. */
MORVALDEN_API uint32_t morvalden_meshlet_vertex_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
MORVALDEN_API uint32_t morvalden_meshlet_triangle_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
MORVALDEN_API uint32_t morvalden_meshlet_child_count(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
/* The group it was made from (its own number on level 0), its level, and its
 * error bound in the mesh's length unit (0 on level 0); 0 for bad arguments. */
MORVALDEN_API uint32_t morvalden_meshlet_group(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
MORVALDEN_API uint32_t morvalden_meshlet_level(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
MORVALDEN_API float morvalden_meshlet_error(const MorvaldenMeshlets* meshlets, uint32_t meshlet);
/* Copy the meshlet's arrays into the host's: positions and normals 3 floats
 * per vertex (normals only when the meshlet has them: always above level 0,
 * on level 0 when normals were given), local indices 3 per triangle, children
 * one meshlet number each. The host sizes the arrays from the counts. Nothing
 * is written for bad arguments or a NULL array. */
MORVALDEN_API void morvalden_meshlet_positions(const MorvaldenMeshlets* meshlets, uint32_t meshlet, float* out);
MORVALDEN_API void morvalden_meshlet_normals(const MorvaldenMeshlets* meshlets, uint32_t meshlet, float* out);
MORVALDEN_API void morvalden_meshlet_indices(const MorvaldenMeshlets* meshlets, uint32_t meshlet, uint32_t* out);
MORVALDEN_API void morvalden_meshlet_children(const MorvaldenMeshlets* meshlets, uint32_t meshlet, uint32_t* out);

/* ---------------------------------------------------------------------------
 * Collision shapes: the simplest shape that fits a node's mesh. A closed mesh
 * within 2 % of a box, sphere, capsule or cylinder is that primitive; other
 * closed meshes get a convex hull of at most `budget` triangles (0 means 255);
 * the rest an oriented box. Every shape carries the oriented box whose axes are
 * the principal directions of the surface. Built once per node and budget and
 * kept until morvalden_close, arrays included, whatever budgets follow.
 * ------------------------------------------------------------------------- */

#define MORVALDEN_COLLISION_ORIENTED_BOX 0u
#define MORVALDEN_COLLISION_BOX 1u
#define MORVALDEN_COLLISION_SPHERE 2u
#define MORVALDEN_COLLISION_CAPSULE 3u
#define MORVALDEN_COLLISION_CYLINDER 4u
#define MORVALDEN_COLLISION_CONVEX_HULL 5u

/* 200 bytes. The caller sets size to at least 200 before the call. */
typedef struct MorvaldenCollision {
    uint32_t size;             /* in: the size allocated; out: 200 */
    uint32_t kind;             /* MORVALDEN_COLLISION_... */
    uint32_t flag;             /* reserved, 0 */
    uint32_t axis;             /* capsule, cylinder: the frame axis (0, 1, 2) they run along */
    double frame[16];          /* column-major 4 x 4: axes 0, 1, 2 (orthonormal, right-handed), centre */
    double half_extents[3];    /* the oriented box's half sizes along axes 0, 1, 2 */
    double radius;             /* sphere, capsule, cylinder */
    double length;             /* capsule: between the cap centres; cylinder: full height */
    double fit_error;          /* how far the mesh lies from the shape, relative to the box's size */
    uint32_t hull_vertex_count;
    uint32_t hull_index_count; /* 3 per triangle */
} MorvaldenCollision;

/* The hull of a CONVEX_HULL shape; all-zero for other kinds. */
typedef struct MorvaldenHull {
    const float* vertices;   /* 3 per vertex */
    const uint32_t* indices; /* 3 per triangle, counter-clockwise seen from outside */
    uint32_t vertex_count;
    uint32_t index_count;
} MorvaldenHull;

/* Fills *out and returns true; false, writing nothing, for a NULL out, a size
 * below 200, bad arguments or a node without a mesh (asking again once it has
 * one works). */
MORVALDEN_API bool morvalden_node_collision(const MorvaldenDocument* doc, uint32_t node, uint32_t budget,
                                            MorvaldenCollision* out);
MORVALDEN_API MorvaldenHull morvalden_node_collision_hull(const MorvaldenDocument* doc, uint32_t node,
                                                          uint32_t budget);

/* ---------------------------------------------------------------------------
 * Placements: every placed piece of geometry with instances expanded, for hosts
 * that draw the whole scene without walking the tree.
 * ------------------------------------------------------------------------- */

MORVALDEN_API uint32_t morvalden_placement_count(const MorvaldenDocument* doc);
/* The node whose geometry this placement draws. */
MORVALDEN_API uint32_t morvalden_placement_geometry(const MorvaldenDocument* doc, uint32_t position);
/* The node to select when this placement is picked. */
MORVALDEN_API uint32_t morvalden_placement_select(const MorvaldenDocument* doc, uint32_t position);
/* Writes the placement's 4x4 column-major transform into out[16] (identity for
 * bad arguments; nothing when out is NULL). */
MORVALDEN_API void morvalden_placement_transform(const MorvaldenDocument* doc, uint32_t position, double* out);

/* ---------------------------------------------------------------------------
 * Meshing in bulk. Meshes every node on worker threads (as many as the process
 * may use; a small model on the calling thread alone) so that later mesh
 * requests are instant. Another thread may watch the
 * progress counters and cancel while a run is under way.
 * ------------------------------------------------------------------------- */

/* Returns the number of nodes that got a mesh in this run. With skip_surface_nodes
 * nonzero, nodes the model gives as surfaces are not meshed. A node whose meshing
 * fails counts as without a mesh; the first such failure becomes the last error. */
MORVALDEN_API uint64_t morvalden_realize_meshes(MorvaldenDocument* doc, int skip_surface_nodes);
/* morvalden_realize_meshes(doc, 0). */
MORVALDEN_API uint64_t morvalden_realize_all(MorvaldenDocument* doc);
/* Nodes processed so far by the current or last run. */
MORVALDEN_API uint64_t morvalden_realized(const MorvaldenDocument* doc);
/* Nodes to process in the current or last run. */
MORVALDEN_API uint64_t morvalden_realize_total(const MorvaldenDocument* doc);
/* Stops bulk meshing before the next node; later runs on this document mesh nothing. */
MORVALDEN_API void morvalden_cancel(MorvaldenDocument* doc);

/* Drops the meshes the model holds (and resets morvalden_realized to 0). Arrays
 * already handed out stay valid. Needs exclusive use of the document. */
MORVALDEN_API void morvalden_forget_meshes(MorvaldenDocument* doc);

/* ---------------------------------------------------------------------------
 * Handing a B-rep to the modelling kernel (morvalden-ostrevayne-capi) without
 * copying it. A handle points at the B-rep record inside a shared block whose
 * atomic 64-bit strong count lies 16 bytes before the handle (the weak count 8
 * bytes before it); the kernel takes its own reference on the same block. Pass
 * the kernel the handle together with morvalden_brep_layout_id(): it refuses
 * B-reps from a library built differently from itself.
 * ------------------------------------------------------------------------- */

/* A shared, reference-counted B-rep. */
typedef struct MorvaldenBrep MorvaldenBrep;

/* The counts of the closed-manifold check of a B-rep (eight uint32_t; a count
 * that does not fit is 0xFFFFFFFF). */
typedef struct MorvaldenManifold {
    uint32_t faces;
    uint32_t edges;
    uint32_t parts;             /* distinct vertices the check finds where coedge ends meet */
    uint32_t open_edges;        /* edges bordered by one face only */
    uint32_t nonmanifold_edges; /* edges bordered by three or more faces */
    uint32_t pinched_vertices;  /* vertices where separate fans of faces only touch */
    uint32_t is_manifold;       /* 1: no non-manifold edge and no pinched vertex */
    uint32_t is_closed;         /* 1: manifold, no open edge and at least one face */
} MorvaldenManifold;

/* A new reference to the node's B-rep (an instance without geometry answers for
 * its target), owned by the host: release it with morvalden_brep_release. It
 * stays valid after morvalden_close. In the model's own units and axes. On
 * success the last error is cleared; NULL with the last error set for a NULL
 * document ("no scene given"), an index out of range ("no node N: the scene has
 * M") or a node without a B-rep ("node N has no brep: ..."). */
MORVALDEN_API MorvaldenBrep* morvalden_node_brep(const MorvaldenDocument* doc, uint32_t node);

/* Drops one reference; the last one frees the B-rep. Any thread; NULL does nothing. */
MORVALDEN_API void morvalden_brep_release(MorvaldenBrep* brep);

/* The layout identifier of this build's B-rep record ("morvalden-brep 0.5.1 src
 * ... release []"): static, the same pointer on every call, never NULL. */
MORVALDEN_API const char* morvalden_brep_layout_id(void);

/* Runs the closed-manifold check and writes its counts to *out; true on success,
 * with the last error cleared. False with the last error set for a NULL brep
 * ("no brep given") or a NULL out ("manifold: null output"). */
MORVALDEN_API bool morvalden_brep_manifold(const MorvaldenBrep* brep, MorvaldenManifold* out);

/* ---------------------------------------------------------------------------
 * Saving meshes and scenes. Paths and format names are NUL-terminated UTF-8.
 * A file is replaced only once it is complete: a failed save leaves what the
 * path held. On failure the save functions return false and set the last error
 * ("no path given", "no format given", "no scene given", or the writer's
 * message); the path is checked first, then the format, then the document.
 * When the document's convention is left-handed, every saved triangle lists its
 * corners in reverse order.
 * ------------------------------------------------------------------------- */

/* Number of mesh formats (6): stl, stl-ascii, msh, glb, gltf, obj. */
MORVALDEN_API uint32_t morvalden_mesh_format_count(void);
/* Name of mesh format `position` ("stl-ascii"), or NULL at or beyond the count. Static. */
MORVALDEN_API const char* morvalden_mesh_format(uint32_t position);
/* Its file extension without the dot ("stl"), or NULL. Static. */
MORVALDEN_API const char* morvalden_mesh_format_extension(uint32_t position);
/* Its label for menus ("STL (ASCII)"), or NULL. Static. */
MORVALDEN_API const char* morvalden_mesh_format_label(uint32_t position);

/* Saves the node's mesh (an instance's target's mesh) in the named mesh format,
 * matched byte for byte. "node N has no mesh to write" for a node without one,
 * "no mesh writer is registered as "NAME"" for an unknown format. */
MORVALDEN_API bool morvalden_node_save_mesh(const MorvaldenDocument* doc, uint32_t node, const char* path,
                                            const char* format);

/* Saves every placement of the scene: "gltf" (JSON text, buffer embedded),
 * "glb", or "obj" (one object per placement, plus a material library named
 * after the OBJ file with the extension "mtl" when the scene has colours; the
 * OBJ's "mtllib" line names that very file). Another format: "no scene writer
 * is registered as "NAME" (glb, gltf, obj)". With "obj", a failed material
 * library leaves the OBJ file written and returns false. */
MORVALDEN_API bool morvalden_scene_save(const MorvaldenDocument* doc, const char* path, const char* format);

/* ---------------------------------------------------------------------------
 * Diagnostics and schemas
 * ------------------------------------------------------------------------- */

/* Problems noted while reading the file. */
MORVALDEN_API uint32_t morvalden_diagnostic_count(const MorvaldenDocument* doc);
MORVALDEN_API const char* morvalden_diagnostic(const MorvaldenDocument* doc, uint32_t position);
/* Asks the model again for problems met while building geometry and returns their
 * number; morvalden_geometry_diagnostic reads the list of the last refresh. */
MORVALDEN_API uint32_t morvalden_geometry_diagnostic_count(const MorvaldenDocument* doc);
MORVALDEN_API const char* morvalden_geometry_diagnostic(const MorvaldenDocument* doc, uint32_t position);

/* The schema the file names ("" when the format records none). */
MORVALDEN_API const char* morvalden_schema(const MorvaldenDocument* doc);
/* The schema the file was read with ("" when the format records none). */
MORVALDEN_API const char* morvalden_schema_read(const MorvaldenDocument* doc);

/* File pickers: this build has none; NULL with the last error set. */
MORVALDEN_API const char* morvalden_pick_file(void);
MORVALDEN_API const char* morvalden_pick_save(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVALDEN_MORVALDEN_H */
