/*
 * Writes an attribute value as text. attribute_text walks nested lists with its own stack and
 * writes the brackets and commas; append_scalar writes the values between them.
 */
#include "document/scene/attribute_value.h"

#include <utility>

#include "core/number_text.h"

namespace morvalden {
namespace {

void append_scalar(std::string& out, const AttributeValue& v)
{
    // The kind is the variant's index, so the numbers below must follow the alternatives' order; a
    // mismatch would make std::get throw.
    switch (attribute_kind(v)) {
    case AttributeKind::Text: out += std::get<0>(v.value); break;
    case AttributeKind::Integer: append_number(out, std::get<1>(v.value)); break;
    case AttributeKind::Real: append_shortest_decimal(out, std::get<2>(v.value)); break;
    case AttributeKind::Boolean: out += std::get<3>(v.value) ? "true" : "false"; break;
    case AttributeKind::Other: out += std::get<5>(v.value).text; break;
    case AttributeKind::List: break;
    }
}

}  // namespace

std::string attribute_text(const AttributeValue& value)
{
    // Each open list keeps its items and the position of the next one.
    struct Open {
        const std::vector<AttributeValue>* items;
        std::size_t next;
    };
    std::string out;
    std::vector<Open> open;
    const AttributeValue* current = &value;
    // Each pass writes the pending value, then advances the innermost list. [1, [2]] grows as "[",
    // "1", ", ", "[", "2", "]", "]"; an empty list gives "[]".
    for (;;) {
        if (current) {
            if (attribute_kind(*current) == AttributeKind::List) {
                out += '[';
                open.push_back({&std::get<4>(current->value), 0});
            } else {
                append_scalar(out, *current);
            }
            current = nullptr;
        }
        if (open.empty()) return out;
        Open& top = open.back();
        if (top.next < top.items->size()) {
            if (top.next > 0) out += ", ";
            // Points into the list's items, not into the stack, so it stays valid when a later
            // push reallocates the stack.
            current = &(*top.items)[top.next++];
        } else {
            out += ']';
            open.pop_back();
        }
    }
}

}  // namespace morvalden
