// Parsing a node query and evaluating it over a small document made from the
// same bytes: the filter is the text up to the first NUL byte, the nodes (with
// links that may point outside the table or round in cycles, and attributes of
// every kind, nested lists included) come from the rest. Every filter must end
// in a query or a parse error, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "capi/utils/query/query_eval.h"
#include "fuzz_input.h"

namespace {

using namespace morvalden;

const char* const kTexts[] = {"Bolt", "bolt", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "", "a\xFF", " 2.5 ", "TRUE",
                              "Width", "IfcWall", "nan", "-inf", "1e999", "\xE2\x80\x83\x33\xE2\x80\x83"};

std::string text(FuzzInput& in) { return kTexts[in.below(std::size(kTexts))]; }

AttributeValue value(FuzzInput& in, int depth)
{
    switch (in.below(depth > 0 ? 6 : 5)) {
    case 0: return text_attribute(text(in));
    case 1: return integer_attribute(static_cast<std::int64_t>(in.below(0xFFFFFFFFu)) - 0x7FFFFFFF);
    case 2: return real_attribute(in.number());
    case 3: return boolean_attribute(in.byte() & 1);
    case 4: return other_attribute(text(in));
    default: {
        std::vector<AttributeValue> items(in.below(4));
        for (AttributeValue& item : items) item = value(in, depth - 1);
        return list_attribute(std::move(items));
    }
    }
}

std::optional<NodeIndex> link(FuzzInput& in, std::size_t n)
{
    const std::uint32_t pick = in.below(static_cast<std::uint32_t>(n) + 2);
    if (pick == n) return std::nullopt;
    if (pick > n) return NodeIndex{1} << 40;
    return pick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t filter_size = end ? static_cast<std::size_t>(end - data) : size;
    const std::string_view filter(reinterpret_cast<const char*>(data), filter_size);
    FuzzInput in(data + filter_size, size - filter_size);

    std::vector<SceneNode> nodes(in.below(12));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SceneNode& node = nodes[i];
        node.parent = link(in, nodes.size());
        node.instance_of = link(in, nodes.size());
        node.name = text(in);
        node.kind = text(in);
        node.id = text(in);
        node.key = in.below(100);
        node.visible = in.byte() & 1;
        node.has_geometry = in.byte() & 1;
        node.children.resize(in.below(3));
        for (std::size_t a = in.below(4); a > 0; --a) node.attributes.push_back({text(in), value(in, 3)});
    }
    auto parsed = parse_query(filter);
    if (auto* query = std::get_if<Query>(&parsed)) {
        (void)evaluate_query(*query, nodes);
    } else {
        (void)query_error_text(std::get<QueryError>(parsed));
    }
    return 0;
}
