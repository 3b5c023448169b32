// A compile that ends abnormally (here the heap runs out) leaves the entry's
// cell unset, so that the next lookup compiles again instead of finding a
// schema that was never made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "express/registry/schema_registry.h"
#include "support/nothrow_new_forwarding.h"

namespace {
thread_local bool heap_exhausted = false;
}

void* operator new(std::size_t size)
{
    if (heap_exhausted) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (heap_exhausted) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvalden {
namespace {

TEST(SchemaRegistryAllocation, ACompileThatThrowsLeavesTheCellUnset)
{
    const SchemaRegistry registry = schema_registry_with_builtins();
    const SchemaSource& entry = *registry.entries().at("pdm_schema").entry;
    heap_exhausted = true;
    EXPECT_THROW(entry.compiled(), std::bad_alloc);
    heap_exhausted = false;
    EXPECT_EQ(entry.compiled_if_set(), nullptr);
    EXPECT_EQ(entry.compile_runs(), 1u);
    ASSERT_NE(registry_get_schema(registry, "PDM_SCHEMA"), nullptr);
    EXPECT_EQ(entry.compile_runs(), 2u);
}

}  // namespace
}  // namespace morvalden
