// An IGES file's structure: cards and their sections, the Global section with
// its delimiters and units, directory entries and their parameter records,
// and the error texts of a file that cannot be read.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iges_reader/iges_file.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;
using test::IgesFixtureEntity;

// Writes IGES text, card by card or through a fixture, and checks what the reader makes of it.
// card() pads its columns to 72, cutting off anything longer, then appends the section letter and
// sequence, which lets a test set columns by hand. Text goes to split_iges_cards, parse_iges_file
// or decode_iges_text, depending on whether cards, an error text or the decoded file is of
// interest. Decoding reads the delimiters and units from the Global section, then joins directory
// entries to their parameter records; the last tests look entities up by DE number.
std::string card(std::string columns, char section, const std::string& sequence)
{
    columns.resize(72, ' ');
    return columns + section + sequence;
}

std::vector<IgesCard> cards_of(const std::string& text)
{
    auto split = split_iges_cards(text);
    if (auto* error = std::get_if<std::string>(&split)) {
        ADD_FAILURE() << *error;
        // An empty list lets the caller's size assertion stop the test before any card is indexed.
        return {};
    }
    return std::get<std::vector<IgesCard>>(split);
}

std::string error_of(const std::string& text)
{
    auto parsed = parse_iges_file(text);
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    // No error text is this word, so a file that is read against expectation shows up plainly in
    // the failed comparison.
    return "read";
}

IgesFile read_ok(const std::string& text)
{
    auto decoded = decode_iges_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (auto* error = std::get_if<std::string>(&decoded)) {
        ADD_FAILURE() << *error;
        // The failure is recorded and the test goes on with an empty file, so callers check the
        // entity count or use at() before they touch an entity.
        return {};
    }
    return std::move(std::get<IgesFile>(decoded));
}

std::vector<IgesValue> values_of(const IgesEntity& e) { return {e.parameters.begin(), e.parameters.end()}; }

IgesFile with_global(const std::string& global)
{
    // No entity is added: a file with an empty directory is still readable, and only the Global
    // section matters here.
    IgesFixture f;
    f.global = global;
    return read_ok(f.text());
}

TEST(IgesCards, SectionsSequencesAndLineEnds)
{
    // Covers text before the first card, blank lines between cards, a lower-case section letter,
    // and line ends with one or two carriage returns. The sequences include a plus sign, a
    // negative number, nothing at all and letters.
    const std::string text = "a header line of the sender's own\n\n" + card("start", 'S', "      1") + "\r\n" +
                             card("global", 'g', "  12") + "\r\r\n" + card("d", 'D', "+12") + "\n" +
                             card("d", 'D', "-12") + "\n" + card("p", 'P', "") + "\n   \t\n" + card("t", 'T', "A12");
    const std::vector<IgesCard> cards = cards_of(text);
    ASSERT_EQ(cards.size(), 6u);
    // A sequence that cannot be read as a positive number is replaced by the card's own position.
    // The card with -12 is the fourth card, so it gets 4; header and blank lines are not counted.
    const std::vector<std::pair<IgesSection, std::uint64_t>> expected = {
        {IgesSection::Start, 1},      {IgesSection::Global, 12},   {IgesSection::Directory, 12},
        {IgesSection::Directory, 4},  {IgesSection::Parameter, 5}, {IgesSection::Terminate, 6}};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].section, expected[i].first) << i;
        EXPECT_EQ(cards[i].sequence, expected[i].second) << i;
        // The text holds columns 1 to 72 only, without section letter and sequence.
        EXPECT_EQ(cards[i].text.size(), 72u);
    }
    EXPECT_EQ(cards[0].text.substr(0, 5), "start");
}

