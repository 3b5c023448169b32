/*
 * Checks how a model is opened out of a zip archive: which member is chosen, how files it refers
 * to are found, and which message each failure leaves. The tests make archives with write_zip and
 * open them with a catalog whose fake reader notes what it was given in a shared Seen record. They
 * then compare that record and the source name, or the last error, with what is expected. The last
 * error is read right after the failed open, before another call could replace it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "capi/lib/open_archive.h"
#include "capi/lib/open_model.h"
#include "support/external_tool.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"
#include "support/zip_writer.h"

namespace morvalden {
namespace {

using test::OpenDocument;
using test::write_zip;
using test::ZipWriterEntry;

// Turns a null message into "(none)", so that a missing error shows up in a comparison instead of
// breaking the string's construction.
std::string error() { return morvalden_last_error() ? morvalden_last_error() : "(none)"; }

// What the fake reader saw of its last call.
struct Seen {
    std::string bytes;
    // Keyed by the name as the reader asked for it, not by the resolved path. An empty optional
    // means the file source gave nothing, which differs from a file with no bytes.
    std::map<std::string, std::optional<std::string>> side_files;
};

// The readers of "step", "stp" and "scad": content "fail" fails to parse;
// "read NAME NAME..." asks the file source for each NAME.
FormatCatalog catalog(std::shared_ptr<Seen> seen)
{
    // The reader holds its own share of the record, so the record lives as long as the catalog
    // does, whatever the caller keeps.
    return test::catalog_of({"step", "stp", "scad"}, "Fake",
                            [seen](ByteSpan bytes, const ReadSettings&, const FileSource& files) -> ReadResult {
                                seen->bytes.assign(bytes.begin(), bytes.end());
                                // Cleared on each call so that names from an earlier open cannot
                                // leak into the comparison.
                                seen->side_files.clear();
                                if (seen->bytes == "fail") return ParsingError{"line 1: bad"};
                                if (seen->bytes.starts_with("read ")) {
                                    // Skips the five characters of "read " and splits the rest at
                                    // white space, so a name in a test archive cannot contain a
                                    // blank.
                                    std::istringstream names(seen->bytes.substr(5));
                                    for (std::string name; names >> name;) {
                                        auto content = files.read(name);
                                        seen->side_files[name] =
                                            content ? std::optional<std::string>(std::string(content->begin(), content->end()))
                                                    : std::nullopt;
                                    }
                                }
                                // Content other than "fail" loads, whatever its bytes, as a model
                                // with one tetrahedron. The tests can therefore use short words as
                                // file contents.
                                return test::flat_scene(test::tetrahedron_builders(1, test::BuildCounts(1)));
                            });
}

// Opens archive bytes from memory; the loaded member's bytes or the error text.
struct Opened {
    std::string result;       // "loaded <source name>: <bytes>" or the error
    std::shared_ptr<Seen> seen;
};

// Folds success and failure into one string so that a table can hold either. The record is
// returned beside it for tests that also look at the side files.
Opened open_archive(const std::string& archive, const MorvaldenOpenOptions* options = nullptr)
{
    auto seen = std::make_shared<Seen>();
    const FormatCatalog c = catalog(seen);
    OpenDocument doc(open_memory(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size(), "zip", options, c));
    if (!doc) return {error(), seen};
    const char* source = morvalden_source_name(doc.get());
    return {"loaded " + std::string(source ? source : "(none)") + ": " + seen->bytes, seen};
}

// A member with a reader wins by least depth, then by its place in the archive: top.stp at depth 1
// beats a/b/deep.step at depth 3, and b.stp beats a.stp when it is stored first. The choice is
// final, so an encrypted or unreadable winner is reported by name and deeper/ok.step is not tried
// in its place.
TEST(OpenArchive, ChoosesTheMemberAndReportsFailures)
{
    // When nothing has a reader, the message lists each extension once, in lower case and sorted:
    // readme.txt, img.PNG and data.txt give ".png, .txt". Folders and names without an extension,
    // such as README, .scad and x., do not count as files here.
    const struct {
        const char* label;
        std::string archive;
        std::string result;
    } cases[] = {
        {"shallowest", write_zip({{"a/b/deep.step", "deep"}, {"top.stp", "top"}}), "loaded top.stp: top"},
        {"archive order", write_zip({{"b.stp", "b"}, {"a.stp", "a"}}), "loaded b.stp: b"},
        {"letter case", write_zip({{"Part.STP", "part"}}), "loaded Part.STP: part"},
        {"normalised", write_zip({{"./Models\\Part.STEP", "m"}}), "loaded Models/Part.STEP: m"},
        {"duplicates", write_zip({{"x.stp", "first"}, {"./x.stp", "second"}}), "loaded x.stp: first"},
        {"no readers", write_zip({{"readme.txt"}, {"img.PNG"}, {"data.txt"}}),
         "the archive held only .png, .txt; no reader for any of them"},
        {"nested archive", write_zip({{"inner.zip", "PK"}}), "the archive held only .zip; no reader for any of them"},
        {"empty", write_zip({}), "the archive holds no files"},
        {"only folders and bare names", write_zip({{"parts/"}, {"README", "x"}, {".scad", "x"}, {"x.", "x"}}),
         "the archive holds no files"},
        {"encrypted choice", write_zip({ZipWriterEntry("secret.step", "s").encrypted(), {"deeper/ok.step", "ok"}}),
         "secret.step is encrypted"},
        {"unreadable", write_zip({ZipWriterEntry("top.step", "BZh").with_method(12)}),
         "top.step: unsupported Zip archive: Compression method not supported"},
        {"damaged", write_zip({ZipWriterEntry("top.step", "abc").with_crc(7)}), "top.step: i/o error"},
        {"load fails", write_zip({{"top.step", "fail"}}), "parsing error: line 1: bad"},
        {"not an archive", "ISO-10303-21;\nEND-ISO-10303-21;\n",
         "not a zip archive: invalid Zip archive: could not find the end of the central directory"},
        {"bad local header", write_zip({{"a.txt"}, ZipWriterEntry("b.step", "b").with_bad_local_signature()}),
         "not a zip archive: invalid Zip archive: Invalid local file header"},
    };
    for (const auto& c : cases) EXPECT_EQ(open_archive(c.archive).result, c.result) << c.label;
}

// Names are resolved from the folder of the loaded member, models/sub. So ..\common\x.txt leads to
// models/common/x.txt, and ../../top.txt climbs two levels to top.txt at the root.
TEST(OpenArchive, FurtherFilesResolveInsideTheArchive)
{
    const std::string archive = write_zip({
        {"models/sub/main.scad", "read lib.txt ..\\common\\x.txt ./a/./b.txt ../../../x.txt /x.txt C:x.txt "
                                 "secret.txt ../../top.txt missing.txt LIB.txt"},
        {"models/sub/lib.txt", "lib"},
        {"models/common/x.txt", "x"},
        {"models/sub/a/b.txt", "b"},
        ZipWriterEntry("models/sub/secret.txt", "s").encrypted(),
        {"top.txt", "top"},
        {"x.txt", "root x"},
    });
    const Opened opened = open_archive(archive);
    // 29 is the length of the prefix, 7 + 20 + 2. The rest of the result is the long "read" line,
    // which the next check covers through the names it asked for.
    EXPECT_EQ(opened.result.substr(0, 29), "loaded models/sub/main.scad: ");
    const std::map<std::string, std::optional<std::string>> expected = {
        {"lib.txt", "lib"},         {"..\\common\\x.txt", "x"},   {"./a/./b.txt", "b"},
        {"../../../x.txt", std::nullopt}, {"/x.txt", std::nullopt},  {"C:x.txt", std::nullopt},
        {"secret.txt", std::nullopt}, {"../../top.txt", "top"},     {"missing.txt", std::nullopt},
        {"LIB.txt", std::nullopt},
    };
    EXPECT_EQ(opened.seen->side_files, expected);

    // At the archive's root nothing lies above.
    const Opened root = open_archive(write_zip({{"main.scad", "read ../x.txt x.txt"}, {"x.txt", "x"}}));
    // The climbing name must not be clamped to the root, where it would find the same x.txt that
    // the plain name finds.
    EXPECT_EQ(root.seen->side_files,
              (std::map<std::string, std::optional<std::string>>{{"../x.txt", std::nullopt}, {"x.txt", "x"}}));
}

// What the host's callback saw.
struct PickLog {
    int calls = 0;
    std::vector<std::tuple<std::string, std::string, std::size_t>> members;
    // The index the callback hands back. 0 is the first member it was offered, not the first entry
    // of the archive.
    std::size_t answer = 0;
};

// Copies the paths and extensions into strings, so the log can be compared after the open has
// returned. The members are those of the latest call, while the number of calls adds up until the
// log is replaced.
std::size_t log_pick(const MorvaldenArchiveMember* members, std::size_t count, void* data)
{
    auto* log = static_cast<PickLog*>(data);
    ++log->calls;
    log->members.clear();
    for (std::size_t i = 0; i < count; ++i) log->members.emplace_back(members[i].path, members[i].extension, members[i].depth);
    return log->answer;
}

TEST(OpenArchive, HostPicksTheMember)
{
    // Five entries make three candidates. notes.txt has no reader, and ./a\b/deep.step normalises
    // to the a/b/deep.step already listed, so it is dropped as a duplicate. The length 12 keeps
    // the NUL inside the third name: 3 + 1 + 8.
    const std::string archive = write_zip({
        {"a/b/deep.step", "deep"},
        {"notes.txt"},
        {std::string("nul\0name.stp", 12), "nul"},
        ZipWriterEntry("top.STP", "top").encrypted(),
        {"./a\\b/deep.step", "again"},
    });
    MorvaldenOpenOptions options;
    morvalden_open_options_init(&options);
    PickLog log;
    options.pick_member = log_pick;
    // Points at log itself. The resets below assign to the same object, so this pointer stays
    // good.
    options.pick_member_data = &log;

    log.answer = 0;
    EXPECT_EQ(open_archive(archive, &options).result, "loaded a/b/deep.step: deep");
    EXPECT_EQ(log.calls, 1);
    using Member = std::tuple<std::string, std::string, std::size_t>;
    // The name with a NUL is offered with an empty path, yet keeps its extension and depth. The
    // encrypted member is offered too, and picking it fails afterwards.
    EXPECT_EQ(log.members, (std::vector<Member>{{"a/b/deep.step", "step", 3}, {"", "stp", 1}, {"top.STP", "stp", 1}}));

    log.answer = 2;
    EXPECT_EQ(open_archive(archive, &options).result, "top.STP is encrypted");
    // With three candidates, 3 is the first index out of range. It is treated like SIZE_MAX, as a
    // refusal and not as a reason to fall back to the default choice.
    for (std::size_t declined : {std::size_t{3}, SIZE_MAX}) {
        log.answer = declined;
        EXPECT_EQ(open_archive(archive, &options).result, "the caller declined every member of the archive");
    }

    // One candidate: the callback is still asked, and 0 loads it.
    log = PickLog{};
    EXPECT_EQ(open_archive(write_zip({{"only.step", "only"}}), &options).result, "loaded only.step: only");
    EXPECT_EQ(log.calls, 1);

    // A record too short to hold both fields never calls back, whatever lies beyond it.
    log = PickLog{};
    // If the callback were asked, 99 would decline and the open would fail. Loading b.stp, the
    // first stored, shows that the default choice was used instead.
    log.answer = 99;
    options.size = 88;
    EXPECT_EQ(open_archive(write_zip({{"b.stp", "b"}, {"a.stp", "a"}}), &options).result, "loaded b.stp: b");
    EXPECT_EQ(log.calls, 0);
}

TEST(OpenArchive, ThroughThePathAndTheOptions)
{
    const testing_tools::ScratchDir dir("open-archive");
    const std::string path = dir.file("Model.ZIP");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below. The upper-case extension checks that the archive is
    // recognised whatever its letter case.
    std::ofstream(path, std::ios::binary) << write_zip({ZipWriterEntry("parts/gear.stp", "gear").deflated()});
    auto seen = std::make_shared<Seen>();
    const FormatCatalog c = catalog(seen);
    MorvaldenOpenOptions options;
    morvalden_open_options_init(&options);
    // An unknown option value must also be refused when the input is an archive. The same path is
    // then opened without options to show that the file itself was fine.
    options.uvs = 7;
    EXPECT_EQ(open_path(path.c_str(), &options, c), nullptr);
    EXPECT_EQ(error(), "unknown uvs 7; expected 0 or 1");
    OpenDocument doc(open_path(path.c_str(), nullptr, c));
    ASSERT_TRUE(doc) << error();
    EXPECT_STREQ(morvalden_source_name(doc.get()), "parts/gear.stp");
    // The member is stored deflated, so the reader seeing "gear" proves it got the unpacked bytes.
    EXPECT_EQ(seen->bytes, "gear");
    const std::string archive = testing_tools::file_text(path);
    // The format hint is accepted with blanks around it, a leading dot and mixed case, and means
    // the same as "zip".
    OpenDocument memory(open_memory(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size(), " .Zip\n",
                                    nullptr, c));
    ASSERT_TRUE(memory) << error();
    EXPECT_STREQ(morvalden_source_name(memory.get()), "parts/gear.stp");
}

TEST(OpenArchive, MemberExtensions)
{
    // The extension follows the last dot of the last path part, so a/b.tar.IFC gives "ifc" and
    // dir.d/file gives nothing. A dot that starts the name does not count, which leaves .scad
    // without one while .a.stp still has "stp". Lower-casing touches ASCII letters; the two-byte
    // letter in the last case comes back unchanged.
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"Model.STEP", "step"}, {"a/b.tar.IFC", "ifc"}, {".scad", ""}, {".a.stp", "stp"}, {"x.", ""},
        {"README", ""},         {"dir.d/file", ""},     {"a/.b", ""},   {"\xC3\x84.\xC3\x84", "\xC3\x84"},
    };
    for (const auto& c : cases) EXPECT_EQ(member_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace morvalden
