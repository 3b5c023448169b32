// Node queries over synthetic documents of 100k and 1M nodes: the time per node
// stays flat as the document grows (relations are answered from tables filled
// once per relation, never by walking the tree per node). The second figure is
// the bound for any evaluator: one pass that only reads each node's name.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "capi/utils/query/query_eval.h"

namespace {

using namespace morvalden;

// A tree of eight children per node, about seven levels for a million nodes:
// storeys on the first level, walls, doors and windows below; every tenth node
// an instance of another; a width and a material on every node.
std::vector<SceneNode> synthetic_document(std::size_t n)
{
    static const char* const kKinds[] = {"IfcWall", "IfcDoor", "IfcWindow"};
    std::vector<SceneNode> nodes(n);
    for (std::size_t i = 0; i < n; ++i) {
        SceneNode& node = nodes[i];
        node.key = i;
        if (i > 0) {
            node.parent = (i - 1) / 8;
            nodes[(i - 1) / 8].children.push_back(i);
        }
        const bool storey = i >= 1 && i <= 8;
        node.kind = i == 0 ? "IfcSite" : storey ? "IfcBuildingStorey" : kKinds[i % 3];
        node.name = (i % 7 == 0 ? "Door " : "Part ") + std::to_string(i);
        if (i % 10 == 9) node.instance_of = i / 2;
        node.attributes = {{"Width", real_attribute(static_cast<double>(i % 5))},
                           {"Material", text_attribute(i % 2 ? "Steel" : "Concrete")}};
        node.has_geometry = !storey && i > 0;
    }
    return nodes;
}

const std::vector<SceneNode>& document(std::size_t n)
{
    static std::vector<SceneNode> small = synthetic_document(100000);
    static std::vector<SceneNode> large = synthetic_document(1000000);
    return n == small.size() ? small : large;
}

void BM_QueryNestedRelations(benchmark::State& state)
{
    const std::vector<SceneNode>& nodes = document(static_cast<std::size_t>(state.range(0)));
    const auto parsed = parse_query(
        "within(class == IfcBuildingStorey and has(name ~= 'door 1')) and not instance_of(has_child(true)) "
        "and props.Width > 2 and material in (steel, 'stainless steel')");
    const Query& query = std::get<Query>(parsed);
    std::size_t selected = 0;
    for (auto _ : state) {
        const std::vector<NodeIndex> hits = evaluate_query(query, nodes);
        selected = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QueryNestedRelations)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The floor: one pass over the table reading each node's name.
void BM_ScanNames(benchmark::State& state)
{
    const std::vector<SceneNode>& nodes = document(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t doors = 0;
        for (const SceneNode& node : nodes) doors += node.name.starts_with("Door");
        benchmark::DoNotOptimize(doors);
    }
    state.counters["ns_per_node"] = benchmark::Counter(
        static_cast<double>(nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
