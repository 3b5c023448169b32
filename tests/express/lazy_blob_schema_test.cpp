// A schema made from a blob decodes its declarations only when lookups reach
// them; every lookup must still answer as the same declarations compiled at
// once do, whatever was decoded before, and from racing threads.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <stdexcept>
#include <utility>
#include <thread>

#include "express/blob_layout.h"
#include "express/builtin_schema_table.h"
#include "express/declaration_builder.h"
#include "express/registry/builtin_schemas.h"
#include "express/schema_blob.h"
#include "express/schema_store.h"

namespace morvalden {
namespace {

std::vector<SchemaDecl> parse(std::string_view text)
{
    auto parsed = parse_express_text(text);
    if (auto* error = std::get_if<ExpressError>(&parsed)) ADD_FAILURE() << display_text(*error);
    return std::holds_alternative<std::vector<SchemaDecl>>(parsed) ? std::get<std::vector<SchemaDecl>>(parsed)
                                                                   : std::vector<SchemaDecl>{};
}

ExpressSchema lazy(std::span<const std::uint8_t> blob)
{
    auto made = schema_from_blob(blob);
    if (auto* error = std::get_if<ExpressError>(&made)) ADD_FAILURE() << display_text(*error);
    return std::holds_alternative<ExpressSchema>(made) ? std::get<ExpressSchema>(made) : ExpressSchema{};
}

// entity.attribute for each inherited attribute, as the tests of compiled schemas write them.
std::vector<std::string> attribute_text(const ExpressSchema& schema, std::size_t position, std::string_view entity)
{
    std::vector<std::string> out;
    for (const InheritedAttribute& a : entity_attributes(schema, position, entity))
        out.push_back(std::string(a.entity) + "." + a.attribute->name + (a.attribute->optional ? "?" : ""));
    return out;
}

// Every lookup of `probe` (as written and upper-cased) answers alike on both.
void expect_same_lookups(const ExpressSchema& lazy_schema, const ExpressSchema& eager, std::size_t position,
                         const std::string& probe)
{
    std::string upper = probe;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& name : {probe, upper}) {
        const EntityDecl* a = schema_entity(lazy_schema, position, name);
        const EntityDecl* b = schema_entity(eager, position, name);
        ASSERT_EQ(a == nullptr, b == nullptr) << name;
        if (a) {
            EXPECT_EQ(*a, *b) << name;
        }
        EXPECT_EQ(schema_has_entity(lazy_schema, position, name), b != nullptr) << name;
        EXPECT_EQ(attribute_text(lazy_schema, position, name), attribute_text(eager, position, name)) << name;
        EXPECT_EQ(schema_direct_subtypes(lazy_schema, position, name), schema_direct_subtypes(eager, position, name))
            << name;
    }
}

// Names to probe: every entity, every supertype named (declared or not), and one nobody declares.
std::vector<std::string> probes(const std::vector<SchemaDecl>& decls, std::size_t position)
{
    std::vector<std::string> out{"no_such_entity"};
    for (const EntityDecl& entity : decls[position].entities) {
        out.push_back(entity.name);
        for (const std::string& super : entity.supertypes) out.push_back(super);
    }
    return out;
}

TEST(LazyBlobSchema, LookupsMatchTheDeclarationsCompiledAtOnce)
{
    const std::string_view texts[] = {
        // Duplicates that differ in case (the last one is found), a supertype
        // cycle, an undeclared supertype, redeclarations and a second schema.
        "SCHEMA s '{ v 1 }';\n"
        "TYPE t = SELECT (r, w); END_TYPE; TYPE k = ENUMERATION OF (x, y); END_TYPE;\n"
        "TYPE u = LIST [1:?] OF SET OF r; END_TYPE;\n"
        "ENTITY r; items : SET OF x; ctx : OPTIONAL y; END_ENTITY;\n"
        "ENTITY w SUBTYPE OF (r); SELF\\r.ctx : y; SELF\\r.items AS parts : LIST OF z; END_ENTITY;\n"
        "ENTITY left SUBTYPE OF (R); l : INTEGER; END_ENTITY;\n"
        "ENTITY right SUBTYPE OF (r); q : ARRAY [1:2] OF BAG OF t; END_ENTITY;\n"
        "ENTITY both SUBTYPE OF (left, missing, right, left); END_ENTITY;\n"
        "ENTITY loop_a SUBTYPE OF (loop_b); a : INTEGER; END_ENTITY;\n"
        "ENTITY loop_b SUBTYPE OF (loop_a); b : INTEGER; END_ENTITY;\n"
        "ENTITY Dup; first : INTEGER; END_ENTITY; ENTITY dup; second : INTEGER; END_ENTITY;\n"
        "END_SCHEMA;\n"
        "SCHEMA second; ENTITY r; only : BINARY; END_ENTITY; ENTITY w SUBTYPE OF (r); END_ENTITY; END_SCHEMA;",
        "SCHEMA empty; END_SCHEMA;",
    };
    for (const auto& [text, fixed_index] : {std::pair{texts[0], false}, std::pair{texts[0], true},
                                            std::pair{texts[1], false}, std::pair{texts[1], true}}) {
        const std::vector<SchemaDecl> decls = parse(text);
        const std::vector<std::uint8_t> blob = write_schema_blob(decls);
        const ExpressSchema eager = compile_schema(decls);
        // Indexed when opened, or through fixed-seed indexes carried by the
        // map, as the built-in maps carry them.
        auto scanned = scan_schema_blob(blob);
        ASSERT_TRUE(std::holds_alternative<ScannedBlob>(scanned));
        ScannedBlob& map = std::get<ScannedBlob>(scanned);
        std::vector<std::vector<std::uint32_t>> indexes(map.schemas.size());
        for (std::size_t s = 0; fixed_index && s < map.schemas.size(); ++s) {
            indexes[s] = make_fixed_name_index(map.layout(), map.schemas[s].entity_names);
            map.schemas[s].name_index = indexes[s];
        }
        const ExpressSchema from_blob = fixed_index ? schema_from_blob_layout(map.layout()) : lazy(blob);
        ASSERT_EQ(schema_count(from_blob), decls.size());
        for (std::size_t s = 0; s < decls.size(); ++s) {
            EXPECT_EQ(schema_name(from_blob, s), decls[s].name);
            for (const std::string& probe : probes(decls, s)) expect_same_lookups(from_blob, eager, s, probe);
        }
        if (decls.size() == 2) {
            // Not only alike: right, as the blob declares them.
            EXPECT_EQ(attribute_text(from_blob, 0, "DUP"), std::vector<std::string>{"dup.second"});
            EXPECT_EQ(attribute_text(from_blob, 0, "w"), (std::vector<std::string>{"r.items", "w.ctx", "w.parts"}));
            EXPECT_EQ(schema_direct_subtypes(from_blob, 0, "R"), (std::vector<std::string>{"w", "left", "right"}));
            EXPECT_EQ(schema_direct_subtypes(from_blob, 0, "left"), (std::vector<std::string>{"both", "both"}));
            EXPECT_EQ(attribute_text(from_blob, 1, "w"), std::vector<std::string>{"r.only"});
        }
        EXPECT_EQ(schema_name(from_blob, decls.size()), "");
        EXPECT_EQ(schema_entity(from_blob, decls.size(), "r"), nullptr);
        EXPECT_EQ(schema_direct_subtypes(from_blob, decls.size(), "r"), std::vector<std::string>{});
        // After some entities were decoded one by one, the whole set is still complete,
        // and a pointer handed out before is the one the set holds.
        EXPECT_EQ(from_blob.schemas(), decls);
        if (!decls[0].entities.empty()) {
            EXPECT_EQ(schema_entity(from_blob, 0, decls[0].entities[0].name), &from_blob.schemas()[0].entities[0]);
        }
    }
}

TEST(LazyBlobSchema, BuiltinBlobsAnswerLikeTheirDecodedDeclarations)
{
    const auto rows = builtin_schema_rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto decoded = read_schema_blob(builtin_schema_blob(row));
        ASSERT_TRUE(std::holds_alternative<std::vector<SchemaDecl>>(decoded)) << rows[row].name;
        const std::vector<SchemaDecl>& decls = std::get<std::vector<SchemaDecl>>(decoded);
        const ExpressSchema eager = compile_schema(decls);
        auto made = schema_from_static_blob(builtin_schema_blob(row));
        ASSERT_TRUE(std::holds_alternative<ExpressSchema>(made)) << rows[row].name;
        // Scanned when opened, and from the map worked out at build time.
        for (const ExpressSchema& from_blob :
             {std::get<ExpressSchema>(made), schema_from_blob_layout(*builtin_schema_layout(row))}) {
            EXPECT_EQ(schema_name(from_blob, 0), rows[row].name);
            // Backwards, so that supertypes are mostly decoded through their subtypes' walks.
            const std::vector<std::string> names = probes(decls, 0);
            for (auto it = names.rbegin(); it != names.rend(); ++it) expect_same_lookups(from_blob, eager, 0, *it);
            EXPECT_EQ(from_blob.schemas(), decls) << rows[row].name;
        }
    }
}

