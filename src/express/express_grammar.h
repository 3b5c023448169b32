#pragma once
// The EXPRESS (ISO 10303-11) grammar: 113 rules that turn a schema text into a
// tree of nodes. It parses what the schema model needs (schema names, types,
// entities with their attributes and clauses) and takes the rest as opaque
// text: expressions, parenthesised groups, bounds, and the bodies of functions,
// procedures, rules and subtype constraints.
//
// The rule numbers below are the grammar's rule order, which is also the order
// in which a failure report lists rule names.

#include <cstdint>
#include <string_view>
#include <variant>

#include "peg/grammar.h"
#include "peg/parser.h"

namespace morvalden {

enum class ExpressRule : std::uint32_t {
    EOI, WHITESPACE, COMMENT, block_comment, tail_remark, id_char, simple_id, named_ref, string_literal,
    paren_group, raw_expr,
    KW_SCHEMA, KW_END_SCHEMA, KW_TYPE, KW_END_TYPE, KW_ENTITY, KW_END_ENTITY, KW_FUNCTION, KW_END_FUNCTION,
    KW_PROCEDURE, KW_END_PROCEDURE, KW_RULE, KW_END_RULE, KW_CONSTANT, KW_END_CONSTANT, KW_SUBTYPE_CONSTRAINT,
    KW_END_SUBTYPE_CONSTRAINT, KW_USE, KW_REFERENCE, KW_FROM, KW_AS, KW_ABSTRACT, KW_SUPERTYPE, KW_SUBTYPE, KW_OF,
    KW_OPTIONAL, KW_DERIVE, KW_INVERSE, KW_UNIQUE, KW_WHERE, KW_FOR, KW_SELF, KW_ENUMERATION, KW_EXTENSIBLE,
    KW_BASED_ON, KW_WITH, KW_GENERIC_ENTITY, KW_GENERIC, KW_SELECT, KW_LIST, KW_ARRAY, KW_BAG, KW_SET, KW_FIXED,
    KW_INTEGER, KW_REAL, KW_NUMBER, KW_STRING, KW_BOOLEAN, KW_LOGICAL, KW_BINARY,
    file, schema_decl, schema_version, decl, interface_spec, import_list, import_item, constant_decl,
    constant_body, type_decl, underlying_type, enumeration_type, enum_items, select_type, select_list, base_type,
    simple_data_type, precision_spec, width_spec, aggregation_type, bounds, bound_spec,
    entity_decl, subsuper, supertype_constraint, supertype_of, subtype_decl, explicit_attr, attr_decl,
    redeclared_attr, derive_clause, derived_attr, inverse_clause, inverse_attr, inverse_type, unique_clause,
    unique_rule, ref_attr, where_clause, domain_rule, label_def,
    nested_algo, algo_inner, algo_atom, function_decl, opaque_func, procedure_decl, opaque_proc, rule_decl,
    opaque_rule, subtype_constraint_decl, opaque_sc,
    count_
};

inline constexpr std::uint32_t kExpressRuleCount = static_cast<std::uint32_t>(ExpressRule::count_);

// Built once, on first use; immutable and shared by every parse.
const peg::Grammar& express_grammar();

inline ExpressRule express_rule(peg::RuleId id) noexcept { return static_cast<ExpressRule>(id); }

// Parses `text` (UTF-8) from `start`: the top-level nodes, or the failure.
peg::ParseResult parse_express_from_rule(ExpressRule start, std::string_view text);

}  // namespace morvalden
