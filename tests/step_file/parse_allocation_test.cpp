// The parser's heap use grows with the arenas and the names, not with the
// values: a file of 50 times more instances of the same entities makes about
// the same number of operator new calls (the arenas themselves grow by
// remapping, a logarithmic number of steps). A counting operator new shows it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "step_file/step_parser.h"
#include "support/nothrow_new_forwarding.h"

namespace {
thread_local long allocations = 0;
}

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvalden {
namespace {

std::string file_of(int instances)
{
    std::string text = "ISO-10303-21;HEADER;FILE_SCHEMA(('S'));ENDSEC;DATA;\n";
    for (int i = 1; i <= instances; ++i) {
        const std::string id = std::to_string(i);
        text += "#" + id + "=CARTESIAN_POINT('p" + id + "',(1.5,-2.,3.E-3));\n";
        text += "#" + id + "0=(A(.X.,#" + id + ")B((1,(2,'It''s'))));\n";
    }
    return text + "ENDSEC;END-ISO-10303-21;\n";
}

long allocations_of_parse(const std::string& text)
{
    const long before = allocations;
    const StepParseResult result = parse_step_text(text);
    const long made = allocations - before;
    EXPECT_TRUE(std::holds_alternative<StepModel>(result));
    return made;
}

TEST(StepParseAllocations, GrowWithNamesNotWithValues)
{
    const std::string small = file_of(200);
    const std::string large = file_of(10'000);
    const long few = allocations_of_parse(small);
    const long many = allocations_of_parse(large);
    EXPECT_GT(few, 0);
    EXPECT_LE(many, few + 40) << few << " then " << many;
}

}  // namespace
}  // namespace morvalden