constexpr std::size_t kThreads = 8;

// The built-in schema with the most entities, nothing decoded from it yet,
// beside its declarations read eagerly.
struct LargestSchema {
    decltype(schema_from_static_blob(builtin_schema_blob(0))) made;
    std::vector<SchemaDecl> decls;
};

LargestSchema largest_builtin_schema()
{
    const auto rows = builtin_schema_rows();
    std::size_t largest = 0;
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].entities > rows[largest].entities) largest = row;
    return {schema_from_static_blob(builtin_schema_blob(largest)),
            std::get<std::vector<SchemaDecl>>(read_schema_blob(builtin_schema_blob(largest)))};
}

// Calls visit(thread, entity) for every entity from kThreads threads at once,
// each in its own order: rotated by the thread times `stride`, and backwards
// on every other thread.
template <class Visit>
void race_over_entities(std::size_t count, std::size_t stride, Visit visit)
{
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t rotated = (k + t * stride) % count;
                visit(t, t % 2 ? count - 1 - rotated : rotated);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(LazyBlobSchema, RacingThreadsDecodeEachEntityOnce)
{
    // The largest built-in schema, looked up from eight threads in different
    // orders before anything is decoded; every thread must see the same records.
    const LargestSchema largest = largest_builtin_schema();
    ASSERT_TRUE(std::holds_alternative<ExpressSchema>(largest.made));
    const ExpressSchema& schema = std::get<ExpressSchema>(largest.made);
    const std::vector<SchemaDecl>& decls = largest.decls;
    const std::vector<EntityDecl>& entities = decls[0].entities;

    std::vector<std::vector<const EntityDecl*>> seen(kThreads, std::vector<const EntityDecl*>(entities.size()));
    race_over_entities(entities.size(), 97, [&](std::size_t t, std::size_t i) {
        seen[t][i] = schema_entity(schema, 0, entities[i].name);
        (void)entity_attributes(schema, 0, entities[i].name);
    });
    const ExpressSchema eager = compile_schema(decls);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        ASSERT_NE(seen[0][i], nullptr) << entities[i].name;
        for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << entities[i].name;
        EXPECT_EQ(*seen[0][i], *schema_entity(eager, 0, entities[i].name)) << entities[i].name;
    }
    EXPECT_EQ(schema.schemas(), decls);
}

