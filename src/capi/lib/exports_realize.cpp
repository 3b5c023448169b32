// Meshing every node at once, progress, cancelling and forgetting meshes.

#include "capi/document/realize.h"
#include "capi/lib/boundary.h"

using namespace morvalden;

extern "C" {

// The progress record points at the document's own counters and cancel flag, so
// morvalden_realized, morvalden_realize_total and morvalden_cancel act on the same atomics this
// run is given.
uint64_t morvalden_realize_meshes(MorvaldenDocument* doc, int skip_surface_nodes)
{
    return guarded("realize_meshes", std::uint64_t{0}, [&]() -> std::uint64_t {
        Document* d = document_of(doc);
        if (!d) return 0;
        const RealizeProgress progress{&d->realized, &d->total, &d->cancel};
        RealizeResult result = realize_meshes(*d, &progress, skip_surface_nodes != 0, available_processors());
        // A failure sets the last error, yet the count of meshed nodes is still returned, so a
        // nonzero result does not prove that the run had no failure.
        if (result.failure) set_last_error("realize_meshes", *result.failure);
        return result.meshed;
    });
}

uint64_t morvalden_realize_all(MorvaldenDocument* doc) { return morvalden_realize_meshes(doc, 0); }

uint64_t morvalden_realized(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    return d ? d->realized.load(std::memory_order_relaxed) : 0;
}

uint64_t morvalden_realize_total(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    return d ? d->total.load(std::memory_order_relaxed) : 0;
}

void morvalden_cancel(MorvaldenDocument* doc)
{
    // Relaxed order is enough because the flag is a bare signal and publishes no other data.
    if (Document* d = document_of(doc)) d->cancel.store(true, std::memory_order_relaxed);
}

void morvalden_forget_meshes(MorvaldenDocument* doc)
{
    guarded_void("forget_meshes", [&] {
        Document* d = document_of(doc);
        if (!d) return;
        d->scene->forget_meshes();
        // The total and the cancel flag keep their values here.
        d->realized.store(0, std::memory_order_relaxed);
    });
}

}  // extern "C"
