// The store's id index and the instance queries on hand-written stores, with
// the attribute-name lists and subtypes that schema binding would provide
// filled in by hand.

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

// Wraps the given statements in the smallest exchange file that has a header and a data section. A
// load error is recorded as a failure and an empty model is returned, so the calling test carries
// on.
StepModel parse(const std::string& data, const std::string& header = "")
{
    // The text is a temporary that is gone after this statement, so the queries run on a model
    // whose source no longer exists.
    StepParseResult result = parse_step_text("ISO-10303-21;HEADER;" + header + "ENDSEC;DATA;" + data + "ENDSEC;");
    if (auto* error = std::get_if<StepLoadError>(&result)) {
        ADD_FAILURE() << step_load_error_text(*error);
        return {};
    }
    return std::move(std::get<StepModel>(result));
}

// The name lists a model views; in a real open the bound schema keeps them
// (the names here are literals).
using NameLists = std::list<std::vector<std::string_view>>;

// Registers the names of one entity: all in parameter order for simple instances, own for that
// entity's part of a complex instance. The lists object must outlive the queries, since the model
// only views the names.
void set_attributes(StepModel& model, NameLists& lists, const std::string& entity, std::vector<std::string_view> all,
                    std::vector<std::string_view> own)
{
    // Interning may add an entity that the file never mentions, so both tables are grown before
    // the id is used as an index.
    const std::uint32_t id = model.entity_names.intern(entity);
    model.attribute_names.resize(model.entity_names.size());
    model.part_attribute_names.resize(model.entity_names.size());
    // A std::list does not move its elements when it grows, so views stored by earlier calls stay
    // valid.
    model.attribute_names[id] = lists.emplace_back(std::move(all));
    model.part_attribute_names[id] = lists.emplace_back(std::move(own));
}

// Stands in for a bound schema. The keys of the map must be upper case because the lookup folds
// the asked name; subtypes are returned in the spelling they were given.
class TableSchema : public BoundSchema {
public:
    explicit TableSchema(std::map<std::string, std::vector<std::string>> subtypes) : subtypes_(std::move(subtypes)) {}
    std::vector<std::string> direct_subtypes(std::string_view entity) const override
    {
        std::string key(entity);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto it = subtypes_.find(key);
        return it == subtypes_.end() ? std::vector<std::string>{} : it->second;
    }

private:
    std::map<std::string, std::vector<std::string>> subtypes_;
};

// Keeps the order and the repeats of the iterator, so tests can see an instance that is yielded
// twice.
std::vector<std::uint64_t> ids_of(InstanceIter iter)
{
    std::vector<std::uint64_t> ids;
    for (const InstanceRef ref : iter.collect()) ids.push_back(instance_step_id(ref));
    return ids;
}