TEST(LazyBlobSchema, CachedAttributeNamesFromRacingThreadsMatchTheWalk)
{
    // Every entity's names asked for from eight threads in different orders on
    // a schema nothing has been decoded from: one cached record per entity,
    // equal to what the attribute walk over the eager declarations gives.
    const LargestSchema largest = largest_builtin_schema();
    ASSERT_TRUE(std::holds_alternative<ExpressSchema>(largest.made));
    const ExpressSchema& schema = std::get<ExpressSchema>(largest.made);
    const std::vector<SchemaDecl>& decls = largest.decls;
    const std::vector<EntityDecl>& entities = decls[0].entities;

    std::vector<std::vector<const EntityAttributeNames*>> seen(kThreads,
                                                               std::vector<const EntityAttributeNames*>(entities.size()));
    race_over_entities(entities.size(), 131, [&](std::size_t t, std::size_t i) {
        // Odd threads ask in lower case: the cache is per entity, not per spelling.
        const std::string name = t % 2 ? ascii_lower_copy(entities[i].name) : entities[i].name;
        seen[t][i] = entity_attribute_names(schema, 0, name);
    });
    const ExpressSchema eager = compile_schema(decls);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::string& name = entities[i].name;
        ASSERT_NE(seen[0][i], nullptr) << name;
        for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << name;
        EntityAttributeNames expected;
        for (const InheritedAttribute& a : entity_attributes(eager, 0, name)) expected.names.push_back(a.attribute->name);
        expected.own_from = expected.names.size();
        for (const AttributeDecl& a : schema_entity(eager, 0, name)->attributes) expected.names.push_back(a.name);
        EXPECT_EQ(*seen[0][i], expected) << name;
    }
    EXPECT_EQ(entity_attribute_names(schema, 0, "no_such_entity"), nullptr);
}

