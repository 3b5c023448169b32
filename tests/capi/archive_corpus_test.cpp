// The public .brep corpus zipped by Debian's zip and opened through the C
// interface: by the library's own choice and member by member through a host
// callback, each against the same file opened from disk. Skipped without the
// corpus (MORVALDEN_SHARED) or without zip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "morvalden/morvalden.h"
#include "support/external_tool.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;
using namespace testing_tools;

// Lets the unique_ptr below close a document on each way out of a test, including the early return
// of a failed ASSERT. unique_ptr skips the deleter for null, so a failed open never reaches
// morvalden_close.
struct Closer {
    void operator()(MorvaldenDocument* doc) const { morvalden_close(doc); }
};
using Doc = std::unique_ptr<MorvaldenDocument, Closer>;

// The fallback matters because building a std::string from a null pointer is undefined, and the
// last error is null after a success.
std::string error() { return morvalden_last_error() ? morvalden_last_error() : "(none)"; }

// The node tree as text: enough to tell two documents apart.
std::string tree(MorvaldenDocument* doc)
{
    std::ostringstream out;
    out << morvalden_node_count(doc) << " nodes, " << morvalden_root_count(doc) << " roots\n";
    // Nodes are written in index order with their parent's index, so two trees match only if the
    // numbering matches too, not just the shape. Geometry is not part of the text; the tests
    // compare it separately.
    for (std::uint32_t i = 0; i < morvalden_node_count(doc); ++i)
        out << morvalden_node_parent(doc, i) << ' ' << morvalden_node_name(doc, i) << ' ' << morvalden_node_kind(doc, i)
            << ' ' << morvalden_node_can_mesh(doc, i) << '\n';
    return out.str();
}

// Picks the member whose path equals the text behind `wanted`, which is the pick_member_data of
// the options. Without an exact match it returns `count`, one past the last index, so a miss can't
// be taken for a member.
std::size_t pick_by_path(const MorvaldenArchiveMember* members, std::size_t count, void* wanted)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(members[i].path, static_cast<const char*>(wanted)) == 0) return i;
    return count;
}

TEST(ArchiveCorpus, BrepFilesOpenFromAZip)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    // The path is built only when the variable is set, since a null pointer can't become a path.
    // The check below tests `shared` first: with an empty path, "brep" would be looked up relative
    // to the working directory.
    const fs::path corpus = shared ? fs::path(shared) / "corpus" : fs::path();
    if (!shared || !fs::is_directory(corpus / "brep")) GTEST_SKIP() << "no .brep corpus";
    if (!tool_on_path("zip") || !tool_on_path("zipinfo")) GTEST_SKIP() << "zip is not installed";
    const ScratchDir scratch("archive-corpus");
    const std::string archive = scratch.file("corpus.zip");
    // Changing into the corpus first stores the members as "brep/name.brep". Those names then
    // serve both as the wanted path in the archive and, appended to `corpus`, as the file on disk.
    const ToolRun zipped = run_tool("cd " + shell_quote(corpus.string()) + " && zip -q -r " + shell_quote(archive) + " brep");
    ASSERT_EQ(zipped.status, 0) << zipped.output;

    // Every member has the same depth, so the library takes the first model in
    // archive order.
    std::string first;
    // zipinfo -1 prints one name per line in archive order. The suffix test below passes over the
    // entry of the folder itself, and if the listing fails `first` stays empty and the ASSERT
    // stops the test.
    std::istringstream listing(run_tool("zipinfo -1 " + shell_quote(archive)).output);
    for (std::string line; std::getline(listing, line);)
        if (line.ends_with(".brep")) {
            first = line;
            break;
        }
    ASSERT_FALSE(first.empty());
    {
        // Null options leave the choice of member to the library; the source name then tells which
        // one it took.
        const Doc doc(morvalden_open(archive.c_str(), nullptr));
        ASSERT_TRUE(doc) << error();
        EXPECT_EQ(morvalden_source_name(doc.get()), first);
        const Doc plain(morvalden_open((corpus / first).c_str(), nullptr));
        ASSERT_TRUE(plain);
        EXPECT_EQ(tree(doc.get()), tree(plain.get()));
    }

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(corpus / "brep"))
        if (entry.path().extension() == ".brep") files.push_back("brep/" + entry.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes a failure turn up at the same place
    // in every run. The ASSERT after it keeps the loop from passing with nothing to check.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& member : files) {
        MorvaldenOpenOptions options;
        morvalden_open_options_init(&options);
        options.pick_member = pick_by_path;
        // The field is a plain void pointer, hence the cast; pick_by_path only reads the text.
        // `member` refers into `files`, so it outlives the open.
        options.pick_member_data = const_cast<char*>(member.c_str());
        const Doc doc(morvalden_open(archive.c_str(), &options));
        const Doc plain(morvalden_open((corpus / member).c_str(), nullptr));
        // A corpus file need not open, but it must fail or succeed alike from both places. Past
        // this line either both documents exist or neither does, so testing `doc` alone is enough
        // for the continue.
        ASSERT_EQ(!doc, !plain) << member << ": " << error();
        if (!doc) continue;
        EXPECT_EQ(morvalden_source_name(doc.get()), member);
        EXPECT_EQ(tree(doc.get()), tree(plain.get())) << member;
        // With a null buffer and zero size only the return values of the two queries are compared.
        EXPECT_EQ(morvalden_query(doc.get(), "geometry", nullptr, 0), morvalden_query(plain.get(), "geometry", nullptr, 0))
            << member;
    }

    // bottle.brep meshes the same from either place.
    MorvaldenOpenOptions options;
    morvalden_open_options_init(&options);
    options.pick_member = pick_by_path;
    options.pick_member_data = const_cast<char*>("brep/bottle.brep");
    const Doc doc(morvalden_open(archive.c_str(), &options));
    const Doc plain(morvalden_open((corpus / "brep/bottle.brep").c_str(), nullptr));
    ASSERT_TRUE(doc && plain);
    for (std::uint32_t i = 0; i < morvalden_node_count(doc.get()); ++i) {
        const MorvaldenMesh a = morvalden_node_mesh(doc.get(), i), b = morvalden_node_mesh(plain.get(), i);
        // Both counts must agree before the memcmp, which would otherwise read past the shorter
        // buffer; ASSERT leaves the test here.
        ASSERT_EQ(a.index_count, b.index_count) << i;
        ASSERT_EQ(a.vertex_count, b.vertex_count) << i;
        // memcmp must not get a null pointer even for zero bytes, so nodes without vertices are
        // left out. The others are compared bit for bit with no tolerance, at 12 bytes a vertex:
        // 100 vertices compare 1200 bytes.
        if (a.vertex_count) {
            EXPECT_EQ(std::memcmp(a.positions, b.positions, 12u * a.vertex_count), 0) << i;
        }
    }
}

