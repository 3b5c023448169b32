/*
 * Checks who owns a B-rep handed out through the C interface, and how the calls around it fail. A
 * small scene offers a B-rep in a shared block, a node without one, and a B-rep in an ordinary
 * shared_ptr, so that sharing, refusal and copying each have a node to ask. Reference counts are
 * followed from the open document through its closing to the last release. The layout identifier
 * is matched against a fixed form and read from several threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>

#include "brep_model/trimmed_brep/shared_brep.h"
#include "support/brep_fixtures.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

std::string last_error() { return morvalden_last_error() ? morvalden_last_error() : "(none)"; }

// Three roots: a box B-rep in a shared block, a mesh-only node, and an empty
// B-rep held the ordinary way; a fourth node instances the box.
LoadedScene three_bodies()
{
    LoadedScene loaded = test::flat_scene(test::tetrahedron_builders(3, test::BuildCounts(3)));
    SceneNode instance;
    // The builders give nodes 0 to 2, so the instance lands at index 3, and the same number is
    // pushed as a root. It has no provider of its own; its B-rep is reached through node 0.
    instance.instance_of = 0;
    instance.key = 3;
    loaded.nodes.push_back(instance);
    loaded.roots.push_back(3);
    // Slot 1 stays an empty function, which makes node 1 the body without a B-rep. Slots 0 and 2
    // differ in how their record is allocated: make_shared_brep lets a handle share it, while
    // plain make_shared leads to a copy. Each lambda holds a reference, so the record lives as
    // long as the model.
    std::vector<BrepProvider> providers(3);
    const std::shared_ptr<const TrimmedBrep> box = make_shared_brep(test::box_brep());
    providers[0] = [box] { return box; };
    const auto empty = std::make_shared<const TrimmedBrep>();
    providers[2] = [empty] { return empty; };
    SceneModel model = scene_with_brep_providers(scene_new_default(test::tetrahedron_builders(3, test::BuildCounts(3)), "brep"),
                                                 std::move(providers));
    loaded.scene = make_scene(std::move(model));
    return loaded;
}

TEST(BrepHandoff, HandlesShareTheRecordAndOutliveTheDocument)
{
    // Held by unique_ptr so that the document can be destroyed in the middle of the test.
    auto doc = std::make_unique<test::OpenDocument>(
        build_document(three_bodies(), *preset_convention(0, true), std::nullopt));
    // A bare pointer that adds no reference, so the counts below are those of the model and the
    // handles only. It may be used just as long as one of them is left, which is why no count is
    // read after the last release.
    const TrimmedBrep* model_brep = doc->doc().scene->brep(0).get();

    // Fails on purpose to leave an error behind; without it, the check that success clears the
    // error would prove nothing.
    morvalden_open(nullptr, nullptr);
    MorvaldenBrep* first = morvalden_node_brep(doc->get(), 0);
    ASSERT_NE(first, nullptr) << last_error();
    EXPECT_EQ(morvalden_last_error(), nullptr) << "success clears the last error";
    MorvaldenBrep* second = morvalden_node_brep(doc->get(), 3);  // through the instance
    EXPECT_EQ(reinterpret_cast<const TrimmedBrep*>(first), model_brep) << "no copy";
    EXPECT_EQ(second, first);
    EXPECT_EQ(brep_handle_strong_count(model_brep), 3u);  // the model and two handles

    doc.reset();  // closes the document; the handles keep the B-rep
    EXPECT_EQ(brep_handle_strong_count(model_brep), 2u);
    MorvaldenManifold m{};
    ASSERT_TRUE(morvalden_brep_manifold(first, &m)) << last_error();
    EXPECT_EQ(m.faces, 6u);
    EXPECT_EQ(m.is_closed, 1u);
    morvalden_brep_release(second);
    EXPECT_EQ(brep_handle_strong_count(model_brep), 1u);
    morvalden_brep_release(first);  // the last reference: ASan sees the block freed once
    morvalden_brep_release(nullptr);
}

TEST(BrepHandoff, FailuresAndCopies)
{
    // The expected texts pin the cases apart: a null document, an index beyond the four nodes, and
    // node 1, which exists but has no B-rep.
    const test::OpenDocument doc = test::document_from(three_bodies());
    const std::string no_brep =
        "has no brep: only a B-rep body has one (STEP, ACIS, Rhino, OCCT .brep, IGES, IFC), not a mesh, a curve or a "
        "CSG body";
    EXPECT_EQ(morvalden_node_brep(nullptr, 0), nullptr);
    EXPECT_EQ(last_error(), "no scene given");
    EXPECT_EQ(morvalden_node_brep(doc.get(), 9), nullptr);
    EXPECT_EQ(last_error(), "no node 9: the scene has 4");
    EXPECT_EQ(morvalden_node_brep(doc.get(), 1), nullptr);
    EXPECT_EQ(last_error(), "node 1 " + no_brep);

    // A model that shares its B-rep the ordinary way: the host gets a copy of its own.
    MorvaldenBrep* empty = morvalden_node_brep(doc.get(), 2);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(reinterpret_cast<const TrimmedBrep*>(empty), doc.doc().scene->brep(2).get());
    MorvaldenManifold m;
    // Filled with a non-zero pattern so that a field the call failed to write could not pass for
    // the expected 0 or 1.
    std::memset(&m, 0xAB, sizeof m);
    ASSERT_TRUE(morvalden_brep_manifold(empty, &m));
    EXPECT_EQ(m.faces, 0u);
    EXPECT_EQ(m.is_manifold, 1u);
    EXPECT_EQ(m.is_closed, 0u) << "no faces is not a closed solid";
    EXPECT_FALSE(morvalden_brep_manifold(nullptr, &m));
    EXPECT_EQ(last_error(), "no brep given");
    EXPECT_FALSE(morvalden_brep_manifold(empty, nullptr));
    EXPECT_EQ(last_error(), "manifold: null output");
    morvalden_brep_release(empty);
}

TEST(BrepHandoff, LayoutIdentifier)
{
    const char* id = morvalden_brep_layout_id();
    ASSERT_NE(id, nullptr);
    // The pattern wants 16 hex digits after "src", 40 in the parentheses and either build kind, so
    // it holds for debug and release alike but is tied to version 0.5.1 and to this platform.
    const std::regex form(
        R"(^morvalden-brep 0\.5\.1 src [0-9a-f]{16} .+ \([0-9a-f]{40}\) x86_64-unknown-linux-gnu (release|debug) \[.*\]$)");
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    // Sized before the threads start and never resized, so each thread writes its own slot without
    // a lock. The joins come before the slots are read.
    std::vector<const char*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = morvalden_brep_layout_id(); });
    for (std::thread& t : threads) t.join();
    // Compares addresses, not text: every call must return the same string, not an equal copy.
    for (const char* p : seen) EXPECT_EQ(p, id);
}

}  // namespace
}  // namespace morvalden