TEST(IgesCards, ErrorTexts)
{
    EXPECT_EQ(error_of(""), "no IGES cards in this file");
    // A line of 72 characters has no column 73 for a section letter, and before the first card
    // such lines pass as header text.
    EXPECT_EQ(error_of(std::string(72, 'x') + "\nshort\n"), "no IGES cards in this file");
    EXPECT_EQ(error_of("header\n" + card("", 'S', "1") + "\n\n" + std::string(72, 'x') + "\n"),
              "line 4 is not an IGES card");
    EXPECT_EQ(error_of(card("", 'S', "1") + "\n" + card("", 'X', "2") + "\n"), "line 2 is not an IGES card");
    IgesFixture odd;
    odd.add(110, "0.,0.,0.,1.,0.,0.");
    std::string text = odd.text();
    // Cards are gathered by section letter, not by place, so this one at the very end joins the
    // entry's two directory cards and makes three.
    text += card("     110       1", 'D', "0000003") + "\n";
    EXPECT_EQ(error_of(text), "the directory has 3 cards, which is not a whole number of entries");
    IgesFixture bad_value;
    bad_value.add(110, "0.,0.,X,1.,0.,0.");
    EXPECT_EQ(error_of(bad_value.text()), "cannot read `X`");
    IgesFixture bad_global;
    // The number has 22 digits, beyond 64 bits. It stands where a file name is expected, and is
    // still reported rather than ignored.
    bad_global.global = "1H,,1H;,4Htest,9999999999999999999999;";
    EXPECT_EQ(error_of(bad_global.text()), "`9999999999999999999999` does not fit in an integer");
}

TEST(IgesGlobalSection, FieldsDelimitersAndDefaults)
{
    const IgesFile f = with_global("1H,,1H;,7Hproduct,4Hfile,6Hnative,4Hprep,32,38,6,308,15,4Hrecv,0.5,2,2HMM,1,0.01,"
                                   "13H010101.0000,0.001,250.,6Hauthor,3Horg,11.0,0;");
    const IgesGlobal& g = f.global;
    EXPECT_EQ(g.product_id, "product");
    EXPECT_EQ(g.file_name, "file");
    EXPECT_EQ(g.native_system_id, "native");
    EXPECT_EQ(g.preprocessor_version, "prep");
    EXPECT_EQ(g.unit_name, "MM");
    EXPECT_EQ(g.author, "author");
    EXPECT_EQ(g.organisation, "org");
    EXPECT_EQ(g.model_space_scale, 0.5);
    EXPECT_EQ(g.minimum_resolution, 0.001);
    EXPECT_EQ(g.maximum_coordinate, 250.0);
    EXPECT_EQ(g.version_flag, 11);
    EXPECT_EQ(g.delimiters, (IgesDelimiters{U',', U';'}));
    EXPECT_TRUE(f.diagnostics.empty());

    // Two commas: default delimiters, the product in the next field.
    EXPECT_EQ(with_global(",,7Hproduct;").global.product_id, "product");
    // No Global section at all.
    IgesGlobal defaults;
    // The whole struct is compared, so without a Global section everything except the unit name
    // has to equal the struct's own defaults.
    defaults.unit_name = "INCH";
    EXPECT_EQ(with_global("").global, defaults);
    EXPECT_EQ(iges_unit_metres(with_global("").global), 0.0254);
}

// A blank in front of the first "1H" once made the delimiters default and
// shifted every field by two; blanks there are skipped as before a count.
TEST(IgesGlobalSection, BlanksBeforeTheDelimiterFieldsShiftNothing)
{
    // The second text also has blanks after the first string and before the second. The third
    // leaves both delimiter fields empty, which selects the defaults.
    for (const std::string& front : {std::string(" 1H,,1H;,"), std::string("  1H, , 1H;,"), std::string(" ,,")}) {
        // The product is field 3. Eleven commas lead on to field 14, the unit flag, and nine more
        // to field 23, the version flag. A shift by even one field would spoil all three checks.
        const IgesFile f = with_global(front + "7Hproduct" + std::string(11, ',') + "2" + std::string(9, ',') + "9;");
        SCOPED_TRACE(front);
        EXPECT_EQ(f.global.product_id, "product");
        EXPECT_EQ(f.global.unit_name, "MM");
        EXPECT_EQ(f.global.version_flag, 9);
    }
}

TEST(IgesGlobalSection, CustomDelimitersReachTheParameterRecords)
{
    IgesFixture f;
    f.global = "1H//1H#/7Hproduct#";
    // The fixture writes the parameter records with these delimiters; they have to match the ones
    // declared in the Global text above.
    f.parameter_delimiter = '/';
    f.record_delimiter = '#';
    // The count in 2H protects the two characters after it, although both are delimiters here.
    // Text after the closing # is ignored.
    f.add(110, "0./0./0./2H/#/0./0.#not read");
    const IgesFile file = read_ok(f.text());
    EXPECT_EQ(file.global.delimiters, (IgesDelimiters{U'/', U'#'}));
    EXPECT_EQ(file.global.product_id, "product");
    ASSERT_EQ(file.entities.size(), 1u);
    EXPECT_EQ(values_of(file.entities[0]),
              (std::vector<IgesValue>{0.0, 0.0, 0.0, std::string("/#"), 0.0, 0.0}));
}

