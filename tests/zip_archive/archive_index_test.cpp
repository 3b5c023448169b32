/*
 * Runs Zip archives, mostly built in memory, through the archive index and checks the listed
 * paths, the lookups, the bytes read back and the exact error texts. The helpers form a chain:
 * index_of turns an archive string into an index or an error text, and read_text adds the read of
 * one member, so a round trip ends in one comparable string. The index is given a pointer into the
 * archive string, and the tests keep that string alive for as long as they use the index. Names
 * are also compared with Python's zipfile, and the last test shares one index among threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/external_tool.h"
#include "support/zip_writer.h"
#include "zip_archive/archive_index.h"

namespace morvalden {
namespace {

using test::write_zip;
using test::ZipWriterEntry;
using test::ZipWriterOptions;

// Passes the string's buffer as pointer and length, so zero bytes inside an archive count as data
// and do not end it. The string must stay alive and unchanged while these bytes are in use.
ZipBytes bytes_of(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const MemberContent& content) { return {content.bytes().begin(), content.bytes().end()}; }

// The index, or the error text of a failed build.
std::variant<ArchiveIndex, std::string> index_of(const std::string& archive)
{
    auto built = build_archive_index(bytes_of(archive));
    if (auto* error = std::get_if<ZipError>(&built)) return zip_error_text(*error);
    // The local variant ends with this function, so its index is moved into the returned one.
    return std::move(std::get<ArchiveIndex>(built));
}

// A member's content, or the error text of the build or the read.
std::string read_text(const std::string& archive, std::size_t member)
{
    auto index = index_of(archive);
    // The stage goes in front of the text, so a test can tell an archive refused as a whole from
    // one that builds but has a member that cannot be read.
    if (auto* error = std::get_if<std::string>(&index)) return "build: " + *error;
    auto content = std::get<ArchiveIndex>(index).read(member);
    if (auto* error = std::get_if<ZipError>(&content)) return "read: " + zip_error_text(*error);
    return text_of(std::get<MemberContent>(content));
}

TEST(ArchiveIndex, EntriesPathsAndDuplicates)
{
    // Pairs that differ only in case, in separators, in a leading "./" or in the slash that ends a
    // directory name, then an encrypted member and one whose name climbs out of the root.
    const std::string archive = write_zip({
        {"A/b.stp", "1"},
        {"a/B.stp", "2"},
        {"x/model.scad", "3"},
        {"./x\\model.scad", "4"},
        {"parts/"},
        {"parts\\"},
        ZipWriterEntry("secret.step", "5").encrypted(),
        ZipWriterEntry("../up.ifc", "6").deflated(),
    });
    auto built = index_of(archive);
    ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built)) << std::get<std::string>(built);
    const ArchiveIndex& index = std::get<ArchiveIndex>(built);
    // The fields are path, directory flag and encrypted flag. Members whose names normalise to the
    // same path stay separate entries in archive order, so a position here is also the number that
    // read takes.
    const std::vector<ArchiveEntry> expected = {
        {"A/b.stp", false, false},      {"a/B.stp", false, false}, {"x/model.scad", false, false},
        {"x/model.scad", false, false}, {"parts", true, false},    {"parts", true, false},
        {"secret.step", false, true},   {"up.ifc", false, false},
    };
    EXPECT_EQ(index.entries(), expected);

    EXPECT_EQ(index.find("A/b.stp"), 0u);
    EXPECT_EQ(index.find("a/B.stp"), 1u);
    // Lookup is case-sensitive: this spelling matches neither member 0 nor member 1.
    EXPECT_EQ(index.find("a/b.stp"), std::nullopt);
    EXPECT_EQ(index.find("x/model.scad"), 2u);  // the first of the two
    // A directory is listed but not found by path.
    EXPECT_EQ(index.find("parts"), std::nullopt);
    EXPECT_EQ(index.find("secret.step"), 6u);
    EXPECT_EQ(index.find("up.ifc"), 7u);
    // Lookup works on the normalised path, so the name as stored in the archive finds nothing.
    EXPECT_EQ(index.find("../up.ifc"), std::nullopt);

    // The second "x/model.scad" is hidden from find, yet its position still reaches its own
    // content.
    EXPECT_EQ(read_text(archive, 3), "4");
    EXPECT_EQ(read_text(archive, 7), "6");
}

TEST(ArchiveIndex, ReadsEveryContainerForm)
{
    const std::string big(300000, 'q');
    // Stored and deflated members, with and without content. The large one is 300003 bytes and
    // ends in different text, so a lost or repeated tail would show.
    const std::vector<ZipWriterEntry> plain = {
        {"stored.txt", "stored text"},
        ZipWriterEntry("deflated.step", big + "end").deflated(),
        {"empty.txt"},
        ZipWriterEntry("empty-deflated.txt").deflated(),
    };
    std::vector<ZipWriterEntry> zip64 = plain;
    for (ZipWriterEntry& e : zip64) e.as_zip64();
    ZipWriterOptions commented;
    // The comment follows the real end record and starts with the same signature. A search from
    // the end of the archive meets this false one first and has to go on past it.
    commented.comment = "PK\x05\x06 looks like an end record";
    ZipWriterOptions zip64_end;
    zip64_end.zip64_end = true;
    const struct {
        const char* label;
        std::vector<ZipWriterEntry> entries;
        ZipWriterOptions options;
    } cases[] = {
        {"plain", plain, {}},
        {"comment", plain, commented},
        {"prefix", plain, test::with_prefix(std::string(1000, 'M'))},
        {"zip64 entries", zip64, {}},
        {"zip64 end", plain, zip64_end},
        {"zip64 all, prefixed", zip64, test::with_prefix("#!/bin/sh\nexit 0\n", true)},
    };
    // The index is rebuilt for each member, so a failed build shows up under the case's label as a
    // "build: " text in place of the content.
    for (const auto& c : cases) {
        const std::string archive = write_zip(c.entries, c.options);
        for (std::size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(read_text(archive, i), c.entries[i].content) << c.label << " member " << i;
    }
}

TEST(ArchiveIndex, ErrorTexts)
{
    // 1048576 equal bytes deflate to a small fraction of their size, which suits both the member
    // that outgrows its declared size and the stream cut after 100 bytes.
    const std::string zeros(1 << 20, '\0');
    // A bad local header in the second member fails the build, although member 0 is intact.
    // Method, encryption, checksum and size problems let the build pass and appear on reading. Too
    // little data gives an i/o error (3 bytes, 4 declared), while too much gives an invalid
    // archive (3 bytes, 2 declared). The ceiling goes by the declared size: 3 << 30 is 3221225472,
    // although the member holds one byte.
    const struct {
        const char* label;
        std::string archive;
        std::string result;  // of reading member 0
    } cases[] = {
        {"not an archive", "ISO-10303-21;\nHEADER;\nENDSEC;\n",
         "build: invalid Zip archive: could not find the end of the central directory"},
        {"empty", "", "build: invalid Zip archive: could not find the end of the central directory"},
        {"one bad local header",
         write_zip({{"a.step", "a"}, ZipWriterEntry("b.step", "b").with_bad_local_signature()}),
         "build: invalid Zip archive: Invalid local file header"},
        {"method 12", write_zip({ZipWriterEntry("a.step", "BZh9").with_method(12)}),
         "read: unsupported Zip archive: Compression method not supported"},
        {"encrypted", write_zip({ZipWriterEntry("a.step", "a").encrypted()}),
         "read: unsupported Zip archive: Password required to decrypt file"},
        {"crc", write_zip({ZipWriterEntry("a.step", "abc").deflated().with_crc(1)}), "read: i/o error"},
        {"shorter than declared", write_zip({ZipWriterEntry("a.step", "abc").with_declared_size(4)}),
         "read: i/o error"},
        {"stored, longer than declared", write_zip({ZipWriterEntry("a.step", "abc").with_declared_size(2)}),
         "read: invalid Zip archive: a member holds more data than its declared size"},
        {"deflate bomb", write_zip({ZipWriterEntry("a.step", zeros).deflated().with_declared_size(1000)}),
         "read: invalid Zip archive: a member holds more data than its declared size"},
        {"beyond the ceiling",
         write_zip({ZipWriterEntry("a.step", "x").deflated().with_declared_size(std::uint64_t{3} << 30).as_zip64()}),
         "read: unsupported Zip archive: a member of 3221225472 bytes is larger than the limit of 2147483648 bytes"},
        {"corrupt deflate", write_zip({ZipWriterEntry("a.step", "\xff\xff\xff").deflated().as_raw_data()}),
         "read: i/o error"},
        {"cut deflate", write_zip({ZipWriterEntry("a.step", test::raw_deflate(zeros).substr(0, 100))
                                       .deflated()
                                       .with_crc(0)
                                       .with_declared_size(zeros.size())
                                       .as_raw_data()}),
         "read: i/o error"},
        {"no member", write_zip({}), "read: specified file not found in archive"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text(c.archive, 0), c.result) << c.label;

    // Cut-off and displaced directories.
    const std::string good = write_zip({{"a.step", "abc"}});
    std::string moved = good;
    // The end record closes with the four offset bytes, lowest first, and two bytes of comment
    // length. The third byte from the end is thus the top byte of the offset, which becomes at
    // least 0x7F000000, or 2130706432.
    moved[moved.size() - 3] = 0x7F;  // central directory offset far beyond the end
    EXPECT_EQ(read_text(moved, 0), "build: invalid Zip archive: the central directory lies outside the archive");
    std::string bad_entry = good;
    // Changes the last byte of the first directory entry's signature. The end record still points
    // to the right place, so it is the check of the entry itself that fails.
    bad_entry[good.find("PK\x01\x02") + 3] = 9;
    EXPECT_EQ(read_text(bad_entry, 0), "build: invalid Zip archive: invalid central directory file header");
    // Tries each proper prefix of at least one byte. Which error comes back depends on the cut, so
    // the test asks only that the content is not returned.
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        EXPECT_NE(read_text(good.substr(0, cut), 0), "abc") << cut;
}

TEST(ArchiveIndex, MemberNames)
{
    const std::string stored = "cafe.step";
    // A valid Unicode path field replaces the stored name, with or without the UTF-8 flag. A field
    // with another checksum, version 2, ill-formed UTF-8, an empty name or a broken length is
    // ignored, and the stored name stands. The two handwritten fields pass their lengths, 7 and 5,
    // because they contain zero bytes that would otherwise end the string early.
    const struct {
        std::string name;
        std::uint16_t flags;
        std::string extra;
        std::string expected;
    } cases[] = {
        {"caf\xE9.step", 0, "", "caf\xCE\x98.step"},             // code page 437: 0xE9 is U+0398
        {"caf\xC3\xA9.step", 0x800, "", "caf\xC3\xA9.step"},      // UTF-8 flag
        {"caf\xFF.step", 0x800, "", "caf\xEF\xBF\xBD.step"},      // ill-formed UTF-8 reads as U+FFFD
        {stored, 0, test::unicode_path_extra(stored, "caf\xC3\xA9.step"), "caf\xC3\xA9.step"},
        {stored, 0x800, test::unicode_path_extra(stored, "caf\xC3\xA9.step"), "caf\xC3\xA9.step"},
        {stored, 0, test::unicode_path_extra(stored, "caf\xC3\xA9.step", 1, 7), stored},  // written for another name
        {stored, 0, test::unicode_path_extra(stored, "caf\xC3\xA9.step", 2), stored},
        {stored, 0, test::unicode_path_extra(stored, "caf\xFF.step"), stored},
        {stored, 0, test::unicode_path_extra(stored, ""), stored},
        {stored, 0, std::string("\x75\x70\x03\x00\x01\x00\x00", 7), stored},  // too short to hold a CRC
        {stored, 0, std::string("\x75\x70\x09\x00\x01", 5), stored},          // runs past the extra block
    };
    for (const auto& c : cases) {
        const std::string archive = write_zip({ZipWriterEntry(c.name, "x").with_flags(c.flags).with_extra(c.extra)});
        auto built = index_of(archive);
        // A bad name or extra field must not cost the user the archive, so the build has to
        // succeed in all of these cases.
        ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built)) << c.expected;
        EXPECT_EQ(std::get<ArchiveIndex>(built).entries().at(0).path, c.expected);
    }
}

// Python's zipfile is the reference for names stored as code page 437 and as
// flagged UTF-8.
TEST(ArchiveIndex, NamesDecodeAsPythonDoes)
{
    if (!testing_tools::tool_on_path("python3")) GTEST_SKIP() << "python3 is not installed";
    std::vector<ZipWriterEntry> entries;
    // Eight members of 16 bytes each cover 0x80 to 0xFF, the half of code page 437 that differs
    // from ASCII.
    for (int row = 0x80; row < 0x100; row += 16) {
        std::string name = "cp437-";
        for (int b = row; b < row + 16; ++b) name += static_cast<char>(b);
        entries.push_back({name, "x"});
    }
    // Holds UTF-8 sequences of two, three and four bytes.
    entries.push_back(ZipWriterEntry("utf8-\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xA9.step", "x").with_flags(0x800));
    entries.push_back({"ascii~!.stp", "x"});
    const testing_tools::ScratchDir dir("zip-names");
    const std::string path = dir.file("names.zip");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << write_zip(entries);
    // Python prints the UTF-8 bytes of each name in hex, which keeps the result independent of the
    // console's encoding.
    const testing_tools::ToolRun run = testing_tools::run_tool(
        "python3 -c 'import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n.encode().hex())' " +
        testing_tools::shell_quote(path));
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string archive = testing_tools::file_text(path);
    auto built = index_of(archive);
    ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built));
    std::string ours;
    static constexpr char kHex[] = "0123456789abcdef";
    for (const ArchiveEntry& e : std::get<ArchiveIndex>(built).entries()) {
        // The unsigned type keeps both table indexes within 0 to 15: byte 0xC3 gives 12 and 3,
        // written as "c3".
        for (unsigned char c : e.path) {
            ours += kHex[c >> 4];
            ours += kHex[c & 15];
        }
        ours += '\n';
    }
    EXPECT_EQ(ours, run.output);
}

TEST(ArchiveIndex, ConcurrentReadsGiveTheSameBytes)
{
    std::vector<ZipWriterEntry> entries;
    // Lengths run from 20000 to 20015 and letters from 'a' to 'p', so bytes from a wrong member
    // cannot pass. Odd members are deflated, even ones stored.
    for (int i = 0; i < 16; ++i)
        entries.push_back(ZipWriterEntry("m" + std::to_string(i) + ".step", std::string(20000 + i, char('a' + i)))
                              .with_method(i % 2 ? 8 : 0));
    const std::string archive = write_zip(entries);
    auto built = index_of(archive);
    ASSERT_TRUE(std::holds_alternative<ArchiveIndex>(built));
    const ArchiveIndex& index = std::get<ArchiveIndex>(built);
    // Each thread writes to its own element and the vector keeps its size, so the counters need no
    // lock.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    auto content = index.read(i);
                    auto* bytes = std::get_if<MemberContent>(&content);
                    // A failed read leaves a null pointer and counts as a mismatch before anything
                    // is dereferenced.
                    if (!bytes || text_of(*bytes) != entries[i].content) ++mismatches[t];
                }
        });
    }
    // The counters may be read only after the joins.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace morvalden