TEST(StepIdIndex, DenseOrSparse)
{
    struct Case {
        std::uint64_t max_id;
        std::uint64_t count;
        bool dense;
    };
    // Dense needs a largest number of at most four times the count: 4 with one instance passes, 5
    // does not. A separate cap applies too: 64'000'000 is four times 16'000'000 yet sparse. No
    // instances means sparse, and the last row must not be let through by a product that
    // overflows.
    const Case cases[] = {
        {1000, 1000, true},          {5000, 1, false},         {4, 1, true},    {5, 1, false},
        {63'999'999, 16'000'000, true}, {64'000'000, 16'000'000, false}, {0, 1, true}, {0, 0, false},
        {~std::uint64_t{0}, ~std::uint64_t{0} / 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(id_index_is_dense(c.max_id, c.count), c.dense) << c.max_id << " " << c.count;

    std::string numbered;
    for (int i = 1; i <= 1000; ++i) numbered += "#" + std::to_string(i) + "=A();";
    const StepModel compact = parse(numbered);
    ASSERT_TRUE(std::holds_alternative<DenseIdIndex>(compact.id_index));
    // Slots are indexed by the number itself, so 1 to 1000 need 1001 of them, with slot 0 left for
    // #0.
    EXPECT_EQ(std::get<DenseIdIndex>(compact.id_index).slots.size(), 1001u);
    EXPECT_TRUE(std::holds_alternative<SparseIdIndex>(parse("#5000=A();").id_index));
    EXPECT_TRUE(std::holds_alternative<SparseIdIndex>(parse("").id_index));
}

TEST(StepIdIndex, LaterOfRepeatedNumbersAndNumberZero)
{
    // The same checks run on both kinds of index: 7 is within four times three instances, while
    // the added #99999999999 forces the sparse form.
    for (const std::string& data : {std::string("#7=A(1);#0=B();#7=A(2);"),
                                    std::string("#7=A(1);#0=B();#7=A(2);#99999999999=C();")}) {
        const StepModel model = parse(data);
        // The texts are 23 and 40 characters long, so the length tells whether the fourth instance
        // is there.
        ASSERT_EQ(model.instances.size(), data.size() > 30 ? 4u : 3u);
        const auto filed_a = model.instances_by_name[*model.entity_names.find("A")];
        // Repeating a number drops nothing: both #7 stay filed under A, at positions 0 and 2, and
        // only the lookup by number prefers the later.
        EXPECT_EQ(std::vector<std::uint32_t>(filed_a.begin(), filed_a.end()), (std::vector<std::uint32_t>{0, 2}));
        const auto seven = instance_by_id(model, 7);
        ASSERT_TRUE(seven);
        EXPECT_EQ(seven->index, 2u);
        const auto zero = instance_by_id(model, 0);
        ASSERT_TRUE(zero);
        EXPECT_EQ(instance_entity_name(*zero), "B");
        EXPECT_FALSE(instance_by_id(model, 8));
        EXPECT_FALSE(instance_by_id(model, 100'000'000'000));
    }
}

TEST(StepModelHandles, OutsideTheStoreThrowInsteadOfReading)
{
    const StepModel model = parse("#1=A((1,2));");
    // The store has one instance, at index 0, so index 1 is the first one outside it.
    const InstanceRef bad{&model, 1};
    EXPECT_THROW(instance_entity_name(bad), InternalError);
    EXPECT_THROW(instance_step_id(bad), InternalError);
    EXPECT_THROW(attribute_by_name(bad, "x"), InternalError);
    EXPECT_THROW(instance_values(InstanceRef{}), InternalError);
    // The store holds three values, 1, 2 and the list around them. A run of two from 2 would end
    // at 4, while the run from 0 further down fits.
    EXPECT_THROW(list_values(model, 2, 2), InternalError);
    // Start plus length would wrap to 1 in 32 bits, so a range check done in that width would let
    // this through.
    EXPECT_THROW(list_values(model, StepValue::list(0xFFFFFFFF, 2)), InternalError);
    // The file has no string, so even a single character from offset 0 is out of range.
    EXPECT_THROW(value_text(model, StepValue::str(0, 1)), InternalError);
    EXPECT_THROW(entity_name_of(model, 5), InternalError);
    EXPECT_THROW(enum_name_of(model, 0), InternalError);
    EXPECT_EQ(list_values(model, 0, 2).size(), 2u);
    EXPECT_THROW(model.instances_by_name[model.instances_by_name.size()], InternalError);
    // Runs that start past 0, go down, or end short of or past the filed instances.
    const std::vector<std::vector<std::size_t>> bad_starts{{}, {1, 2}, {0, 2, 1, 2}, {0, 1}, {0, 3}};
    for (const std::vector<std::size_t>& starts : bad_starts) {
        EXPECT_THROW(InstanceFiling(starts, {4, 5}), InternalError);
    }
    // Entry i runs from starts[i] to starts[i + 1]: entity 0 gets the empty run 0 to 0, entity 1
    // gets both instances.
    const InstanceFiling filing({0, 0, 2}, {4, 5});
    EXPECT_TRUE(filing[0].empty());
    EXPECT_EQ(filing[1].size(), 2u);
}

TEST(StepQueries, AttributesByName)
{
    // #1 has seven parameters for the eight names set below, and #9 names no instance.
    StepModel model = parse("#1=POINT('p',(1.5,2),3,.BLUE.,\"0F\",#2,#9);#2=POINT('q');#3=OTHER(1);");
    NameLists lists;
    set_attributes(model, lists, "POINT", {"name", "coordinates", "weight", "colour", "bits", "next", "dangling", "extra"},
                   {});
    const InstanceRef p = *instance_by_id(model, 1);
    const InstanceRef q = *instance_by_id(model, 2);
    EXPECT_EQ(attribute_text(p, "Name"), "p");
    EXPECT_EQ(attribute_text(p, "NAME"), "p");
    // Near misses: a prefix of the name, then names of the right length that differ in the last
    // and the first byte.
    EXPECT_FALSE(attribute_text(p, "nam"));
    EXPECT_FALSE(attribute_text(p, "nAmX"));
    EXPECT_FALSE(attribute_text(p, "Xame"));
    // The parameter is the integer 3, which a number query also accepts; a string gives no number.
    EXPECT_EQ(attribute_number(p, "weight"), 3.0);
    EXPECT_FALSE(attribute_number(p, "name"));
    EXPECT_EQ(attribute_text(p, "colour"), "BLUE");
    EXPECT_EQ(attribute_text(p, "bits"), "0F");
    EXPECT_EQ(attribute_instance(p, "next"), q);
    // A reference to a missing instance and a value that is no reference both give an empty result
    // instead of an error.
    EXPECT_FALSE(attribute_instance(p, "dangling"));
    EXPECT_FALSE(attribute_instance(p, "name"));
    // A known name without a parameter is absent: extra is the eighth name of #1, and #2 stops
    // after its first.
    EXPECT_TRUE(attribute_by_name(p, "extra").is_absent());
    EXPECT_TRUE(attribute_by_name(q, "weight").is_absent());
    const auto coordinates = list_values(model, attribute_by_name(p, "coordinates"));
    ASSERT_EQ(coordinates.size(), 2u);
    EXPECT_EQ(coordinates[0], StepValue::real(1.5));
    // No names for OTHER: every attribute is absent.
    EXPECT_TRUE(attribute_by_name(*instance_by_id(model, 3), "name").is_absent());
    // Only a reference leads to an instance; the plain integer 2 is not taken for #2.
    EXPECT_EQ(value_instance(model, StepValue::ref(2)), q);
    EXPECT_FALSE(value_instance(model, StepValue::integer(2)));
}

TEST(StepQueries, AttributeNamesMatchIgnoringCaseAtEveryLengthAndByte)
{
    // Names of every length up to three words, asked as written, with one
    // byte in another case and with one byte changed, at every position: the
    // word compare must agree with a compare of the folded bytes.
    StepModel model = parse("#1=T(0,7);");
    // The handle is only a model pointer and an index, so it stays good while the loop replaces
    // the name lists.
    const InstanceRef t = *instance_by_id(model, 1);
    const std::string letters = "abcdefghijklmnopqrstuvwx";
    // The names are viewed, and a short string may keep its characters inside the object itself,
    // so the strings must not move as more are added. A vector could move them.
    std::list<std::string> kept;
    NameLists lists;
    for (std::size_t size = 1; size <= letters.size(); ++size) {
        const std::string& name = kept.emplace_back(letters.substr(0, size));
        // The name under test comes second, so a match must give 7; picking the first slot would
        // give 0.
        set_attributes(model, lists, "T", {"q", name}, {});
        EXPECT_EQ(attribute_number(t, name), 7.0) << name;
        for (std::size_t at = 0; at < size; ++at) {
            std::string upper = name;
            upper[at] = static_cast<char>(upper[at] - 'a' + 'A');
            EXPECT_EQ(attribute_number(t, upper), 7.0) << upper;
            std::string other = name;
            other[at] = '_';
            EXPECT_FALSE(attribute_number(t, other)) << other;
        }
        // y is not among the letters a to x, so this always differs from the name in its last byte
        // alone.
        EXPECT_FALSE(attribute_number(t, letters.substr(0, size - 1) + "y")) << size;
    }
}

TEST(StepQueries, ComplexInstancesFindAttributesInTheirDeclaringPart)
{
    // #9 has one part for each of three entities, with its own parameters; #10 has only the part
    // for B.
    StepModel model = parse("#9=(A(1)B(2)C(3));#10=(B(5,6));");
    NameLists lists;
    set_attributes(model, lists, "A", {"a"}, {"a"});
    // B's full list starts with the inherited a, but its part holds only b and c. Using the full
    // list on the part would read b's value for a.
    set_attributes(model, lists, "B", {"a", "b", "c"}, {"b", "c"});
    const InstanceRef nine = *instance_by_id(model, 9);
    EXPECT_EQ(attribute_number(nine, "a"), 1.0);
    EXPECT_EQ(attribute_number(nine, "B"), 2.0);
    EXPECT_TRUE(attribute_by_name(nine, "c").is_absent());  // B's part has one parameter
    EXPECT_TRUE(attribute_by_name(nine, "d").is_absent());
    // Inherited attributes are found only through the part of their own entity.
    EXPECT_TRUE(attribute_by_name(*instance_by_id(model, 10), "a").is_absent());
    // c is second among B's own names, so it takes the second parameter of the part, 6.
    EXPECT_EQ(attribute_number(*instance_by_id(model, 10), "c"), 6.0);
}

TEST(StepQueries, InstancesOfTypeAndSubtypes)
{
    // B and C are subtypes of A, D of both B and C; the complex #6 files twice.
    StepModel model = parse("#1=D();#2=A();#3=C();#4=E();#5=B();#6=(B()D());#7=A();");
    // The asked name is matched ignoring case, and instances come in file order.
    EXPECT_EQ(ids_of(instances_of_type(model, "a")), (std::vector<std::uint64_t>{2, 7}));
    EXPECT_EQ(ids_of(instances_of_type(model, "Z")), (std::vector<std::uint64_t>{}));
    // A complex instance counts for each entity it has a part of, so #6 is found under B.
    EXPECT_EQ(ids_of(instances_of_type(model, "B")), (std::vector<std::uint64_t>{5, 6}));
    // No schema is set yet, so nothing is known of subtypes and only A's own instances come back.
    EXPECT_EQ(ids_of(instances_of_type_and_subtypes(model, "A")), (std::vector<std::uint64_t>{2, 7}));

    // D leads back to A, which makes a cycle, and two names are in lower case. The search must end
    // and must treat d and D as one entity.
    model.schema = std::make_shared<TableSchema>(std::map<std::string, std::vector<std::string>>{
        {"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"d"}}, {"D", {"a"}}});
    // The stack takes C before B, so C names D first, in its own spelling.
    // The stack takes C before B, so C names D first, in its own spelling.
    EXPECT_EQ(entity_name_with_subtypes(model, "a"), (std::vector<std::string>{"a", "B", "C", "d"}));
    // Instances of all the types are merged back into file order, not grouped by type; #6, filed
    // under both B and D, comes once, and #4 is left out.
    EXPECT_EQ(ids_of(instances_of_type_and_subtypes(model, "a")), (std::vector<std::uint64_t>{1, 2, 3, 5, 6, 7}));
    // Starting from D, the cycle reaches the same four types and so the same instances.
    EXPECT_EQ(ids_of(instances_of_type_and_subtypes(model, "D")), (std::vector<std::uint64_t>{1, 2, 3, 5, 6, 7}));
    model.schema = std::make_shared<TableSchema>(std::map<std::string, std::vector<std::string>>{});
    // One list that files #6 twice still yields it once.
    StepModel twice = parse("#6=(B()B());#7=B();");
    // The plain query passes on the filing as it is, repeats included; only the one with subtypes
    // removes them.
    EXPECT_EQ(ids_of(instances_of_type(twice, "B")), (std::vector<std::uint64_t>{6, 6, 7}));
    EXPECT_EQ(ids_of(instances_of_type_and_subtypes(twice, "B")), (std::vector<std::uint64_t>{6, 7}));
}

TEST(StepQueries, HeaderAndFileSchemaNames)
{
    // Names are taken from a string parameter or from strings directly in a list. In the fourth
    // case N lies one list too deep and 1 is no string, so both are skipped, the escape becomes
    // U+00E9, and the second FILE_SCHEMA is ignored.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"FILE_SCHEMA(('AP214', 'X'));", {"AP214", "X"}},
        {"FILE_SCHEMA('AP214');", {"AP214"}},
        {"FILE_SCHEMA(($));", {}},
        {"FILE_SCHEMA((('N'),'A\\X\\E9 { 1 }',1),'B');FILE_SCHEMA(('later'));", {"A\u00e9 { 1 }", "B"}},
        {"FILE_NAME('x');", {}},
    };
    for (const auto& [header, names] : cases) EXPECT_EQ(file_schema_names(parse("", header)), names) << header;
    // The header has the same entity twice in different case. The query ignores case and gives the
    // first, as the two parameters show.
    const StepModel model = parse("", "file_name('a',1);FILE_NAME('b');");
    const auto values = header_entity_values(model, "File_Name");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 2u);
    EXPECT_EQ(value_text(model, (*values)[0]), "a");
    // An entity missing from the header gives an empty optional, which differs from one that is
    // present without parameters.
    EXPECT_FALSE(header_entity_values(model, "FILE_SCHEMA"));
}

}  // namespace
}  // namespace morvalden
