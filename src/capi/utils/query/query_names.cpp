/*
 * Holds the spelling of the node fields for both directions, enumerator to name and name to
 * enumerator, and formats a query error with its byte offset.
 */
#include "capi/utils/query/query.h"

#include <array>

#include "capi/utils/query/query_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// Ordered as the enumerators of QueryNodeField, because both lookups below cast between position
// and enumerator.
constexpr std::array<std::string_view, 9> kNodeFieldNames = {"class", "name",     "id",       "visible",  "geometry",
                                                             "index", "depth",    "children", "instanced"};

}  // namespace

std::string query_error_text(const QueryError& error)
{
    std::string text = error.message;
    text += " (at byte ";
    append_number(text, static_cast<std::uint64_t>(error.offset));
    text += ')';
    return text;
}

std::string_view query_node_field_name(QueryNodeField field) noexcept
{
    return kNodeFieldNames[static_cast<std::size_t>(field)];
}

// Letter case is ignored, so `Class` finds position 0; an unknown name gives nullopt, which the
// parser takes as a property name.
std::optional<QueryNodeField> node_field_by_name(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < kNodeFieldNames.size(); ++i)
        if (ascii_equal_ignoring_case(text, kNodeFieldNames[i])) return static_cast<QueryNodeField>(i);
    return std::nullopt;
}

}  // namespace morvalden