TEST(IgesGlobalSection, UnitNamesAndFlags)
{
    struct Row {
        std::string fields;  // fields 14 and 15
        std::string name;
        double metres;
        bool diagnostic;
    };
    // A whole real such as 2.0 counts as a flag, while 2.5 is treated like a missing one and gives
    // inches. Flag 3 leaves the unit to the name, and flags such as 13 or -1 give no name and a
    // factor of 1. A known name is matched without regard to case or trailing blanks, but stored
    // as written.
    const std::vector<Row> rows = {
        {"2,", "MM", 0.001, false},        {"2,4HINCH", "INCH", 0.0254, false}, {"3,", "", 1.0, false},
        {"2.0,", "MM", 0.001, false},      {"2.5,", "INCH", 0.0254, false},     {",3Hmm ", "mm ", 0.001, false},
        {"13,", "", 1.0, false},           {"-1,", "", 1.0, false},             {"11,", "UIN", 2.54e-8, false},
        {"5,", "MI", 1609.344, false},     {"4,4HFEET", "FEET", 0.3048, false}, {"6,1HM", "M", 1.0, false},
        // A name outside the table loses to the flag, with a diagnostic.
        {"2,10HMILLIMETER", "MM", 0.001, true}, {"1,4HMILE", "INCH", 0.0254, true},
        {"3,5HMETER", "", 1.0, true},           {",5HMETER", "INCH", 0.0254, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        // After the two delimiter fields the text stands at field 3, and eleven commas bring it to
        // field 14.
        const IgesFile f = with_global("1H,,1H;," + std::string(11, ',') + row.fields + ";");
        EXPECT_EQ(f.global.unit_name, row.name);
        EXPECT_EQ(iges_unit_metres(f.global), row.metres);
        // Only a name that is present but unknown is reported; an odd or missing flag alone stays
        // silent.
        EXPECT_EQ(f.diagnostics.size(), row.diagnostic ? 1u : 0u);
    }
    EXPECT_EQ(with_global("1H,,1H;," + std::string(11, ',') + "2,10HMILLIMETER;").diagnostics,
              (std::vector<std::string>{"the Global section's unit name `MILLIMETER` is not known; the unit flag 2 "
                                        "gives MM, which was used instead"}));
}

// A byte-order mark once made the first line one character too long, so the
// Start card was lost and its text missing.
TEST(IgesFileText, ByteOrderMarkIsDropped)
{
    IgesFixture f;
    f.add(110, "0.,0.,0.,1.,0.,0.");
    const IgesFile file = read_ok("\xEF\xBB\xBF" + f.text());
    // The Start card is padded to 72 columns, and the padding is trimmed from the text.
    EXPECT_EQ(file.start_text, "written by the Morvalden tests");
    EXPECT_EQ(file.entities.size(), 1u);
}

TEST(IgesEntities, DirectoryColumns)
{
    IgesFixture f;
    // Added first, so it gets DE number 1. An entry takes two directory cards, which makes the
    // line number 3 and its matrix pointer 1.
    const std::uint64_t matrix = f.add(124, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.");
    IgesFixtureEntity line;
    line.type = 110;
    line.parameters = "0.,0.,0.,1.,0.,0.";
    line.form = 3;
    line.status = "01010203";
    line.colour = -17;
    line.level = 42;
    line.matrix = matrix;
    // The leading blank is dropped on reading.
    line.label = " BRACKET";
    f.add(line);
    const IgesFile file = read_ok(f.text());
    ASSERT_EQ(file.entities.size(), 2u);
    IgesEntity expected;
    expected.entity_type = 110;
    expected.form = 3;
    expected.de_number = 3;
    expected.transform = 1;
    expected.label = "BRACKET";
    expected.level = 42;
    expected.colour = -17;
    expected.blanked = true;
    expected.subordinate = 1;
    expected.use_flag = 2;
    expected.hierarchy = 3;
    const std::vector<IgesValue> values = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    expected.parameters = IgesValues(values.data(), values.size());
    // The complete entity is compared, so a field not set above must keep its default too.
    EXPECT_EQ(file.entities[1], expected);
    EXPECT_EQ(iges_entity_type_name(110), "line");
    EXPECT_EQ(iges_entity_type_name(144), "trimmed parametric surface");
    EXPECT_EQ(iges_entity_type_name(999), "unknown");
}

TEST(IgesEntities, StatusAndNumberFields)
{
    struct Row {
        std::string status;
        bool blanked;
        std::uint8_t subordinate, use, hierarchy;
    };
    // Blanks are squeezed out and the remaining digits stand at the right: 1 0 0 0 reads as
    // 00001000, whose third pair is a use flag of 10. Only the value 01 in the first pair means
    // blanked, so 02 does not, and an empty field reads as zeros.
    const std::vector<Row> rows = {{"00010000", false, 1, 0, 0}, {"1 0 0 0", false, 0, 10, 0},
                                   {"01000000", true, 0, 0, 0},  {"02000000", false, 0, 0, 0},
                                   {"", false, 0, 0, 0}};
    for (const Row& row : rows) {
        IgesFixture f;
        f.add(110, "0.,0.,0.,1.,0.,0.", row.status);
        const IgesFile file = read_ok(f.text());
        const IgesEntity& e = file.entities.at(0);
        EXPECT_EQ(e.blanked, row.blanked) << row.status;
        EXPECT_EQ(e.subordinate, row.subordinate) << row.status;
        EXPECT_EQ(e.use_flag, row.use) << row.status;
        EXPECT_EQ(e.hierarchy, row.hierarchy) << row.status;
    }
    // A letter in the type field, a negative or zero matrix field.
    const std::string record = "110,0.,0.,0.,1.,0.,0.;";
    std::string text = card("", 'S', "0000001") + "\n" + card("1H,,1H;;", 'G', "0000001") + "\n";
    // The unreadable type becomes 0 instead of an error. The second field points at parameter card
    // 1, and -5 stands in the matrix field.
    text += card("     11X       1       0       0       0       0      -5       0", 'D', "0000001") + "\n";
    text += card("     110       0       0       1       0", 'D', "0000002") + "\n";
    // Points at the same parameter card as the first entry, so both entities receive equal
    // parameters.
    text += card("     110       1       0       0       0       0       0       0", 'D', "0000003") + "\n";
    text += card("     110       0       0       1       0", 'D', "0000004") + "\n";
    text += card(record + std::string(64 - record.size(), ' ') + "       1", 'P', "0000001") + "\n";
    const IgesFile file = read_ok(text);
    ASSERT_EQ(file.entities.size(), 2u);
    EXPECT_EQ(file.entities[0].entity_type, 0u);
    EXPECT_EQ(iges_entity_type_name(file.entities[0].entity_type), "null");
    EXPECT_EQ(file.entities[0].transform, std::nullopt);
    EXPECT_EQ(file.entities[1].transform, std::nullopt);
    EXPECT_EQ(file.entities[0].parameters, file.entities[1].parameters);
}

TEST(IgesEntities, ParameterRecordsAcrossCards)
{
    // 200 characters of parameters: one record over four cards.
    std::string many;
    // The comma goes before each value except the first, so the record does not begin with an
    // empty parameter.
    for (int i = 0; i < 50; ++i) many += (i ? "," : "") + std::string("1.5");
    IgesFixture f;
    f.add(106, many);
    const IgesFile file = read_ok(f.text());
    ASSERT_EQ(file.entities.size(), 1u);
    // The entity type that opens the record is not counted among its parameters.
    EXPECT_EQ(file.entities[0].parameters.size(), 50u);

    // A record delimiter in column 65 or beyond is not part of the record.
    const std::string head = "110,1.,2.,3.,4.,5.,6.";
    std::string text = card("", 'S', "0000001") + "\n" + card("1H,,1H;;", 'G', "0000001") + "\n";
    text += card("     110       1", 'D', "0000001") + "\n" + card("     110", 'D', "0000002") + "\n";
    // The padding puts the semicolon in column 65. If it were obeyed, the record would end after
    // six values and the 7 on the next card would be lost.
    text += card(head + std::string(64 - head.size(), ' ') + ";      1", 'P', "0000001") + "\n";
    text += card(",7.;", 'P', "0000002") + "\n";
    const IgesFile split = read_ok(text);
    EXPECT_EQ(values_of(split.entities.at(0)), (std::vector<IgesValue>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}));
}

// A record delimiter inside a Hollerith string once ended the record there;
// the string and the record now run on to the delimiter that stands outside.
TEST(IgesEntities, RecordDelimiterInsideAStringDoesNotEndTheRecord)
{
    // The opening is 16 characters long, so 48 letters fill the card exactly to column 64. The
    // string is declared with 60 characters and takes its last 12 from the next card, with no
    // blank in between.
    const std::string first = "406,2,4HA;B;,60H" + std::string(48, 'x');
    const std::string second = std::string(12, 'y') + ",7;";
    std::string text = card("", 'S', "0000001") + "\n" + card("1H,,1H;;", 'G', "0000001") + "\n";
    text += card("     406       1", 'D', "0000001") + "\n" + card("     406", 'D', "0000002") + "\n";
    // The subtraction is unsigned: a text longer than 64 characters would wrap to a huge count and
    // make the string constructor throw. The same holds for the other padded records.
    text += card(first + std::string(64 - first.size(), ' ') + "       1", 'P', "0000001") + "\n";
    text += card(second + std::string(64 - second.size(), ' ') + "       1", 'P', "0000002") + "\n";
    const IgesFile file = read_ok(text);
    ASSERT_EQ(file.entities.size(), 1u);
    // Numbers without a decimal point arrive as 64-bit integers, unlike the doubles in the other
    // records, so the expected types have to match as well.
    EXPECT_EQ(values_of(file.entities[0]),
              (std::vector<IgesValue>{std::int64_t{2}, std::string("A;B;"),
                                      std::string(48, 'x') + std::string(12, 'y'), std::int64_t{7}}));
}

TEST(IgesEntities, LaterRecordsAndEntriesWin)
{
    // Two records under one key: the later one is attached.
    std::string text = card("", 'S', "0000001") + "\n" + card("1H,,1H;;", 'G', "0000001") + "\n";
    text += card("     110       1", 'D', "0000001") + "\n" + card("     110", 'D', "0000002") + "\n";
    // The same sequence number as the entry before, but pointing at parameter card 9, which does
    // not exist.
    text += card("     110       9", 'D', "0000001") + "\n" + card("     110", 'D', "0000002") + "\n";
    text += card("110,1.,1.,1.,2.,2.,2.;", 'P', "0000001") + "\n";
    text += card("110,3.,3.,3.,4.,4.,4.;", 'P', "0000001") + "\n";
    const IgesFile file = read_ok(text);
    ASSERT_EQ(file.entities.size(), 2u);
    EXPECT_EQ(values_of(file.entities[0]), (std::vector<IgesValue>{3.0, 3.0, 3.0, 4.0, 4.0, 4.0}));
    // The second entry's pointer names no record; both carry DE number 1 and
    // the later one is found.
    EXPECT_TRUE(file.entities[1].parameters.empty());
    EXPECT_EQ(iges_entity_position(file, 1), 1u);
    // An unknown DE number gives null, so callers must check before they dereference.
    EXPECT_EQ(iges_entity_by_de(file, 3), nullptr);
}

TEST(IgesEntities, DeNumbersOffThePatternAreFound)
{
    // Entries numbered 1, 3, 5 sit in the flat table; even numbers, numbers
    // far beyond the entry count and repeats of them must be found as well.
    IgesFile file;
    // The positions run from 0 to 6. The repeated 4 is at 1 and 4, the repeated 1000001 at 3 and
    // 6, and the later position has to win.
    for (std::uint64_t de : {1u, 4u, 3u, 1000001u, 4u, 7u, 1000001u}) {
        IgesEntity e;
        e.de_number = de;
        file.entities.push_back(e);
    }
    // The entities were put together by hand, so the index has to be built after the last of them
    // is in place; decoding did this in the tests above.
    file.index = build_iges_de_index(file.entities);
    // The misses include 0, numbers that fall between existing entries, and the largest 64-bit
    // value, where arithmetic on the number could wrap around to a valid position.
    const struct {
        std::uint64_t de;
        std::optional<std::uint64_t> position;
    } cases[] = {{1, 0}, {3, 2}, {4, 4}, {7, 5}, {1000001, 6}, {0, std::nullopt}, {2, std::nullopt},
                 {5, std::nullopt}, {1000003, std::nullopt}, {~std::uint64_t{0}, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(iges_entity_position(file, c.de), c.position) << c.de;
}

}  // namespace
}  // namespace morvalden
