/*
 * Tests the way from registered readers to a loaded scene, with a fake reader that parses nothing
 * and returns a fixed tetrahedron. Readers are registered under one or more names; the listing
 * then groups those names by reader, and load_scene finds a reader by name and runs it. A read
 * counter outside the reader shows which loads got as far as reading.
 */
#include <gtest/gtest.h>

#include "document/registry/format_listing.h"
#include "document/registry/load_scene.h"
#include "support/fake_model.h"

namespace morvalden {
namespace {

class NamedReader final : public Reader {
public:
    explicit NamedReader(std::string name, int* reads = nullptr) : name_(std::move(name)), reads_(reads) {}
    ReadResult read(ByteSpan bytes) const override
    {
        if (reads_) ++*reads_;
        // Input that starts with '!' fails on demand. The count has already gone up by then, so
        // failed reads are counted too.
        if (!bytes.empty() && bytes[0] == '!') return ParsingError{"bang"};
        return test::flat_scene(test::tetrahedron_builders(1, test::BuildCounts(1)));
    }
    std::string_view format_name() const override { return name_; }

private:
    std::string name_;
    // Not owned, may be null, and must outlive the reader. Being a pointer, it lets the const
    // read() change the count.
    int* reads_;
};

template <class... Names>
void add(FormatRegistry& r, std::unique_ptr<Reader> reader, Names... names)
{
    const std::string_view list[] = {names...};
    register_reader(r, list, std::move(reader));
}

TEST(FormatListing, GroupsNamesByReaderAndSortsByLabel)
{
    FormatRegistry r;
    add(r, std::make_unique<NamedReader>("STEP"), "step", "stp");
    // Without a format name the label is made from the reader's sorted names, "a, b". It is listed
    // last because lower case sorts after upper case.
    add(r, std::make_unique<NamedReader>(""), "b", "a");
    add(r, std::make_unique<NamedReader>("IGES"), "igs", "iges");
    add(r, std::make_unique<NamedReader>("Replacement"), "igs");  // takes over one name only
    EXPECT_EQ(list_registry_formats(r), (std::vector<FormatListEntry>{
                                            {"IGES", {"iges"}},
                                            {"Replacement", {"igs"}},
                                            {"STEP", {"step", "stp"}},
                                            {"a, b", {"a", "b"}},
                                        }));
}

TEST(LoadScene, ChecksConventionThenNameThenReads)
{
    int reads = 0;
    FormatRegistry r;
    add(r, std::make_unique<NamedReader>("Fake", &reads), "fake");
    const EmptyFileSource none;
    const std::uint8_t ok[] = {'x'};
    const std::uint8_t bad[] = {'!'};
    Convention invalid = *preset_convention(2, false);
    invalid.y = 0;

    // Both the convention and the name are wrong here, so the error returned shows which check
    // comes first.
    auto r1 = load_scene(r, ok, "nope", invalid, {}, nullptr, none);
    EXPECT_TRUE(std::holds_alternative<InvalidConvention>(std::get<LoadError>(r1)));
    auto r2 = load_scene(r, ok, "FAKE", *preset_convention(0, false), {}, nullptr, none);
    EXPECT_TRUE(std::holds_alternative<UnknownFormat>(std::get<LoadError>(r2)));
    auto r3 = load_scene(r, bad, "fake", *preset_convention(0, false), {}, nullptr, none);
    EXPECT_EQ(std::get<ParsingError>(std::get<LoadError>(r3)).message, "bang");
    auto r4 = load_scene(r, ok, "fake", *preset_convention(2, false), {}, nullptr, none);
    ASSERT_TRUE(std::holds_alternative<LoadedScene>(r4));
    EXPECT_EQ(std::get<LoadedScene>(r4).scene->node_mesh(0)->positions[2], (Vec3{0, 0, 0.001}));
    // Only the third and fourth loads reached the reader; the first two were refused before any
    // read.
    EXPECT_EQ(reads, 2);
}

TEST(LoadScene, CancelFlagIsPolledRelaxed)
{
    std::atomic<bool> flag{false};
    const CancelHandle handle{&flag};
    EXPECT_FALSE(cancel_requested(&handle));
    EXPECT_FALSE(cancel_requested(nullptr));
    flag = true;
    EXPECT_TRUE(cancel_requested(&handle));
}

}  // namespace
}  // namespace morvalden
