/*
 * Parses EXPRESS text and turns the tree into schema declarations, which can then be compiled.
 * Schemas are built from the type and entity builders, and these share the data type builder and
 * the identifier walk. The builders go by the rule of each child and pass over rules they have no
 * case for, so a change to the grammar must be matched here. Names are copied into strings, so the
 * declarations need neither the tree nor the source afterwards. Bad source text comes back as an
 * error value, while a tree of unexpected shape goes to fail.
 */
#include "express/declaration_builder.h"

#include <string>
#include <utility>

#include "codec/unicode_text.h"
#include "core/error.h"
#include "express/express_grammar.h"
#include "peg/parser.h"

namespace morvalden {
namespace {

using R = ExpressRule;

R rule_of(peg::NodeRef node) { return express_rule(node.rule()); }

// The quotes of the string literal stripped from both ends, then each doubled
// quote made one.
std::string version_text(std::string_view literal)
{
    literal = trim_unicode_white_space(literal);
    while (!literal.empty() && literal.front() == '\'') literal.remove_prefix(1);
    while (!literal.empty() && literal.back() == '\'') literal.remove_suffix(1);
    std::string out;
    out.reserve(literal.size());
    // In it''s the first quote is copied and the second is skipped, which gives it's; a lone quote
    // is copied as it is.
    for (std::size_t i = 0; i < literal.size(); ++i) {
        out += literal[i];
        if (literal[i] == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'') ++i;
    }
    return out;
}

void collect_into(peg::NodeRef node, std::vector<std::string>& out)
{
    // Iterative: a parse tree is as deep as the grammar let it nest.
    std::vector<peg::NodeRef::Range> stack{node.children()};
    while (!stack.empty()) {
        peg::NodeRef::Range& range = stack.back();
        if (!(range.first != range.last)) {
            stack.pop_back();
            continue;
        }
        const peg::NodeRef child = *range.first;
        // The range must advance before the push below, because push_back may move the stack's
        // elements and leave the reference dangling.
        ++range.first;
        const R rule = rule_of(child);
        // A matching node is taken whole and not entered, so a named_ref such as a.b gives one
        // entry and not its parts as well.
        if (rule == R::simple_id || rule == R::named_ref) {
            out.emplace_back(child.text());
        } else {
            stack.push_back(child.children());
        }
    }
}

TypeDecl build_type_decl(peg::NodeRef node)
{
    TypeDecl type;
    bool named = false;
    for (peg::NodeRef child : node.children()) {
        const R rule = rule_of(child);
        if (rule == R::simple_id && !named) {
            type.name = std::string(child.text());
            named = true;
        } else if (rule == R::underlying_type) {
            if (!child.has_children()) fail("underlying_type has one child");
            const peg::NodeRef def = child.first_child();
            switch (rule_of(def)) {
            case R::enumeration_type: type.definition = EnumerationDef{collect_identifiers(def)}; break;
            case R::select_type: type.definition = SelectDef{collect_identifiers(def)}; break;
            // What is left is a base_type. It is passed as it stands, because build_data_type
            // expects the base_type node itself and steps down to its child on its own.
            default: type.definition = DefinedDef{build_data_type(def)}; break;
            }
        }
    }
    return type;
}

std::string attribute_name(peg::NodeRef attr_decl)
{
    if (!attr_decl.has_children()) fail("attr_decl has one child");
    const peg::NodeRef child = attr_decl.first_child();
    if (rule_of(child) == R::simple_id) return std::string(child.text());
    // SELF\entity.attribute [AS new]: the last identifier names it.
    std::string name;
    // For SELF\a.b AS c the parts come as a, b, c and each overwrites the one before, which leaves
    // c; without AS the result is b.
    for (peg::NodeRef part : child.children())
        if (rule_of(part) == R::simple_id) name = std::string(part.text());
    return name;
}

void add_explicit_attributes(peg::NodeRef node, std::vector<AttributeDecl>& out)
{
    // The names come before the type in the text, so they are held until the whole node is read.
    // From x, y : OPTIONAL REAL; come two attributes, both optional and both of type Real.
    std::vector<std::string> names;
    bool optional = false;
    DataType type{SimpleType::Generic};
    for (peg::NodeRef child : node.children()) {
        switch (rule_of(child)) {
        case R::attr_decl: names.push_back(attribute_name(child)); break;
        case R::KW_OPTIONAL: optional = true; break;
        case R::base_type: type = build_data_type(child); break;
        default: break;
        }
    }
    for (std::string& name : names) out.push_back({std::move(name), type, optional});
}

EntityDecl build_entity_decl(peg::NodeRef node)
{
    EntityDecl entity;
    bool named = false;
    for (peg::NodeRef child : node.children()) {
        switch (rule_of(child)) {
        case R::simple_id:
            if (!named) {
                entity.name = std::string(child.text());
                named = true;
            }
            break;
        case R::subsuper:
            entity.supertypes.clear();
            // Only the subtype_decl part names supertypes. A SUPERTYPE OF clause speaks of the
            // entity's subtypes, which must not end up in this list.
            for (peg::NodeRef part : child.children()) {
                if (rule_of(part) == R::subtype_decl) {
                    entity.supertypes = collect_identifiers(part);
                    break;
                }
            }
            break;
        case R::explicit_attr: add_explicit_attributes(child, entity.attributes); break;
        default: break;
        }
    }
    return entity;
}

}  // namespace

std::vector<std::string> collect_identifiers(peg::NodeRef node)
{
    std::vector<std::string> out;
    collect_into(node, out);
    return out;
}

DataType build_data_type(peg::NodeRef base_type)
{
    if (!base_type.has_children()) fail("base_type has one child");
    const peg::NodeRef node = base_type.first_child();
    switch (rule_of(node)) {
    case R::named_ref: return DataType{NamedType{std::string(node.text())}};
    case R::simple_data_type: {
        if (!node.has_children()) fail("simple_data_type has a keyword");
        // Only the leading keyword decides. A precision or width after it is not read, so
        // STRING(20) gives a plain String, and GENERIC is the keyword that reaches the default.
        switch (rule_of(node.first_child())) {
        case R::KW_INTEGER: return DataType{SimpleType::Integer};
        case R::KW_REAL: return DataType{SimpleType::Real};
        case R::KW_NUMBER: return DataType{SimpleType::Number};
        case R::KW_STRING: return DataType{SimpleType::String};
        case R::KW_BOOLEAN: return DataType{SimpleType::Boolean};
        case R::KW_LOGICAL: return DataType{SimpleType::Logical};
        case R::KW_BINARY: return DataType{SimpleType::Binary};
        default: return DataType{SimpleType::Generic};
        }
    }
    case R::aggregation_type: {
        // LIST has no case below, so it is what remains when no other kind keyword appears.
        // Bounds, UNIQUE and OPTIONAL fall to the default branch and are not kept.
        AggregateKind kind = AggregateKind::List;
        std::optional<peg::NodeRef> element;
        for (peg::NodeRef child : node.children()) {
            switch (rule_of(child)) {
            case R::KW_ARRAY: kind = AggregateKind::Array; break;
            case R::KW_BAG: kind = AggregateKind::Bag; break;
            case R::KW_SET: kind = AggregateKind::Set; break;
            case R::base_type: element = child; break;
            default: break;
            }
        }
        if (!element) fail("aggregation_type has an element type");
        // The element is itself a base_type, so nesting is handled by recursion: LIST OF SET OF
        // REAL gives a list whose element is a set of reals.
        return DataType{AggregateType(kind, build_data_type(*element))};
    }
    default: fail("base_type has one child");
    }
}

SchemaDecl build_schema_decl(peg::NodeRef schema_decl)
{
    SchemaDecl schema;
    for (peg::NodeRef child : schema_decl.children()) {
        switch (rule_of(child)) {
        case R::simple_id:
            if (schema.name.empty()) schema.name = std::string(child.text());
            break;
        case R::schema_version:
            schema.version = version_text(child.has_children() ? child.first_child().text() : child.text());
            break;
        case R::decl: {
            if (!child.has_children()) break;
            const peg::NodeRef inner = child.first_child();
            if (rule_of(inner) == R::type_decl) schema.types.push_back(build_type_decl(inner));
            if (rule_of(inner) == R::entity_decl) schema.entities.push_back(build_entity_decl(inner));
            break;
        }
        default: break;
        }
    }
    return schema;
}

std::variant<std::vector<SchemaDecl>, ExpressError> parse_express_text(std::string_view text)
{
    peg::ParseResult parsed = parse_express_from_rule(R::file, text);
    if (const auto* failure = std::get_if<peg::ParseFailure>(&parsed))
        return ExpressError{ExpressParseError{peg::render_failure(express_grammar(), text, *failure)}};
    const peg::ParseTree& tree = std::get<peg::ParseTree>(parsed);
    std::vector<SchemaDecl> schemas;
    int files = 0;
    for (peg::NodeRef top : tree.top_level()) {
        // This counts file nodes, not schemas: the file rule takes one or more schemas, and all of
        // them are children of its single node.
        ++files;
        for (peg::NodeRef child : top.children())
            if (rule_of(child) == R::schema_decl) schemas.push_back(build_schema_decl(child));
    }
    if (files != 1) fail("file rule always yields one pair");
    return schemas;
}

std::variant<ExpressSchema, ExpressError> schema_from_express_text(std::string_view text)
{
    auto parsed = parse_express_text(text);
    if (auto* error = std::get_if<ExpressError>(&parsed)) return std::move(*error);
    return compile_schema(std::move(std::get<std::vector<SchemaDecl>>(parsed)));
}

}  // namespace morvalden
