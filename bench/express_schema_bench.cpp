// The schema side of reading an exchange file. No packaged program compiles
// EXPRESS, so the goals are our own: the first lookup of the largest built-in
// schema (ap209: its blob checked and its entity names indexed) is what a
// process pays once; the first lookup of every built-in is what a file whose
// header names no registered schema pays, when binding counts how many of its
// entities each schema knows; a second lookup decodes nothing; decoding every
// declaration is what the lookups of one file never need; parsing a published
// text with our grammar is the price of a host's own schema; the attribute
// lists of every entity are what binding resolves once per entity name.
//
// The published texts are read from $MORVALDEN_SHARED/schemas when present.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "express/declaration_builder.h"
#include "express/registry/schema_registry.h"

namespace morvalden {
namespace {

constexpr const char* kLargest = "ap209_multidisciplinary_analysis_and_design_mim_lf";

void BM_FirstLookupOfTheLargestBlob(benchmark::State& state)
{
    std::uint64_t decodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SchemaRegistry registry = schema_registry_with_builtins();
        state.ResumeTiming();
        benchmark::DoNotOptimize(registry_get_schema(registry, kLargest));
        decodes += registry.entries().at(kLargest).entry->compile_runs();
    }
    state.counters["decodes_per_lookup"] = static_cast<double>(decodes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FirstLookupOfTheLargestBlob)->Unit(benchmark::kMillisecond);

void BM_FirstLookupOfEveryBuiltin(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SchemaRegistry registry = schema_registry_with_builtins();
        state.ResumeTiming();
        for (const auto& [key, slot] : registry.entries()) benchmark::DoNotOptimize(slot.entry->compiled().schema);
    }
}
BENCHMARK(BM_FirstLookupOfEveryBuiltin)->Unit(benchmark::kMillisecond);

void BM_EveryDeclarationOfTheLargestBlob(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SchemaRegistry registry = schema_registry_with_builtins();
        const auto schema = registry_get_schema(registry, kLargest);
        state.ResumeTiming();
        benchmark::DoNotOptimize(schema->schemas().size());
    }
}
BENCHMARK(BM_EveryDeclarationOfTheLargestBlob)->Unit(benchmark::kMillisecond);

void BM_SecondLookup(benchmark::State& state)
{
    const SchemaRegistry registry = schema_registry_with_builtins();
    (void)registry_get_schema(registry, kLargest);
    for (auto _ : state) benchmark::DoNotOptimize(registry_get_schema(registry, "AP209_Multidisciplinary_Analysis_And_Design_MIM_LF"));
    state.counters["decodes_total"] = static_cast<double>(registry.entries().at(kLargest).entry->compile_runs());
}
BENCHMARK(BM_SecondLookup);

void BM_AllEntityAttributes(benchmark::State& state)
{
    const SchemaRegistry registry = schema_registry_with_builtins();
    const auto schema = registry_get_schema(registry, kLargest);
    std::size_t attributes = 0;
    for (auto _ : state)
        for (const EntityDecl& entity : schema->schemas()[0].entities)
            attributes += entity_attributes(*schema, 0, entity.name).size();
    state.counters["entities"] = static_cast<double>(schema->schemas()[0].entities.size());
    benchmark::DoNotOptimize(attributes);
}
BENCHMARK(BM_AllEntityAttributes)->Unit(benchmark::kMillisecond);

void BM_ParsePublishedText(benchmark::State& state)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const std::filesystem::path path = std::filesystem::path(shared ? shared : "../shared") / "schemas/ap209_N8334_mim_lf.exp";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        state.SkipWithError("no published schema texts");
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) benchmark::DoNotOptimize(schema_from_express_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParsePublishedText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvalden
