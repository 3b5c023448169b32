/*
 * Pins the exact strings produced for attribute values and load errors. Attribute values nest
 * through lists, so besides one table of text forms there is a test with a list 100000 levels
 * deep, which the text conversion must get through without exhausting the stack. Load errors have
 * two forms, a readable message and a quoted, escaped debug form, and both are checked from the
 * same table.
 */
#include <gtest/gtest.h>

#include <limits>

#include "document/scene/attribute_value.h"
#include "document/scene/load_error.h"

namespace morvalden {
namespace {

// Text inside a list is not quoted, real numbers never switch to an exponent here, and 2.0 prints
// as "2", so the text alone does not tell a real from an integer.
TEST(AttributeText, OneTextFormPerKind)
{
    const struct {
        AttributeValue value;
        const char* text;
    } cases[] = {
        {text_attribute("Wall"), "Wall"},
        {integer_attribute(-42), "-42"},
        {real_attribute(1.5), "1.5"},
        {real_attribute(2.0), "2"},
        {real_attribute(1e-7), "0.0000001"},
        {real_attribute(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {real_attribute(-std::numeric_limits<double>::infinity()), "-inf"},
        {boolean_attribute(true), "true"},
        {other_attribute(".T."), ".T."},
        {list_attribute({integer_attribute(1), real_attribute(2.5), boolean_attribute(true)}), "[1, 2.5, true]"},
        {list_attribute({list_attribute({}), list_attribute({text_attribute("a"), list_attribute({integer_attribute(3)})})}),
         "[[], [a, [3]]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(attribute_text(c.value), c.text);
    EXPECT_EQ(attribute_kind(other_attribute("x")), AttributeKind::Other);
}

TEST(AttributeText, DeepNestingDoesNotRecurse)
{
    AttributeValue v = integer_attribute(7);
    for (int i = 0; i < 100000; ++i) {
        std::vector<AttributeValue> items;
        items.push_back(std::move(v));  // an initializer list would copy, recursively
        v = list_attribute(std::move(items));
    }
    const std::string text = attribute_text(v);
    // 100000 opening brackets, the digit and 100000 closing brackets.
    EXPECT_EQ(text.size(), 200001u);
    // The digit sits at offset 100000, so five characters from 99998 show two brackets on either
    // side of it.
    EXPECT_EQ(text.substr(99998, 5), "[[7]]");
    // Destroying the value recurses through the vectors; unwind it by hand.
    while (attribute_kind(v) == AttributeKind::List) {
        // The inner value has to leave the list before v is overwritten, because the assignment
        // destroys the vector that holds it. Each pass then frees a single level whose element is
        // already emptied.
        AttributeValue inner = std::move(std::get<4>(v.value).front());
        v = std::move(inner);
    }
}

TEST(LoadErrorText, DisplayAndDebugForms)
{
    const std::error_code missing(2, std::generic_category());
    const struct {
        LoadError error;
        const char* display;
        const char* debug;
    } cases[] = {
        {IoError{missing, "a.step"}, "I/O error (No such file or directory) occurred while reading a.step",
         "IoError(Error { code: 2, message: \"No such file or directory\" }, \"a.step\")"},
        {UnknownFormat{}, "unknown CAD file format", "UnknownFormat"},
        {ParsingError{"bad \"x\"\n\\"}, "parsing error: bad \"x\"\n\\", "ParsingError(\"bad \\\"x\\\"\\n\\\\\")"},
        {WriteError{missing, ""}, "I/O error (No such file or directory) occurred while writing",
         "WriteError(Error { code: 2, message: \"No such file or directory\" })"},
        {WriteError{missing, "out.stl"}, "I/O error (No such file or directory) occurred while writing out.stl",
         "WriteError(Error { code: 2, message: \"No such file or directory\" }, \"out.stl\")"},
        {InvalidConvention{"x\x01"}, "invalid convention: x\x01", "InvalidConvention(\"x\\u{1}\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load_error_text(c.error), c.display);
        EXPECT_EQ(load_error_debug(c.error), c.debug);
    }
}

}  // namespace
}  // namespace morvalden
