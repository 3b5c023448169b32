#pragma once
// The C boundary: handle conversion and the guard every export runs its body
// in, so that no exception reaches the host. An internal failure (or running
// out of memory) ends the call with its "nothing" value and sets the last error
// to "<operation>: <reason>".

#include <exception>
#include <new>

#include "capi/document/document.h"
#include "capi/lib/last_error.h"
#include "morvalden/morvalden.h"

namespace morvalden {

// The handle is the document itself, seen from C as an opaque type.
inline const Document* document_of(const MorvaldenDocument* handle) noexcept
{
    return reinterpret_cast<const Document*>(handle);
}
inline Document* document_of(MorvaldenDocument* handle) noexcept { return reinterpret_cast<Document*>(handle); }
inline MorvaldenDocument* handle_of(Document* doc) noexcept { return reinterpret_cast<MorvaldenDocument*>(doc); }

template <class Result, class Body>
Result guarded(const char* operation, Result nothing, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        set_last_error(operation, "out of memory");
    } catch (const std::exception& e) {
        set_last_error(operation, e.what());
    } catch (...) {
        set_last_error(operation, "internal failure");
    }
    return nothing;
}

template <class Body>
void guarded_void(const char* operation, Body&& body) noexcept
{
    guarded(operation, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace morvalden
