/*
 * Checks the texts that the C interface hands out as plain pointers: reading and geometry
 * diagnostics, schema names, format lists, source names and the last error. Documents are made in
 * memory from fake scenes, so a test decides exactly what the model reports. Geometry diagnostics
 * work in two steps, where asking for the count takes a fresh snapshot from the model and asking
 * by index reads from that snapshot. The tests compare pointers as well as contents, since a host
 * may keep a text while it goes on calling.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::OpenDocument;

// A model without geometry whose geometry diagnostics the test sets.
class DiagnosticScene final : public Scene {
public:
    // The test keeps the other reference to the list, so it can change what the model reports
    // after the document has taken over the scene.
    explicit DiagnosticScene(std::shared_ptr<std::vector<std::string>> texts) : texts_(std::move(texts)) {}
    const TriangleMesh* node_mesh(NodeIndex) const override { return nullptr; }
    const BezierList* curve_beziers(NodeIndex) const override { return nullptr; }
    const BezierList* edge_beziers(NodeIndex) const override { return nullptr; }
    const PolylineList* edge_polylines(NodeIndex) const override { return nullptr; }
    const BezierList* isocurve_beziers(NodeIndex) const override { return nullptr; }
    const std::vector<Vec3>* points(NodeIndex) const override { return nullptr; }
    void forget_meshes() override {}
    bool is_meshed(NodeIndex) const override { return false; }
    void forget_node(NodeIndex) override {}
    std::optional<std::uint64_t> triangle_estimate(NodeIndex) const override { return std::nullopt; }
    const GpuFaceList* surfaces(NodeIndex) const override { return nullptr; }
    std::shared_ptr<const TrimmedBrep> brep(NodeIndex) const override { return nullptr; }
    const Box3* bounds(NodeIndex) const override { return nullptr; }
    std::optional<TriangleMesh> surface_proxy_mesh(NodeIndex, std::uint32_t) const override { return std::nullopt; }
    std::string_view generator(NodeIndex) const override { return {}; }
    // Returns a copy, so a caller keeps its snapshot when the test assigns new texts.
    std::vector<std::string> geometry_diagnostics() const override { return *texts_; }

private:
    std::shared_ptr<std::vector<std::string>> texts_;
};

TEST(Diagnostics, ReadingDiagnosticsAreCutAtNul)
{
    LoadedScene s = test::flat_scene({});
    // The length 7 is needed because a string made from the literal alone would end at the NUL.
    // The stored text has seven characters, of which a C reader can see the first three.
    s.diagnostics = {"first", std::string("sec\0ond", 7)};
    const OpenDocument doc = test::document_from(std::move(s));
    EXPECT_EQ(morvalden_diagnostic_count(doc.get()), 2u);
    EXPECT_STREQ(morvalden_diagnostic(doc.get(), 0), "first");
    EXPECT_STREQ(morvalden_diagnostic(doc.get(), 1), "sec");
    // The same pointer must come back on a second call, which rules out a temporary made for each
    // request.
    EXPECT_EQ(morvalden_diagnostic(doc.get(), 1), morvalden_diagnostic(doc.get(), 1));
    EXPECT_EQ(morvalden_diagnostic(doc.get(), 2), nullptr);
    EXPECT_EQ(morvalden_diagnostic(nullptr, 0), nullptr);
    EXPECT_EQ(morvalden_diagnostic_count(nullptr), 0u);
}

// Changes the model's texts between calls and checks that a new count replaces the list while a
// pointer taken from the old list can still be read.
TEST(Diagnostics, GeometryDiagnosticsRefreshWithoutFreeingWhatAHostHolds)
{
    auto texts = std::make_shared<std::vector<std::string>>();
    LoadedScene s;
    s.scene = std::make_unique<DiagnosticScene>(texts);
    const OpenDocument doc = test::document_from(std::move(s));
    MorvaldenDocument* d = doc.get();

    // Asking by index does not refresh, so there is nothing to return until the count has been
    // asked for.
    EXPECT_EQ(morvalden_geometry_diagnostic(d, 0), nullptr);  // before any refresh
    EXPECT_EQ(morvalden_geometry_diagnostic_count(d), 0u);
    EXPECT_EQ(morvalden_geometry_diagnostic(d, 0), nullptr);

    *texts = {"face 3: trim loop open", "face 9: no surface"};
    EXPECT_EQ(morvalden_geometry_diagnostic_count(d), 2u);
    // Kept across the next refresh, which shrinks the list to one entry, so index 1 no longer
    // exists when this pointer is read again.
    const char* held = morvalden_geometry_diagnostic(d, 1);
    EXPECT_STREQ(held, "face 9: no surface");

    *texts = {"edge 4: gap"};
    EXPECT_EQ(morvalden_geometry_diagnostic_count(d), 1u);
    EXPECT_STREQ(morvalden_geometry_diagnostic(d, 0), "edge 4: gap");
    EXPECT_EQ(morvalden_geometry_diagnostic(d, 1), nullptr);
    EXPECT_STREQ(held, "face 9: no surface");  // still readable: the text lives with the document

    // Refreshing from several threads at once is safe.
    std::vector<std::thread> threads;
    // Eight threads make 200 rounds each, 1600 refreshes in all, while the model's texts stay
    // unchanged. The results are not compared: a crash or a report from a thread checker is what
    // would fail here.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([d] {
            for (int k = 0; k < 200; ++k) {
                morvalden_geometry_diagnostic_count(d);
                morvalden_geometry_diagnostic(d, 0);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(morvalden_geometry_diagnostic_count(nullptr), 0u);
}

TEST(Diagnostics, SchemaTexts)
{
    LoadedScene s = test::flat_scene({});
    // Schema appears twice and the first entry wins, so the text "ignored" must not come back. The
    // middle entry is a different kind of attribute and must still be found by its name.
    s.model_attributes = {{"Schema", text_attribute("IFC4")}, {"Schema read", other_attribute("IFC4X3")},
                          {"Schema", text_attribute("ignored")}};
    const OpenDocument doc = test::document_from(std::move(s));
    EXPECT_STREQ(morvalden_schema(doc.get()), "IFC4");
    EXPECT_STREQ(morvalden_schema_read(doc.get()), "IFC4X3");
    EXPECT_EQ(morvalden_schema(doc.get()), morvalden_schema(doc.get()));
    const OpenDocument none = test::document_from(test::flat_scene({}));
    // A document without a schema gives an empty string, while no document at all gives null, so a
    // host can tell the two apart.
    EXPECT_STREQ(morvalden_schema(none.get()), "");
    EXPECT_EQ(morvalden_schema(nullptr), nullptr);
    EXPECT_EQ(morvalden_schema_read(nullptr), nullptr);
}

TEST(Library, VersionPickersFormatsAndSourceNames)
{
    EXPECT_STREQ(morvalden_version(), "0.5.1");
    EXPECT_EQ(morvalden_pick_file(), nullptr);
    // The failed call just above set this text on the calling thread, and the new thread started
    // below must not see it.
    EXPECT_STREQ(morvalden_last_error(), "this build has no picker");
    EXPECT_EQ(morvalden_pick_save(), nullptr);
    // The last error is per thread.
    std::thread([] { EXPECT_EQ(morvalden_last_error(), nullptr); }).join();

    // This build's catalog lists exactly the readers it has.
    const FormatListing& listing = default_format_catalog().listing();
    EXPECT_EQ(morvalden_format_count(), listing.formats.size());
    // The count itself is the first index past the end.
    EXPECT_EQ(morvalden_format_name(morvalden_format_count()), nullptr);
    EXPECT_EQ(morvalden_format_extensions(morvalden_format_count()), nullptr);

    const FormatCatalog c = test::catalog_of({"stp", "step"}, "STEP", [](ByteSpan, const ReadSettings&, const FileSource&) -> ReadResult {
        return test::flat_scene({});
    });
    // The reader names stp first, but the listing joins the extensions in sorted order.
    EXPECT_EQ(c.listing().extension_texts, (std::vector<std::string>{"step;stp"}));

    const OpenDocument member = test::document_from(test::flat_scene({}), "models/part.step");
    EXPECT_STREQ(morvalden_source_name(member.get()), "models/part.step");
    const OpenDocument nul = test::document_from(test::flat_scene({}), std::string_view("a\0b", 3));
    // A source name with a NUL inside is withheld altogether, unlike a diagnostic, which is cut at
    // the NUL. A shortened name could point to a different file.
    EXPECT_EQ(morvalden_source_name(nul.get()), nullptr);
    morvalden_close(nullptr);
}

}  // namespace
}  // namespace morvalden
