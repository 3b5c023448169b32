/*
 * Opens models through open_path and open_memory with fake readers in the catalog, then checks
 * what reached the reader, what the document holds and which text morvalden_last_error gives after
 * a failure. The fixture gives each test its own temporary directory and keeps the reader's last
 * call in seen_, so a check on seen_ has to follow the open it is about. The remaining tests read
 * files through DirectoryFileSource directly, and follow the schema options into the registry that
 * the readers receive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capi/lib/open_model.h"
#include "capi/utils/directory_source.h"
#include "support/fake_model.h"
#include "support/fake_reader.h"

namespace morvalden {
namespace {

using test::OpenDocument;

namespace fs = std::filesystem;

// What the fake reader saw of its last call.
struct Seen {
    std::string bytes;
    ReadSettings settings;
    // Empty when the file source had no side.txt to give, which differs from a side.txt without
    // content.
    std::optional<std::vector<std::uint8_t>> side_file;
};

// The reader made by catalog() captures the fixture and writes into seen_, so a catalog must not
// be used after its fixture is gone. The tests keep theirs as locals.
class Open : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs apart. An earlier run may have
        // stopped before TearDown and left a directory of the same name, so it is removed first.
        dir_ = fs::temp_directory_path() / ("morvalden-open-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removal deletes symbolic links without following them, so the looping link made in the
    // schema test does no harm here.
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

    // Reads "fail" as a parse failure; otherwise one node, and it asks for side.txt.
    FormatCatalog catalog()
    {
        return test::catalog_of({"step", "stp"}, "STEP", [this](ByteSpan bytes, const ReadSettings& s, const FileSource& f) -> ReadResult {
            // Copied because a span only views the bytes, while the tests look at them after the
            // open has returned.
            seen_.bytes.assign(bytes.begin(), bytes.end());
            seen_.settings = s;
            // Asked for on every read, so each open also shows whether its reader was given
            // neighbouring files.
            seen_.side_file = f.read("side.txt");
            // The quotes inside the message are there to show how they are escaped in the last
            // error.
            if (seen_.bytes == "fail") return ParsingError{"line 1: \"fail\""};
            return test::flat_scene(test::tetrahedron_builders(1, test::BuildCounts(1)));
        });
    }

    // The last error is null when there is none, and a std::string must not be made from a null
    // pointer.
    static std::string error() { return morvalden_last_error() ? morvalden_last_error() : "(none)"; }

    fs::path dir_;
    Seen seen_;
};

TEST_F(Open, PathArgumentsAndFormatNames)
{
    const FormatCatalog c = catalog();
    EXPECT_EQ(open_path(nullptr, nullptr, c), nullptr);
    EXPECT_EQ(error(), "no path given");
    // A path that is not valid UTF-8 is answered in the same way as a null one.
    EXPECT_EQ(open_path("bad\xFF.step", nullptr, c), nullptr);
    EXPECT_EQ(error(), "no path given");

    // The extension is what follows the last dot, in lower case: "a.b.stp" gives "stp" and
    // "Part.STEP" gives "step". A name whose only dot comes first, such as ".step", has no
    // extension, and "trailing." has an empty one.
    const struct {
        std::string name;
        const char* message;  // null: opens
    } cases[] = {
        {"Part.STEP", nullptr},
        {"a.b.stp", nullptr},
        {"noextension", "no reader for ''"},
        {".step", "no reader for ''"},
        {"trailing.", "no reader for ''"},
        {"model.Ste\xC3\x9F", "no reader for 'ste\xC3\x9F'"},
        {"model.igs", "no reader for 'igs'"},
    };
    for (const auto& k : cases) {
        // The file exists even for names that cannot be opened, so a failure comes from the name
        // and not from a missing file.
        const std::string path = write(k.name, "data");
        OpenDocument doc(open_path(path.c_str(), nullptr, c));
        if (k.message) {
            EXPECT_FALSE(doc) << k.name;
            EXPECT_EQ(error(), k.message);
        } else {
            EXPECT_TRUE(doc) << k.name << ": " << error();
            EXPECT_EQ(seen_.bytes, "data");
        }
    }
}

TEST_F(Open, FileFailuresAndReaderFailures)
{
    const FormatCatalog c = catalog();
    const std::string missing = (dir_ / "missing.step").string();
    EXPECT_EQ(open_path(missing.c_str(), nullptr, c), nullptr);
    EXPECT_EQ(error(), missing + ": No such file or directory");

    // The name has a known extension, so the open gets past choosing a reader and fails on the
    // directory itself.
    const std::string folder = (dir_ / "folder.step").string();
    fs::create_directories(folder);
    EXPECT_EQ(open_path(folder.c_str(), nullptr, c), nullptr);
    EXPECT_EQ(error(), folder + ": Is a directory");

    const std::string failing = write("bad.step", "fail");
    EXPECT_EQ(open_path(failing.c_str(), nullptr, c), nullptr);
    EXPECT_EQ(error(), "ParsingError(\"line 1: \\\"fail\\\"\")");

    MorvaldenOpenOptions o;
    morvalden_open_options_init(&o);
    // The same file would fail in the reader, so getting the uvs message shows that a bad option
    // takes precedence.
    o.uvs = 3;
    EXPECT_EQ(open_path(failing.c_str(), &o, c), nullptr);
    EXPECT_EQ(error(), "unknown uvs 3; expected 0 or 1");

    // A successful open leaves the last error as it was.
    const std::string good = write("good.step", "x");
    OpenDocument doc(open_path(good.c_str(), nullptr, c));
    ASSERT_TRUE(doc);
    EXPECT_EQ(error(), "unknown uvs 3; expected 0 or 1");
    EXPECT_EQ(morvalden_source_name(doc.get()), nullptr);
}

TEST_F(Open, MemoryFormatNames)
{
    const FormatCatalog c = catalog();
    const std::uint8_t bytes[] = {'m'};
    EXPECT_EQ(open_memory(nullptr, 0, "step", nullptr, c), nullptr);
    EXPECT_EQ(error(), "no bytes given");
    const std::string no_format =
        "no format given: bytes in memory carry no file name, so the format has to be named -- \"step\", \"stp\"";
    // Null, blanks alone and text that is not UTF-8 all count as no format given.
    for (const char* format : {static_cast<const char*>(nullptr), " \t\n", "\xFF" "step"}) {
        EXPECT_EQ(open_memory(bytes, 1, format, nullptr, c), nullptr);
        EXPECT_EQ(error(), no_format);
    }
    // Dots alone are not blank: they are stripped to an empty name, which is looked up and not
    // found.
    EXPECT_EQ(open_memory(bytes, 1, "...", nullptr, c), nullptr);
    EXPECT_EQ(error(), "no reader for ''");
    EXPECT_EQ(open_memory(bytes, 1, "zip", nullptr, c), nullptr);  // the archive branch
    EXPECT_EQ(error(), "not a zip archive: invalid Zip archive: could not find the end of the central directory");

    // The blank, the no-break space, both dots and the line end are all stripped, and lower-casing
    // what remains gives "stp".
    OpenDocument doc(open_memory(bytes, 1, " \xC2\xA0..StP\n", nullptr, c));
    ASSERT_TRUE(doc) << error();
    EXPECT_EQ(seen_.bytes, "m");
    EXPECT_FALSE(seen_.side_file.has_value());  // bytes in memory have no neighbours
    // A length of zero is accepted as long as the pointer is not null.
    OpenDocument empty(open_memory(bytes, 0, "step", nullptr, c));
    EXPECT_TRUE(empty);
    EXPECT_EQ(seen_.bytes, "");
}

TEST_F(Open, SettingsConventionAndSideFiles)
{
    const FormatCatalog c = catalog();
    write("side.txt", "beside");
    const std::string path = write("m.step", "x");
    MorvaldenOpenOptions o;
    morvalden_open_options_init(&o);
    o.convention = MORVALDEN_Z_UP_LEFT_CM;
    o.colors = 1;
    o.source_meters_per_unit = 0.0254;
    OpenDocument doc(open_path(path.c_str(), &o, c));
    ASSERT_TRUE(doc) << error();
    // The scale arrives as given, uvs stays off from init, and colors is on.
    EXPECT_EQ(seen_.settings, (ReadSettings{0.0254, false, true}));
    ASSERT_TRUE(seen_.side_file.has_value());
    EXPECT_EQ(std::string(seen_.side_file->begin(), seen_.side_file->end()), "beside");
    // Millimetres (the fake's unit) into centimetres, y mirrored.
    EXPECT_EQ(doc.doc().scene->node_mesh(0)->positions[2], (Vec3{0, -0.1, 0}));
    // The document still reports the millimetre of the model, neither the centimetres of its
    // positions nor the 0.0254 passed in.
    EXPECT_EQ(morvalden_metres_per_unit(doc.get()), 0.001);
}

TEST_F(Open, DirectorySourceReadsRegularFilesOnly)
{
    write("inc/lib.scad", "cube();");
    const DirectoryFileSource source(dir_.string());
    const auto text = source.read("inc/lib.scad");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::string(text->begin(), text->end()), "cube();");
    EXPECT_EQ(source.read((dir_ / "inc/lib.scad").string())->size(), 7u);  // absolute names as they are
    EXPECT_FALSE(source.read("inc").has_value());
    EXPECT_FALSE(source.read("missing").has_value());
    // This device never reaches an end, so a source that tried to read it whole would not return.
    EXPECT_FALSE(source.read("/dev/zero").has_value());
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(source.read("pipe").has_value());  // refused without waiting for a writer
    // The explicit length keeps the zero byte in the name. A system call would stop at it and look
    // for "a" instead.
    EXPECT_FALSE(source.read(std::string_view("a\0b", 3)).has_value());
}

TEST_F(Open, SchemaSourcesReachTheReaders)
{
    // The factory copies the registry out through this pointer, so it can be examined after the
    // open has returned.
    auto seen = std::make_shared<SchemaRegistry>();
    std::vector<ReaderEntry> entries;
    entries.push_back({{"ifc"}, [seen](const ReaderContext& context) {
                           *seen = context.schemas;
                           return std::make_unique<test::FunctionReader>(
                               "IFC", [](ByteSpan, const ReadSettings&, const FileSource&) -> ReadResult {
                                   return test::flat_scene({});
                               });
                       }});
    const FormatCatalog c(std::move(entries));
    const std::uint8_t bytes[] = {'x'};

    // The upper-case extension and the comment before the declaration must not keep this file from
    // being found and named.
    write("schemas/b/Two.EXP", "(* c *) SCHEMA two;");
    write("schemas/a/one.exp", "-- note\nSCHEMA One_1 ; ENTITY e; END_ENTITY; END_SCHEMA;");
    write("schemas/readme.txt", "not a schema");
    // The link leads back to the folder that contains it, so a search that followed it would meet
    // the same files again.
    fs::create_directory_symlink(dir_ / "schemas", dir_ / "schemas/b/loop");
    const std::string folder = (dir_ / "schemas").string();
    const char* const paths[] = {folder.c_str()};
    MorvaldenOpenOptions o;
    morvalden_open_options_init(&o);
    o.schemas = paths;
    o.schema_count = 1;
    const std::string inline_text = "SCHEMA inline; END_SCHEMA;";
    // The record holds only pointers, so the text and the path array must stay alive until the
    // open returns.
    o.schema_text = inline_text.c_str();
    o.schema_text_len = inline_text.size();
    OpenDocument doc(open_memory(bytes, 1, "ifc", &o, c));
    ASSERT_TRUE(doc) << error();
    // The built-ins, the inline text compiled at once, and the two files by the
    // names they declare, compiled on first lookup.
    ASSERT_EQ(seen->entries().size(), 21u);
    // Of the 21 entries, one is the inline schema and two are files, which leaves 18 built-ins.
    // Adding a built-in changes that number.
    EXPECT_EQ(seen->entries().at("inline").display_name, "inline");
    ASSERT_NE(seen->entries().at("inline").entry->compiled_if_set(), nullptr);
    const RegistrySlot& one = seen->entries().at("one_1");
    EXPECT_EQ(one.display_name, "One_1");
    EXPECT_EQ(std::get<FileSchemaSource>(one.entry->source()).path, (dir_ / "schemas/a/one.exp").string());
    // This has to come before the lookup below, because that lookup compiles the file.
    EXPECT_EQ(one.entry->compiled_if_set(), nullptr);
    ASSERT_NE(registry_get_schema(*seen, "ONE_1"), nullptr);
    EXPECT_EQ(registry_get_schema(*seen, "ONE_1")->schemas()[0].entities.size(), 1u);
    // "two" never closes its schema: it registers, and the lookup keeps why it failed.
    const CompiledSchema* two = registry_lookup(*seen, "two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->schema, nullptr);
    EXPECT_TRUE(two->error.starts_with("EXPRESS parse error:\n")) << two->error;

    const std::string empty_dir = (dir_ / "empty").string();
    fs::create_directories(empty_dir);
    const std::string nameless = write("nameless.exp", "ENTITY x; END_ENTITY;");
    const std::string missing = (dir_ / "missing.exp").string();
    // The path of the nameless file appears twice, once from the label of the failing schema and
    // once from the message it wraps.
    const struct {
        std::string path;
        std::string message;
    } failures[] = {
        {empty_dir, "schema: no .exp files under " + empty_dir},
        {nameless, "schema " + nameless + ": " + nameless + ": no SCHEMA declaration"},
        {missing, "schema " + missing + ": I/O error: No such file or directory"},
    };
    o.schema_text = "SCHEMA broken";
    // The text is 13 characters long, so the parser runs out of input at column 14, the position
    // given in the message.
    o.schema_text_len = 13;
    // The record still points at the folder from before. A count of zero leaves it out, so only
    // the broken text can fail.
    o.schema_count = 0;
    EXPECT_EQ(open_memory(bytes, 1, "ifc", &o, c), nullptr);
    EXPECT_EQ(error(), "schema: I/O error: EXPRESS parse error:\n --> 1:14\n  |\n1 | SCHEMA broken\n  |"
                       "              ^---\n  |\n  = expected string_literal");
    for (const auto& f : failures) {
        const char* const one[] = {f.path.c_str()};
        o.schemas = one;
        o.schema_count = 1;
        // The broken text is still set, and a length of zero switches it off so that the error
        // comes from the path.
        o.schema_text_len = 0;
        EXPECT_EQ(open_memory(bytes, 1, "ifc", &o, c), nullptr);
        EXPECT_EQ(error(), f.message);
    }
}

}  // namespace
}  // namespace morvalden
