#include "capi/utils/query/query.h"

#include <array>

#include "core/number_text.h"

namespace morvalden {
namespace {

constexpr std::array<std::string_view, 9> kNodeFieldNames = {"class", "name",     "id",       "visible",  "geometry",
                                                             "index", "depth",    "children", "instanced"};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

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

std::optional<QueryNodeField> node_field_by_name(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < kNodeFieldNames.size(); ++i)
        if (equal_ignoring_ascii_case(text, kNodeFieldNames[i])) return static_cast<QueryNodeField>(i);
    return std::nullopt;
}

}  // namespace morvalden
