/*
 * Runs morvalden_query on a document of four parts and checks the count it returns, the indexes it
 * writes and the last error it leaves. The return value is the full number of matches, even when
 * the buffer holds fewer. Zero can mean no match or a failure, and the last error tells them
 * apart.
 */
#include <gtest/gtest.h>

#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

std::string last_error() { return morvalden_last_error() ? morvalden_last_error() : "(none)"; }

test::OpenDocument four_parts()
{
    LoadedScene loaded = test::flat_scene(test::tetrahedron_builders(4, test::BuildCounts(4)));
    const char* names[] = {"Bolt", "Nut", "bolt 2", "Washer"};
    for (std::size_t i = 0; i < 4; ++i) loaded.nodes[i].name = names[i];
    loaded.nodes[3].attributes = {{"Material", text_attribute("Steel")}};
    return test::document_from(std::move(loaded));
}

TEST(QueryExport, CountsWritesAndErrors)
{
    const test::OpenDocument doc = four_parts();
    // 99 is not an index in a table of four nodes, so a slot that still holds it was not written.
    std::uint32_t out[4] = {99, 99, 99, 99};

    morvalden_open(nullptr, nullptr);  // leaves an error behind
    // With no buffer and a capacity of 0 the call only counts.
    EXPECT_EQ(morvalden_query(doc.get(), "name ~= '^bolt'", nullptr, 0), 2u);
    EXPECT_EQ(morvalden_last_error(), nullptr) << "a query starts by clearing the last error";
    EXPECT_EQ(morvalden_query(doc.get(), "name ~= '^bolt'", out, 4), 2u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 2u);
    EXPECT_EQ(out[2], 99u);

    EXPECT_EQ(morvalden_query(doc.get(), "true", out, 2), 4u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 99u) << "nothing beyond the capacity is written";
    EXPECT_EQ(morvalden_query(doc.get(), "Material == STEEL", out, 4), 1u);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(morvalden_query(doc.get(), "name == nothing", out, 4), 0u);
    EXPECT_EQ(morvalden_last_error(), nullptr);

    const struct {
        const MorvaldenDocument* doc;
        const char* filter;
        // Offsets count from 0. "class ==" is 8 bytes long, so the value is missing at byte 8, and
        // in "name == 'a" the opening quote is at byte 8.
        const char* error;  // null: no error
    } failures[] = {
        {nullptr, "true", nullptr},
        {doc.get(), nullptr, "no filter given"},
        {doc.get(), "name == \xFF", "the filter is not valid UTF-8"},
        {doc.get(), "class ==", "expected a value (at byte 8)"},
        {doc.get(), "name == 'a", "unterminated string (at byte 8)"},
    };
    for (const auto& f : failures) {
        // Leaves an error behind, so the null document's "(none)" shows that it was cleared.
        morvalden_open(nullptr, nullptr);
        EXPECT_EQ(morvalden_query(f.doc, f.filter, out, 4), 0u) << (f.filter ? f.filter : "(null)");
        EXPECT_EQ(last_error(), f.error ? f.error : "(none)");
    }
}

}  // namespace
}  // namespace morvalden
