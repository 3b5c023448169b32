// Archives written by Debian's zip, listed against zipinfo and Python's zipfile.
// Skipped when the programs are not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/external_tool.h"
#include "zip_archive/archive_index.h"

namespace morvalden {
namespace {

namespace fs = std::filesystem;
using testing_tools::file_text;
using testing_tools::run_tool;
using testing_tools::shell_quote;

// Gives each test a scratch directory with a small "model" tree, which the tests pack with the
// real zip program. The expected contents stay in files_, so what the index reads can be compared
// with what was written to disk.
class ZipTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the tests can take all three
        // programs for granted.
        for (const char* tool : {"zip", "zipinfo", "python3"})
            if (!testing_tools::tool_on_path(tool)) GTEST_SKIP() << tool << " is not installed";
        std::string big;
        // Yields 768890 bytes of repetitive text, which zip can compress well, unlike the tiny
        // files beside it.
        for (int i = 0; i < 20000; ++i) big += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(0.,1.,2.));\n";
        // Names are relative to the scratch directory and equal the member names zip will store.
        // The order matters: the streamed test takes c.stp as element 2.
        files_ = {
            {"model/a.step", "ISO-10303-21;\n"},
            {"model/sub/b.brep", "DBRep_DrawableShape\n"},
            {"model/sub/deep/c.stp", big},
            {"model/readme.txt", ""},
            {"model/\xC3\xBCml\xC3\xA4ut.ifc", "ISO-10303-21;\n"},
        };
        for (const auto& [name, content] : files_) {
            // Opening an output stream does not create missing folders.
            fs::create_directories(fs::path(dir_.file(name)).parent_path());
            std::ofstream(dir_.file(name), std::ios::binary) << content;
        }
    }

    // Lines of a program's output.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        // A newline at the end of the text does not produce an empty last line.
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    std::string make(const std::string& archive, const std::string& options)
    {
        const std::string path = dir_.file(archive);
        // Changing directory first makes the stored names start with "model/". The options stay
        // unquoted because some consist of two words, such as "-Z bzip2".
        const auto run = run_tool("cd " + shell_quote(dir_.path().string()) + " && zip -q -r " + options + " " +
                                  shell_quote(path) + " model");
        // A fatal assertion cannot be used in a function that returns a value, so a failed run is
        // recorded and the path is returned anyway.
        EXPECT_EQ(run.status, 0) << run.output;
        return path;
    }

    testing_tools::ScratchDir dir_{"zip-tools"};
    std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(ZipTools, ListsAndReadsWhatZipWrites)
{
    const struct {
        const char* options;
        const char* failure;  // of reading c.stp, or null
    } cases[] = {
        {"-0", nullptr},
        {"-9", nullptr},
        {"-fz", nullptr},
        {"-Z bzip2", "unsupported Zip archive: Compression method not supported"},
        {"-P secret", "unsupported Zip archive: Password required to decrypt file"},
    };
    // One Python run lists every archive (its start-up is slow), one block per archive.
    std::vector<std::string> paths;
    std::string quoted;
    for (const auto& c : cases) {
        // The position in the table gives t0.zip to t4.zip. A shared name would make zip add to
        // the earlier archive instead of starting a new one.
        paths.push_back(make(std::string("t") + std::to_string(&c - cases) + ".zip", c.options));
        quoted += " " + shell_quote(paths.back());
    }
    const std::string python = run_tool("python3 -c 'import sys, zipfile\nfor p in sys.argv[1:]:\n"
                                         "  print(\"\".join(n + \"\\n\" for n in zipfile.ZipFile(p).namelist()))' " +
                                         quoted).output;
    // Start of the current archive's block in Python's output. A block is one name per line
    // followed by an empty line.
    std::size_t python_at = 0;
    for (const auto& c : cases) {
        const std::string& path = paths[static_cast<std::size_t>(&c - cases)];
        const std::string archive = file_text(path);
        auto built = build_archive_index({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
        ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built)) << c.options;
        const ArchiveIndex& index = std::get<ArchiveIndex>(built);

        // zipinfo prints the stored bytes; Python decodes them as code page 437,
        // as we do, so the ASCII names go to zipinfo and all of them to Python.
        std::vector<std::string> ascii;
        for (const ArchiveEntry& e : index.entries()) {
            // Directories have no data to encrypt, so they stay unmarked even under "-P secret".
            EXPECT_EQ(e.encrypted, !e.is_directory && std::string(c.options) == "-P secret") << e.path;
            const bool plain = std::all_of(e.path.begin(), e.path.end(), [](unsigned char ch) { return ch < 0x80; });
            // The index drops the slash that ends a directory name, while zipinfo prints it, so it
            // is put back.
            if (plain) ascii.push_back(e.path + (e.is_directory ? "/" : ""));
        }
        std::vector<std::string> listed;
        for (const std::string& line : lines(run_tool("zipinfo -1 " + shell_quote(path)).output))
            if (std::all_of(line.begin(), line.end(), [](unsigned char ch) { return ch < 0x80; })) listed.push_back(line);
        EXPECT_EQ(ascii, listed) << c.options;

        std::string ours;
        for (const ArchiveEntry& e : index.entries()) ours += e.path + (e.is_directory ? "/" : "") + "\n";
        // The empty line belongs to the comparison: if Python listed one more name, that name
        // would stand here and the blocks would differ.
        ours += "\n";
        EXPECT_EQ(ours, python.substr(python_at, ours.size())) << c.options;
        // Our block's length equals Python's whenever the comparison above holds.
        python_at += ours.size();

        for (const auto& [name, content] : files_) {
            const std::optional<std::size_t> member = index.find(name);
            // The umlaut's two UTF-8 bytes, C3 BC, become two separate characters in code page
            // 437, so the original name finds nothing.
            if (name.find('\xC3') != std::string::npos) {
                EXPECT_FALSE(member) << "stored without the UTF-8 flag, so read as code page 437";
                continue;
            }
            ASSERT_TRUE(member) << name;
            auto read = index.read(*member);
            if (const auto* error = std::get_if<ZipError>(&read)) {
                // An error passes only if the case names one, the text matches exactly, and the
                // member is c.stp or the archive is encrypted. Under bzip2 the small files must
                // therefore still read, and with a null failure no error is accepted.
                EXPECT_TRUE(c.failure && zip_error_text(*error) == c.failure && (name.ends_with("c.stp") ||
                            std::string(c.options) == "-P secret"))
                    << c.options << " " << name << ": " << zip_error_text(*error);
            } else {
                const auto bytes = std::get<MemberContent>(read).bytes();
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << c.options << " " << name;
            }
        }
    }
}

// zip writes a member from standard input with a data descriptor after its data.
TEST_F(ZipTools, ReadsStreamedMembers)
{
    const std::string path = dir_.file("streamed.zip");
    // The lone "-" makes zip take the member from standard input and store it under that name.
    const auto run = run_tool("zip -q " + shell_quote(path) + " - < " + shell_quote(dir_.file("model/sub/deep/c.stp")));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string archive = file_text(path);
    auto built = build_archive_index({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built));
    const ArchiveIndex& index = std::get<ArchiveIndex>(built);
    ASSERT_EQ(index.entries().size(), 1u);
    EXPECT_EQ(index.entries()[0].path, "-");
    // The central directory holds the sizes even when the local header before the data leaves them
    // open.
    auto read = index.read(0);
    ASSERT_TRUE(std::holds_alternative<MemberContent>(read));
    const auto bytes = std::get<MemberContent>(read).bytes();
    // Element 2 is the large c.stp that was piped in.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), files_[2].second);
}

}  // namespace
}  // namespace morvalden
