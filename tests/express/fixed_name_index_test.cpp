// The entity-name index worked out when the library is built (a fixed seed,
// read in place) must find what the plain rule finds: the last name equal to
// the probe but for the case of ASCII letters, or nothing. Names are drawn from
// a small alphabet, so that names equal but for case, names of one hash slot
// and long runs of taken slots are common. That the slots do not hang on the
// process's seed is shown by the built-in maps, worked out by another process
// (builtin_schemas_test.cpp).

#include <gtest/gtest.h>

#include <random>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "express/blob_layout.h"
#include "express/folded_name.h"
#include "express/schema_blob.h"

namespace morvalden {
namespace {

std::uint32_t plain_find(const std::vector<std::string>& names, std::string_view probe)
{
    for (std::size_t i = names.size(); i-- > 0;)
        if (folded_equal(names[i], probe)) return static_cast<std::uint32_t>(i);
    return kFreeNameSlot;
}

std::string random_name(std::mt19937& random)
{
    // Letters either side of the ones that fold, and a two-byte character in
    // both cases (its bytes do not fold).
    const std::string_view pieces[] = {"a", "A", "b", "B", "_", "z", "@", "[", "\xC3\x81", "\xC3\xA1"};
    std::string name;
    for (std::size_t n = random() % 12; n > 0; --n) name += pieces[random() % std::size(pieces)];
    return name;
}

TEST(FixedNameIndex, FindsWhatThePlainRuleFinds)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> names(random() % 40);
        for (std::string& name : names) name = random_name(random);
        SchemaDecl schema;
        schema.name = "s";
        for (const std::string& name : names) schema.entities.push_back(EntityDecl{name, {}, {}});
        const std::vector<std::uint8_t> blob = write_schema_blob({schema});
        auto scanned = scan_schema_blob(blob);
        ASSERT_TRUE(std::holds_alternative<ScannedBlob>(scanned)) << std::get<std::string>(scanned);
        const BlobLayout layout = std::get<ScannedBlob>(scanned).layout();
        const std::span<const std::uint32_t> entity_names = layout.schemas[0].entity_names;
        const std::vector<std::uint32_t> index = make_fixed_name_index(layout, entity_names);
        ASSERT_EQ(index.size() & (index.size() - 1), 0u);
        ASSERT_GE(index.size(), 2 * names.size());

        std::vector<std::string> probes = names;
        for (const std::string& name : names) {
            std::string flipped = name;
            for (char& c : flipped)
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
            probes.push_back(flipped);
        }
        for (int k = 0; k < 40; ++k) probes.push_back(random_name(random));
        for (const std::string& probe : probes)
            ASSERT_EQ(find_in_fixed_name_index(layout, entity_names, index, probe), plain_find(names, probe))
                << "round " << round << " probe '" << probe << "'";
    }
}

}  // namespace
}  // namespace morvalden
