// Lookups on compiled schemas: names in any ASCII case, subtypes, and the
// attribute order of exchange files through supertypes and redeclarations.

#include <gtest/gtest.h>

#include "express/declaration_builder.h"
#include "express/express_schema.h"

namespace morvalden {
namespace {

// Compiles the text for a test. On an error it records a failure and returns a schema set compiled
// from nothing, so the lookups that follow find no entity.
ExpressSchema compile(std::string_view text)
{
    auto compiled = schema_from_express_text(text);
    if (auto* error = std::get_if<ExpressError>(&compiled)) ADD_FAILURE() << display_text(*error);
    return std::holds_alternative<ExpressSchema>(compiled) ? std::move(std::get<ExpressSchema>(compiled))
                                                           : compile_schema({});
}

// entity.attribute, in exchange-file order.
std::vector<std::string> attributes(const ExpressSchema& schema, std::string_view entity)
{
    std::vector<std::string> out;
    // The 0 is the index of the schema within the compiled text. Each entry names the entity whose
    // declaration supplies the attribute, which can be a supertype of the one asked for; a
    // trailing "?" marks an optional attribute.
    for (const InheritedAttribute& a : entity_attributes(schema, 0, entity))
        out.push_back(std::string(a.entity) + "." + a.attribute->name + (a.attribute->optional ? "?" : ""));
    return out;
}

TEST(ExpressSchema, AttributesInParameterOrder)
{
    // The derived redeclaration of edge_start in oriented_edge leaves no mark on the order: the
    // slot is still listed as edge.edge_start. The supertype named missing is left undeclared on
    // purpose, and Dup and dup are the same name once case is ignored.
    const ExpressSchema schema = compile(
        "SCHEMA s;\n"
        "ENTITY representation_item; name : STRING; END_ENTITY;\n"
        "ENTITY topological_representation_item SUBTYPE OF (representation_item); END_ENTITY;\n"
        "ENTITY edge SUBTYPE OF (topological_representation_item); edge_start, edge_end : vertex; END_ENTITY;\n"
        "ENTITY oriented_edge SUBTYPE OF (edge); edge_element : edge; orientation : BOOLEAN;\n"
        "  DERIVE SELF\\edge.edge_start : vertex := x; END_ENTITY;\n"
        "ENTITY r; items : SET OF x; ctx : OPTIONAL y; END_ENTITY;\n"
        "ENTITY w SUBTYPE OF (r); SELF\\r.ctx : y; SELF\\r.items AS parts : LIST OF z; END_ENTITY;\n"
        "ENTITY left SUBTYPE OF (r); l : INTEGER; END_ENTITY;\n"
        "ENTITY right SUBTYPE OF (r); q : INTEGER; END_ENTITY;\n"
        "ENTITY both SUBTYPE OF (left, missing, right); END_ENTITY;\n"
        "ENTITY loop_a SUBTYPE OF (loop_b); a : INTEGER; END_ENTITY;\n"
        "ENTITY loop_b SUBTYPE OF (loop_a); b : INTEGER; END_ENTITY;\n"
        "ENTITY Dup; first : INTEGER; END_ENTITY; ENTITY dup; second : INTEGER; END_ENTITY;\n"
        "END_SCHEMA;");
    // Supertypes come before the entity's own attributes, from left to right. For w, the new ctx
    // takes over the slot of r.ctx and loses its "?", while items AS parts leaves r.items in place
    // and adds w.parts at the end. For loop_a the walk goes to loop_b, does not enter loop_a
    // again, and so lists b before a. Of two declarations with one name, the later answers the
    // lookup.
    const struct {
        const char* entity;
        std::vector<std::string> attributes;
    } cases[] = {
        {"ORIENTED_EDGE", {"representation_item.name", "edge.edge_start", "edge.edge_end", "oriented_edge.edge_element",
                           "oriented_edge.orientation"}},
        // A redeclaration keeps the slot and takes the new optionality; a rename is appended.
        {"w", {"r.items", "w.ctx", "w.parts"}},
        // A common ancestor once; a supertype declared nowhere adds nothing.
        {"both", {"r.items", "r.ctx?", "left.l", "right.q"}},
        // A supertype cycle in a host's text ends.
        {"loop_a", {"loop_b.b", "loop_a.a"}},
        {"Dup", {"dup.second"}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attributes(schema, c.entity), c.attributes) << c.entity;
        // The cached names: the same walk, and the entity's own attributes.
        const EntityAttributeNames* names = entity_attribute_names(schema, 0, c.entity);
        const EntityDecl* entity = schema_entity(schema, 0, c.entity);
        // Cached names must exist exactly when the entity does. For "nowhere" both are null, and
        // the loop moves on before either is dereferenced.
        ASSERT_EQ(names != nullptr, entity != nullptr) << c.entity;
        if (!names) continue;
        std::vector<std::string_view> all, own;
        for (const InheritedAttribute& a : entity_attributes(schema, 0, c.entity)) all.push_back(a.attribute->name);
        for (const AttributeDecl& a : entity->attributes) own.push_back(a.name);
        EXPECT_EQ(std::vector<std::string_view>(names->all().begin(), names->all().end()), all) << c.entity;
        EXPECT_EQ(std::vector<std::string_view>(names->own().begin(), names->own().end()), own) << c.entity;
        // Compares pointers, not contents: a lookup in another case has to reach the same cached
        // object.
        EXPECT_EQ(entity_attribute_names(schema, 0, ascii_lower_copy(c.entity)), names) << c.entity;
    }
    const std::span<const std::string_view> dup_own = entity_attribute_names(schema, 0, "dup")->own();
    EXPECT_EQ(std::vector<std::string_view>(dup_own.begin(), dup_own.end()), (std::vector<std::string_view>{"second"}));
    // An index past the last schema gives an empty list or null and is not an error.
    EXPECT_EQ(entity_attributes(schema, 1, "w").size(), 0u);
    EXPECT_EQ(entity_attribute_names(schema, 1, "w"), nullptr);
    EXPECT_EQ(schema.schemas()[0].entities.size(), 13u);  // both duplicates stay
}

TEST(ExpressSchema, EntityAndSubtypeLookups)
{
    // The entity a is never declared, yet its subtypes can still be looked up, because they come
    // from the SUBTYPE OF lists. One list writes it as A, so the match has to ignore case.
    const ExpressSchema schema = compile(
        "SCHEMA s;\n"
        "ENTITY cartesian_point; END_ENTITY;\n"
        "ENTITY b SUBTYPE OF (A); END_ENTITY; ENTITY c SUBTYPE OF (a, a); END_ENTITY;\n"
        "ENTITY d SUBTYPE OF (b, c); END_ENTITY;\n"
        "END_SCHEMA;");
    // Checks the address, so the lookup must return the declaration held in the schema and not a
    // copy.
    for (const char* name : {"CARTESIAN_POINT", "Cartesian_Point", "cartesian_point"})
        EXPECT_EQ(schema_entity(schema, 0, name), &schema.schemas()[0].entities[0]) << name;
    // The name is not trimmed: one trailing blank makes it unknown.
    EXPECT_EQ(schema_entity(schema, 0, "cartesian_point "), nullptr);
    EXPECT_EQ(schema_entity(schema, 1, "cartesian_point"), nullptr);
    // Subtypes come in declaration order, and c appears twice because it names a twice. The entity
    // d is missing since it reaches a only through b and c.
    EXPECT_EQ(schema_direct_subtypes(schema, 0, "a"), (std::vector<std::string>{"b", "c", "c"}));
    EXPECT_EQ(schema_direct_subtypes(schema, 0, "B"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(schema_direct_subtypes(schema, 0, "d"), (std::vector<std::string>{}));
    EXPECT_EQ(schema_direct_subtypes(schema, 1, "a"), (std::vector<std::string>{}));
}

TEST(ExpressSchema, LongSupertypeChainsWalkWithoutRecursion)
{
    // Only e0 has an attribute, so the walk from the last entity has to pass through all 20000
    // links to find it. A walk that called itself for each supertype would need a stack frame per
    // link and could overflow the stack.
    std::string text = "SCHEMA s; ENTITY e0; a0 : INTEGER; END_ENTITY;";
    constexpr int kDepth = 20000;
    for (int i = 1; i <= kDepth; ++i)
        text += " ENTITY e" + std::to_string(i) + " SUBTYPE OF (e" + std::to_string(i - 1) + "); END_ENTITY;";
    text += " END_SCHEMA;";
    const ExpressSchema schema = compile(text);
    EXPECT_EQ(attributes(schema, "e" + std::to_string(kDepth)), (std::vector<std::string>{"e0.a0"}));
}

}  // namespace
}  // namespace morvalden