// The STEP assembly folder with its checker reports: the reports are no models,
// so the library opens a .stp member, and every member opens from the archive
// as it does from disk.
TEST(ArchiveCorpus, StepAssemblyFolderOpensFromAZip)
{
    const char* shared = std::getenv("MORVALDEN_SHARED");
    const fs::path corpus = shared ? fs::path(shared) / "corpus" : fs::path();
    if (!shared || !fs::is_directory(corpus / "step" / "s1-c5-214")) GTEST_SKIP() << "no STEP corpus";
    if (!tool_on_path("zip")) GTEST_SKIP() << "zip is not installed";
    const ScratchDir scratch("archive-step-corpus");
    const std::string archive = scratch.file("s1.zip");
    // Zipping from inside "step" makes each member start with "s1-c5-214/", the same prefix the
    // file list below builds.
    const ToolRun zipped =
        run_tool("cd " + shell_quote((corpus / "step").string()) + " && zip -q -r " + shell_quote(archive) + " s1-c5-214");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    {
        const Doc doc(morvalden_open(archive.c_str(), nullptr));
        ASSERT_TRUE(doc) << error();
        const std::string chosen = morvalden_source_name(doc.get());
        EXPECT_TRUE(chosen.ends_with(".stp")) << chosen;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(corpus / "step" / "s1-c5-214"))
        if (entry.path().extension() == ".stp") files.push_back("s1-c5-214/" + entry.path().filename().string());
    std::sort(files.begin(), files.end());
    // The exact count guards the loop: with a file missing or added to the folder the test stops
    // here instead of quietly covering another set.
    ASSERT_EQ(files.size(), 13u);
    for (const std::string& member : files) {
        MorvaldenOpenOptions options;
        morvalden_open_options_init(&options);
        options.pick_member = pick_by_path;
        options.pick_member_data = const_cast<char*>(member.c_str());
        const Doc doc(morvalden_open(archive.c_str(), &options));
        const Doc plain(morvalden_open((corpus / "step" / member).c_str(), nullptr));
        // Stricter than the .brep loop: each of these files has to open from both places, so a
        // shared failure is an error here.
        ASSERT_TRUE(doc && plain) << member << ": " << error();
        EXPECT_EQ(morvalden_source_name(doc.get()), member);
        EXPECT_EQ(tree(doc.get()), tree(plain.get())) << member;
    }
}

}  // namespace
}  // namespace morvalden
