// Selecting nodes with a filter text.

#include <algorithm>

#include "capi/lib/boundary.h"
#include "capi/utils/query/query_eval.h"
#include "codec/utf8_text.h"

using namespace morvalden;

extern "C" {

// Parses a filter text, evaluates it over the document's nodes and returns how many match. A
// filter that is null, not valid UTF-8 or does not parse gives 0 and an error text. The result is
// the full count, not the number written: 10 matches with capacity 4 write 4 indices and return
// 10. With null indices the call only counts.
uint32_t morvalden_query(const MorvaldenDocument* doc, const char* filter, uint32_t* indices, uint32_t capacity)
{
    // Cleared first because 0 can mean no match or a failure, and the error text tells them apart.
    clear_last_error();
    return guarded("query", 0u, [&]() -> std::uint32_t {
        if (!doc) return 0;
        if (!filter) {
            set_last_error("no filter given");
            return 0;
        }
        const std::string_view text(filter);
        if (!is_valid_utf8(text)) {
            set_last_error("the filter is not valid UTF-8");
            return 0;
        }
        auto parsed = parse_query(text);
        if (const auto* error = std::get_if<QueryError>(&parsed)) {
            set_last_error(query_error_text(*error));
            return 0;
        }
        const std::vector<NodeIndex> selected = evaluate_query(std::get<Query>(parsed), document_of(doc)->nodes);
        if (indices) {
            const std::size_t written = std::min<std::size_t>(selected.size(), capacity);
            for (std::size_t i = 0; i < written; ++i) indices[i] = static_cast<std::uint32_t>(selected[i]);
        }
        return static_cast<std::uint32_t>(std::min<std::size_t>(selected.size(), UINT32_MAX));
    });
}

}  // extern "C"
