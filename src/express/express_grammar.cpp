/*
 * Builds the EXPRESS grammar once and parses text with it from a chosen rule. Every rule is first
 * declared with its name and kind, then the bodies are defined in groups: lexical, schema and
 * type, entity, and algorithm rules. In a choice the first alternative that matches wins, so
 * special forms stand before simple_id and named_ref, which also accept keywords. Expressions and
 * the bodies of functions, procedures and rules are matched only far enough to find their end. The
 * name tables must follow the order of the rule enum, since rule ids index them.
 */
#include "express/express_grammar.h"

#include <array>
#include <string>

namespace morvalden {
namespace {

using peg::ExprId;
using peg::Grammar;
using peg::RuleKind;
using R = ExpressRule;

// The order must be that of the KW_ values of ExpressRule, since both the rule names and the
// keyword matchers use the distance from KW_SCHEMA as the index. With two entries swapped, each
// rule would match the other's word.
constexpr std::array<std::string_view, 50> kKeywords = {
    "SCHEMA", "END_SCHEMA", "TYPE", "END_TYPE", "ENTITY", "END_ENTITY", "FUNCTION", "END_FUNCTION",
    "PROCEDURE", "END_PROCEDURE", "RULE", "END_RULE", "CONSTANT", "END_CONSTANT", "SUBTYPE_CONSTRAINT",
    "END_SUBTYPE_CONSTRAINT", "USE", "REFERENCE", "FROM", "AS", "ABSTRACT", "SUPERTYPE", "SUBTYPE", "OF",
    "OPTIONAL", "DERIVE", "INVERSE", "UNIQUE", "WHERE", "FOR", "SELF", "ENUMERATION", "EXTENSIBLE", "BASED_ON",
    "WITH", "GENERIC_ENTITY", "GENERIC", "SELECT", "LIST", "ARRAY", "BAG", "SET", "FIXED", "INTEGER", "REAL",
    "NUMBER", "STRING", "BOOLEAN", "LOGICAL", "BINARY"};

constexpr std::array<std::string_view, kExpressRuleCount - 50> kOtherNames = {
    "EOI", "WHITESPACE", "COMMENT", "block_comment", "tail_remark", "id_char", "simple_id", "named_ref",
    "string_literal", "paren_group", "raw_expr",
    "file", "schema_decl", "schema_version", "decl", "interface_spec", "import_list", "import_item",
    "constant_decl", "constant_body", "type_decl", "underlying_type", "enumeration_type", "enum_items",
    "select_type", "select_list", "base_type", "simple_data_type", "precision_spec", "width_spec",
    "aggregation_type", "bounds", "bound_spec",
    "entity_decl", "subsuper", "supertype_constraint", "supertype_of", "subtype_decl", "explicit_attr",
    "attr_decl", "redeclared_attr", "derive_clause", "derived_attr", "inverse_clause", "inverse_attr",
    "inverse_type", "unique_clause", "unique_rule", "ref_attr", "where_clause", "domain_rule", "label_def",
    "nested_algo", "algo_inner", "algo_atom", "function_decl", "opaque_func", "procedure_decl", "opaque_proc",
    "rule_decl", "opaque_rule", "subtype_constraint_decl", "opaque_sc"};

RuleKind kind_of(R rule)
{
    switch (rule) {
    case R::WHITESPACE:
    case R::COMMENT: return RuleKind::SilentAtomic;
    case R::block_comment:
    case R::tail_remark:
    case R::id_char:
    case R::algo_atom: return RuleKind::Silent;
    case R::simple_id:
    case R::named_ref:
    case R::string_literal:
    case R::paren_group:
    case R::raw_expr:
    case R::bound_spec:
    case R::nested_algo:
    case R::algo_inner:
    case R::opaque_func:
    case R::opaque_proc:
    case R::opaque_rule:
    case R::opaque_sc: return RuleKind::Atomic;
    default: break;
    }
    // Keywords must be atomic. Each ends with a check that no id_char follows, and if blanks were
    // skipped before that check, the x in OF x would make OF fail. The range test needs the KW_
    // values to be contiguous.
    const auto id = static_cast<std::uint32_t>(rule);
    if (id >= static_cast<std::uint32_t>(R::KW_SCHEMA) && id <= static_cast<std::uint32_t>(R::KW_BINARY))
        return RuleKind::Atomic;
    return RuleKind::Normal;
}

std::string name_of(std::uint32_t id)
{
    constexpr auto first_kw = static_cast<std::uint32_t>(R::KW_SCHEMA);
    if (id < first_kw) return std::string(kOtherNames[id]);
    // The keywords are a block of 50 ids that kOtherNames leaves out. With KW_SCHEMA at n, id n +
    // 1 gives KW_END_SCHEMA, and id n + 50, the first after the block, reads entry n of
    // kOtherNames.
    if (id < first_kw + 50) return "KW_" + std::string(kKeywords[id - first_kw]);
    return std::string(kOtherNames[id - 50]);
}

// Short names for the grammar's constructors, so that the definitions read like grammar rules.
// Rules are referred to by id, so a body can name a rule defined later, or itself as paren_group
// does. The Grammar is borrowed and must outlive the builder.
class Builder {
public:
    explicit Builder(Grammar& g) : g_(g) {}