// A random schema of `count` entities named e0.. in random case (so some names
// collide), each with up to three supertypes drawn from the entities and from
// names declared nowhere (so that lattices, cycles and dead ends all occur), and
// attributes drawn from a few names in random case (so that redeclarations,
// respelled ones included, occur), some of them aggregates of named types.
SchemaDecl random_schema(std::mt19937& rng, std::size_t count)
{
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const auto spelled = [&](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z' && pick(3) == 0) c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    SchemaDecl schema;
    schema.name = "random";
    for (std::size_t i = 0; i < count; ++i) {
        EntityDecl entity;
        entity.name = spelled("e" + std::to_string(pick(count)));
        for (std::size_t k = pick(4); k > 0; --k)
            entity.supertypes.push_back(spelled((pick(5) == 0 ? "gone" : "e") + std::to_string(pick(count))));
        for (std::size_t k = pick(4); k > 0; --k) {
            AttributeDecl attribute;
            attribute.name = spelled("attr_" + std::to_string(pick(6)));
            attribute.optional = pick(2) == 0;
            attribute.type = pick(2) == 0 ? DataType{SimpleType::Real}
                                          : DataType{AggregateType(AggregateKind::List, DataType{NamedType{"e1"}})};
            entity.attributes.push_back(std::move(attribute));
        }
        schema.entities.push_back(std::move(entity));
    }
    return schema;
}

TEST(LazyBlobSchema, CachedAttributeNamesOfRandomSchemasMatchTheDeclarationWalk)
{
    // The cached names are read in place from the blob or the declarations;
    // they must equal the names of the walk over decoded declarations. Every
    // other round fills them in one walk memory kept across rounds, as binding
    // does, so that a mark or a name a walk leaves behind shows in a later one
    // (schemas of another size included).
    std::mt19937 rng(20261216);
    AttributeNameWalk kept;
    for (int round = 0; round < 200; ++round) {
        const std::vector<SchemaDecl> decls{random_schema(rng, 2 + round % 23)};
        const ExpressSchema eager = compile_schema(decls);
        const std::vector<std::uint8_t> blob = write_schema_blob(decls);
        const ExpressSchema from_blob = lazy(blob);
        for (const std::string& probe : probes(decls, 0)) {
            EntityAttributeNames expected;
            for (const InheritedAttribute& a : entity_attributes(eager, 0, probe))
                expected.names.push_back(a.attribute->name);
            expected.own_from = expected.names.size();
            const EntityDecl* entity = schema_entity(eager, 0, probe);
            if (entity)
                for (const AttributeDecl& a : entity->attributes) expected.names.push_back(a.name);
            for (const ExpressSchema* schema : {&eager, &from_blob}) {
                const EntityAttributeNames* names = round % 2 == 0 ? entity_attribute_names(*schema, 0, probe, kept)
                                                                   : entity_attribute_names(*schema, 0, probe);
                ASSERT_EQ(names != nullptr, entity != nullptr) << probe;
                if (names) {
                    EXPECT_EQ(*names, expected) << "round " << round << ": " << probe;
                }
            }
        }
    }
}

// The names of one entity are made once and kept, whoever asks first: a
// fill that throws keeps nothing, so the next request fills again, and of
// threads asking at once for the same entities only one fills each.
TEST(LazyBlobSchema, AnEntitysNamesAreMadeOnceAndAThrownFillKeepsNothing)
{
    const SchemaStore store(parse("SCHEMA s; ENTITY a; x : INTEGER; END_ENTITY; ENTITY b SUBTYPE OF (a); "
                                  "END_ENTITY; ENTITY c; END_ENTITY; END_SCHEMA;"));
    ASSERT_EQ(store.entity_count(0), 3u);
    const auto names_of = [](std::string_view name) {
        EntityAttributeNames names;
        names.names = {name};
        names.own_from = 1;
        return names;
    };
    EXPECT_THROW(store.attribute_names(0, 1, []() -> EntityAttributeNames { throw std::runtime_error("fill"); }),
                 std::runtime_error);
    const EntityAttributeNames& made = store.attribute_names(0, 1, [&] { return names_of("first"); });
    EXPECT_EQ(made, names_of("first"));
    EXPECT_EQ(&store.attribute_names(0, 1, [&] { return names_of("second"); }), &made);
    EXPECT_EQ(made, names_of("first"));

    std::atomic<int> fills{0};
    std::vector<std::thread> threads;
    std::vector<std::array<const EntityAttributeNames*, 2>> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (const std::uint32_t index : {std::uint32_t{2}, std::uint32_t{0}}) {
                seen[t][index / 2] = &store.attribute_names(0, index, [&] {
                    fills.fetch_add(1);
                    return names_of(index == 0 ? "a" : "c");
                });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(fills.load(), 2);
    for (const auto& pair : seen) {
        EXPECT_EQ(pair[0], seen[0][0]);
        EXPECT_EQ(pair[1], seen[0][1]);
    }
    EXPECT_EQ(*seen[0][0], names_of("a"));
    EXPECT_EQ(*seen[0][1], names_of("c"));
}

}  // namespace
}  // namespace morvalden
