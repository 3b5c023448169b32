#pragma once
// EXPRESS source text into schema declarations: the grammar of
// express/express_grammar.h parses the text, and a walk over the parse tree
// keeps schema names and versions, defined types, and entities with their
// supertypes and explicit attributes. Interface clauses (USE FROM, REFERENCE FROM) are not
// followed, so a short-form text gives only its own declarations; constants,
// functions, procedures, rules, subtype constraints, derived and inverse
// attributes and domain rules leave no trace.

#include <string_view>
#include <variant>
#include <vector>

#include "express/express_schema.h"
#include "express/schema_decl.h"
#include "peg/parse_tree.h"

namespace morvalden {

// One SchemaDecl per schema of the text, in text order; or ExpressParseError
// with the grammar's six-line failure report.
std::variant<std::vector<SchemaDecl>, ExpressError> parse_express_text(std::string_view text);

// parse_express_text, then compile_schema.
std::variant<ExpressSchema, ExpressError> schema_from_express_text(std::string_view text);

// The tree walks, on nodes of the EXPRESS grammar.
SchemaDecl build_schema_decl(peg::NodeRef schema_decl);
DataType build_data_type(peg::NodeRef base_type);
// The texts of every simple_id and named_ref inside `node`, depth first.
std::vector<std::string> collect_identifiers(peg::NodeRef node);

}  // namespace morvalden