    ExprId r(R rule) { return g_.call(static_cast<peg::RuleId>(rule)); }
    ExprId lit(std::string_view s) { return g_.literal(s); }
    ExprId seq(std::initializer_list<ExprId> items) { return g_.sequence(items); }
    ExprId alt(std::initializer_list<ExprId> items) { return g_.choice(items); }
    ExprId opt(ExprId e) { return g_.optional(e); }
    ExprId star(ExprId e) { return g_.zero_or_more(e); }
    ExprId plus(ExprId e) { return g_.one_or_more(e); }
    ExprId no(ExprId e) { return g_.not_ahead(e); }
    ExprId any() { return g_.any(); }
    void def(R rule, ExprId body) { g_.define(static_cast<peg::RuleId>(rule), body); }

    // item ("," item)*
    ExprId comma_list(R item) { return seq({r(item), star(seq({lit(","), r(item)}))}); }

private:
    Grammar& g_;
};

void define_lexical(Builder& b, Grammar& g)
{
    b.def(R::EOI, b.no(b.any()));
    b.def(R::WHITESPACE, b.alt({b.lit(" "), b.lit("\t"), b.lit("\r"), b.lit("\n")}));
    b.def(R::COMMENT, b.alt({b.r(R::block_comment), b.r(R::tail_remark)}));
    // A block comment ends at the first closing mark, so an opening mark inside it starts no inner
    // comment.
    b.def(R::block_comment, b.seq({b.lit("(*"), b.star(b.seq({b.no(b.lit("*)")), b.any()})), b.lit("*)")}));
    const ExprId line_end = b.alt({b.lit("\n"), b.lit("\r\n"), b.lit("\r")});
    b.def(R::tail_remark, b.seq({b.lit("--"), b.star(b.seq({b.no(line_end), b.any()}))}));
    const ExprId letter = b.alt({g.range('a', 'z'), g.range('A', 'Z')});
    b.def(R::id_char, b.alt({g.range('a', 'z'), g.range('A', 'Z'), g.range('0', '9'), b.lit("_")}));
    b.def(R::simple_id, b.seq({letter, b.star(b.r(R::id_char))}));
    b.def(R::named_ref, b.seq({b.r(R::simple_id), b.opt(b.seq({b.lit("."), b.r(R::simple_id)}))}));
    // The doubled quote is tried first, so in 'it''s' the middle pair is content and only the last
    // quote closes the literal.
    b.def(R::string_literal,
          b.seq({b.lit("'"), b.star(b.alt({b.lit("''"), b.seq({b.no(b.lit("'")), b.any()})})), b.lit("'")}));
    // Strings are tried before single characters, so a parenthesis inside one does not count.
    // Inner groups are matched by the rule itself: (a (b) c) ends at its last parenthesis, not at
    // the first closing one.
    b.def(R::paren_group,
          b.seq({b.lit("("),
                 b.star(b.alt({b.r(R::paren_group), b.r(R::string_literal),
                               b.seq({b.no(b.alt({b.lit("("), b.lit(")")})), b.any()})})),
                 b.lit(")")}));
    b.def(R::raw_expr, b.star(b.alt({b.r(R::string_literal), b.seq({b.no(b.lit(";")), b.any()})})));
    for (std::size_t i = 0; i < kKeywords.size(); ++i) {
        const auto rule = static_cast<R>(static_cast<std::uint32_t>(R::KW_SCHEMA) + i);
        // Without the look-ahead, SETTING would match the keyword SET and leave TING behind; with
        // it the keyword fails and the word can be read as a name.
        b.def(rule, b.seq({g.literal_no_case(kKeywords[i]), b.no(b.r(R::id_char))}));
    }
}

void define_schema_and_types(Builder& b, Grammar& g)
{
    // EOI makes text left over after the last schema a failure, where the rule would otherwise
    // succeed on the part before it.
    b.def(R::file, b.seq({g.start_of_input(), b.plus(b.r(R::schema_decl)), b.r(R::EOI)}));
    b.def(R::schema_decl, b.seq({b.r(R::KW_SCHEMA), b.r(R::simple_id), b.opt(b.r(R::schema_version)), b.lit(";"),
                                 b.star(b.r(R::decl)), b.r(R::KW_END_SCHEMA), b.lit(";")}));
    b.def(R::schema_version, b.r(R::string_literal));
    b.def(R::decl, b.alt({b.r(R::interface_spec), b.r(R::constant_decl), b.r(R::type_decl), b.r(R::entity_decl),
                          b.r(R::function_decl), b.r(R::procedure_decl), b.r(R::rule_decl),
                          b.r(R::subtype_constraint_decl)}));
    b.def(R::interface_spec,
          b.seq({b.alt({b.r(R::KW_USE), b.r(R::KW_REFERENCE)}), b.r(R::KW_FROM), b.r(R::simple_id),
                 b.opt(b.r(R::schema_version)), b.opt(b.r(R::import_list)), b.lit(";")}));
    b.def(R::import_list, b.seq({b.lit("("), b.comma_list(R::import_item), b.lit(")")}));
    b.def(R::import_item, b.seq({b.r(R::simple_id), b.opt(b.seq({b.r(R::KW_AS), b.r(R::simple_id)}))}));
    b.def(R::constant_decl,
          b.seq({b.r(R::KW_CONSTANT), b.plus(b.r(R::constant_body)), b.r(R::KW_END_CONSTANT), b.lit(";")}));
    b.def(R::constant_body, b.seq({b.r(R::simple_id), b.lit(":"), b.r(R::base_type), b.lit(":="), b.r(R::raw_expr),
                                   b.lit(";")}));
    b.def(R::type_decl, b.seq({b.r(R::KW_TYPE), b.r(R::simple_id), b.lit("="), b.r(R::underlying_type), b.lit(";"),
                               b.opt(b.r(R::where_clause)), b.r(R::KW_END_TYPE), b.lit(";")}));
    // base_type must come last: its named_ref alternative accepts any word, so SELECT or
    // ENUMERATION would be taken for the name of a type.
    b.def(R::underlying_type, b.alt({b.r(R::enumeration_type), b.r(R::select_type), b.r(R::base_type)}));
    b.def(R::enumeration_type,
          b.seq({b.opt(b.r(R::KW_EXTENSIBLE)), b.r(R::KW_ENUMERATION),
                 b.opt(b.alt({b.seq({b.r(R::KW_OF), b.r(R::enum_items)}),
                              b.seq({b.r(R::KW_BASED_ON), b.r(R::named_ref),
                                     b.opt(b.seq({b.r(R::KW_WITH), b.r(R::enum_items)}))})}))}));
    b.def(R::enum_items, b.seq({b.lit("("), b.comma_list(R::simple_id), b.lit(")")}));
    b.def(R::select_type, b.seq({b.opt(b.r(R::KW_EXTENSIBLE)), b.opt(b.r(R::KW_GENERIC_ENTITY)), b.r(R::KW_SELECT),
                                 b.opt(b.r(R::select_list))}));
    b.def(R::select_list, b.seq({b.lit("("), b.comma_list(R::named_ref), b.lit(")")}));
    // named_ref is last here too, or REAL would become a reference to a type of that name.
    b.def(R::base_type, b.alt({b.r(R::aggregation_type), b.r(R::simple_data_type), b.r(R::named_ref)}));
    b.def(R::simple_data_type,
          b.alt({b.r(R::KW_INTEGER), b.seq({b.r(R::KW_REAL), b.opt(b.r(R::precision_spec))}), b.r(R::KW_NUMBER),
                 b.seq({b.r(R::KW_STRING), b.opt(b.r(R::width_spec))}), b.r(R::KW_BOOLEAN), b.r(R::KW_LOGICAL),
                 b.seq({b.r(R::KW_BINARY), b.opt(b.r(R::width_spec))}), b.r(R::KW_GENERIC)}));
    b.def(R::precision_spec, b.r(R::paren_group));
    b.def(R::width_spec, b.seq({b.r(R::paren_group), b.opt(b.r(R::KW_FIXED))}));
    b.def(R::aggregation_type,
          b.alt({b.seq({b.r(R::KW_LIST), b.opt(b.r(R::bounds)), b.r(R::KW_OF), b.opt(b.r(R::KW_UNIQUE)),
                        b.r(R::base_type)}),
                 b.seq({b.r(R::KW_ARRAY), b.opt(b.r(R::bounds)), b.r(R::KW_OF), b.opt(b.r(R::KW_OPTIONAL)),
                        b.opt(b.r(R::KW_UNIQUE)), b.r(R::base_type)}),
                 b.seq({b.r(R::KW_BAG), b.opt(b.r(R::bounds)), b.r(R::KW_OF), b.r(R::base_type)}),
                 b.seq({b.r(R::KW_SET), b.opt(b.r(R::bounds)), b.r(R::KW_OF), b.r(R::base_type)})}));
    b.def(R::bounds, b.seq({b.lit("["), b.r(R::bound_spec), b.lit(":"), b.r(R::bound_spec), b.lit("]")}));
    // A bound is raw text up to the colon or closing bracket. A parenthesised part is taken whole,
    // so a colon or bracket inside it does not end the bound.
    b.def(R::bound_spec,
          b.star(b.alt({b.r(R::paren_group), b.seq({b.no(b.alt({b.lit(":"), b.lit("]")})), b.any()})})));
}

void define_entities(Builder& b)
{
    // The clauses are optional but their order is fixed. The attribute list needs no stop word:
    // END_ENTITY passes as an attribute name, but the colon is missing after it, so explicit_attr
    // fails and the repetition ends there.
    b.def(R::entity_decl,
          b.seq({b.r(R::KW_ENTITY), b.r(R::simple_id), b.r(R::subsuper), b.lit(";"), b.star(b.r(R::explicit_attr)),
                 b.opt(b.r(R::derive_clause)), b.opt(b.r(R::inverse_clause)), b.opt(b.r(R::unique_clause)),
                 b.opt(b.r(R::where_clause)), b.r(R::KW_END_ENTITY), b.lit(";")}));
    b.def(R::subsuper, b.seq({b.opt(b.r(R::supertype_constraint)), b.opt(b.r(R::subtype_decl))}));
    b.def(R::supertype_constraint,
          b.alt({b.seq({b.r(R::KW_ABSTRACT), b.r(R::KW_SUPERTYPE), b.opt(b.r(R::supertype_of))}),
                 b.seq({b.r(R::KW_ABSTRACT), b.r(R::KW_ENTITY)}),
                 b.seq({b.r(R::KW_SUPERTYPE), b.opt(b.r(R::supertype_of))})}));
    b.def(R::supertype_of, b.seq({b.r(R::KW_OF), b.r(R::paren_group)}));
    b.def(R::subtype_decl,
          b.seq({b.r(R::KW_SUBTYPE), b.r(R::KW_OF), b.lit("("), b.comma_list(R::named_ref), b.lit(")")}));
    b.def(R::explicit_attr, b.seq({b.comma_list(R::attr_decl), b.lit(":"), b.opt(b.r(R::KW_OPTIONAL)),
                                   b.r(R::base_type), b.lit(";")}));
    // The redeclared form must be tried first, since simple_id would accept SELF and stop at the
    // backslash.
    b.def(R::attr_decl, b.alt({b.r(R::redeclared_attr), b.r(R::simple_id)}));
    b.def(R::redeclared_attr, b.seq({b.r(R::KW_SELF), b.lit("\\"), b.r(R::simple_id), b.lit("."), b.r(R::simple_id),
                                     b.opt(b.seq({b.r(R::KW_AS), b.r(R::simple_id)}))}));
    b.def(R::derive_clause, b.seq({b.r(R::KW_DERIVE), b.plus(b.r(R::derived_attr))}));
    b.def(R::derived_attr, b.seq({b.r(R::attr_decl), b.lit(":"), b.r(R::base_type), b.lit(":="), b.r(R::raw_expr),
                                  b.lit(";")}));
    b.def(R::inverse_clause, b.seq({b.r(R::KW_INVERSE), b.plus(b.r(R::inverse_attr))}));
    // The entity prefix is given back when no dot follows: in FOR items; the optional part reads
    // items, finds no dot, and the same word is then read as the attribute name.
    b.def(R::inverse_attr,
          b.seq({b.r(R::simple_id), b.lit(":"), b.r(R::inverse_type), b.r(R::KW_FOR),
                 b.opt(b.seq({b.r(R::simple_id), b.lit(".")})), b.r(R::simple_id), b.lit(";")}));
    b.def(R::inverse_type, b.alt({b.seq({b.alt({b.r(R::KW_SET), b.r(R::KW_BAG)}), b.opt(b.r(R::bounds)),
                                         b.r(R::KW_OF), b.r(R::named_ref)}),
                                  b.r(R::named_ref)}));
    b.def(R::unique_clause, b.seq({b.r(R::KW_UNIQUE), b.plus(b.r(R::unique_rule))}));
    // The look-ahead is needed because END_ENTITY; would otherwise pass as a rule on one attribute
    // of that name.
    b.def(R::unique_rule, b.seq({b.no(b.alt({b.r(R::KW_END_ENTITY), b.r(R::KW_WHERE)})), b.opt(b.r(R::label_def)),
                                 b.comma_list(R::ref_attr), b.lit(";")}));
    b.def(R::ref_attr, b.seq({b.opt(b.seq({b.r(R::KW_SELF), b.lit("\\"), b.r(R::simple_id), b.lit(".")})),
                              b.r(R::simple_id)}));
    b.def(R::where_clause, b.seq({b.r(R::KW_WHERE), b.plus(b.r(R::domain_rule))}));
    // raw_expr takes anything up to a semicolon, so without the look-ahead END_TYPE; or
    // END_ENTITY; would be swallowed as one more condition and the closing keyword would be
    // missed.
    b.def(R::domain_rule, b.seq({b.no(b.alt({b.r(R::KW_END_ENTITY), b.r(R::KW_END_TYPE)})), b.opt(b.r(R::label_def)),
                                 b.r(R::raw_expr), b.lit(";")}));
    b.def(R::label_def, b.seq({b.r(R::simple_id), b.lit(":")}));
}

void define_algorithms(Builder& b, Grammar& g)
{
    // A function or procedure inside another takes its own end keyword here, so that the inner
    // END_FUNCTION does not close the outer body.
    b.def(R::nested_algo, b.alt({b.seq({b.r(R::KW_FUNCTION), b.r(R::algo_inner), b.r(R::KW_END_FUNCTION)}),
                                 b.seq({b.r(R::KW_PROCEDURE), b.r(R::algo_inner), b.r(R::KW_END_PROCEDURE)})}));
    b.def(R::algo_inner,
          b.star(b.seq({b.no(b.alt({b.r(R::KW_END_FUNCTION), b.r(R::KW_END_PROCEDURE)})), b.r(R::algo_atom)})));
    // The order matters. Comments and strings go first so that an end keyword inside them is not
    // seen, and nested_algo precedes simple_id, which would accept the word FUNCTION. simple_id
    // takes whole words, so the tail of MY_END_FUNCTION is never tested as a keyword; any other
    // character goes singly.
    b.def(R::algo_atom, b.alt({b.r(R::block_comment), b.r(R::tail_remark), b.r(R::string_literal),
                               b.r(R::nested_algo), b.r(R::simple_id), g.any()}));
    // Defines a declaration together with its body. The body tests for the end keyword before each
    // atom and leaves it unread, because the declaration itself must match it next.
    const auto declaration = [&](R decl, R keyword, R body, R end) {
        b.def(decl, b.seq({b.r(keyword), b.r(R::simple_id), b.r(body), b.r(end), b.lit(";")}));
        b.def(body, b.star(b.seq({b.no(b.r(end)), b.r(R::algo_atom)})));
    };
    declaration(R::function_decl, R::KW_FUNCTION, R::opaque_func, R::KW_END_FUNCTION);
    declaration(R::procedure_decl, R::KW_PROCEDURE, R::opaque_proc, R::KW_END_PROCEDURE);
    declaration(R::rule_decl, R::KW_RULE, R::opaque_rule, R::KW_END_RULE);
    b.def(R::subtype_constraint_decl, b.seq({b.r(R::KW_SUBTYPE_CONSTRAINT), b.r(R::simple_id), b.r(R::opaque_sc),
                                             b.r(R::KW_END_SUBTYPE_CONSTRAINT), b.lit(";")}));
    b.def(R::opaque_sc, b.star(b.alt({b.r(R::string_literal),
                                      b.seq({b.no(b.r(R::KW_END_SUBTYPE_CONSTRAINT)), b.any()})})));
}

Grammar build_grammar()
{
    Grammar g;
    // Rules are declared in enum order because the bodies refer to them by the enum value cast to
    // RuleId. All are declared before the first body is defined, since bodies refer to rules of
    // later groups.
    for (std::uint32_t id = 0; id < kExpressRuleCount; ++id) g.declare(name_of(id), kind_of(static_cast<R>(id)));
    Builder b(g);
    define_lexical(b, g);
    define_schema_and_types(b, g);
    define_entities(b);
    define_algorithms(b, g);
    g.set_skip(static_cast<peg::RuleId>(R::WHITESPACE), static_cast<peg::RuleId>(R::COMMENT));
    g.check();
    return g;
}

}  // namespace

const peg::Grammar& express_grammar()
{
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // happen once even when threads race to it.
    static const Grammar grammar = build_grammar();
    return grammar;
}

peg::ParseResult parse_express_from_rule(ExpressRule start, std::string_view text)
{
    // Only the file rule itself demands the end of the input; the other rules say nothing about
    // text that follows their match.
    return peg::parse(express_grammar(), static_cast<peg::RuleId>(start), text);
}

}  // namespace morvalden
