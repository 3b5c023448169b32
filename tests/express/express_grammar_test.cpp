// The EXPRESS grammar on the cases that decide its shape: which rules make
// nodes with which children, where spans end, and the exact failure reports.

#include <gtest/gtest.h>

#include <string>

#include "express/express_grammar.h"
#include "peg/parser.h"

namespace morvalden {
namespace {

using R = ExpressRule;

// A node as name{children} or, for a leaf, name"text".
void sketch(peg::NodeRef node, std::string& out)
{
    // Taking the name from the grammar table makes every expected tree check the rule names as
    // well as the structure.
    out += express_grammar().rule(node.rule()).name;
    // Only leaves print their text, so punctuation that makes no node, such as the colon in "x :
    // REAL", does not appear, and the extent of an inner node is not checked here. A node that
    // matched nothing still prints, as in subsuper"".
    if (!node.has_children()) {
        out += '"';
        out += node.text();
        out += '"';
        return;
    }
    out += '{';
    bool first = true;
    for (peg::NodeRef child : node.children()) {
        if (!first) out += ' ';
        first = false;
        sketch(child, out);
    }
    out += '}';
}

// The tree of a parse from `start`, or "fail@offset".
std::string tree_of(R start, std::string_view text)
{
    const peg::ParseResult result = parse_express_from_rule(start, text);
    // The position is a zero-based offset into the text: in "SCHEMA s; END_SCHEMA; x" the stray x
    // gives fail@22, while the rendered report calls the same place column 23.
    if (const auto* f = std::get_if<peg::ParseFailure>(&result)) return "fail@" + std::to_string(f->position);
    std::string out;
    for (peg::NodeRef top : std::get<peg::ParseTree>(result).top_level()) sketch(top, out);
    return out;
}

std::string report_of(R start, std::string_view text)
{
    const peg::ParseResult result = parse_express_from_rule(start, text);
    const auto* f = std::get_if<peg::ParseFailure>(&result);
    // A text that parses yields "parsed", so a case that should fail but does not shows up as a
    // plain mismatch.
    return f ? peg::render_failure(express_grammar(), text, *f) : "parsed";
}

TEST(ExpressGrammar, RuleOrderAndNames)
{
    const peg::Grammar& g = express_grammar();
    // Stops the test when the count is off, since the last check reads rule 112, the final index
    // of 113 rules.
    ASSERT_EQ(g.rules().size(), 113u);
    // The numbers matter beyond lookup: failure reports list the expected rules in rule order, as
    // in "EOI or KW_SCHEMA" for rules 0 and 11. Moving a rule can therefore change report texts in
    // other tests.
    EXPECT_EQ(g.rule(0).name, "EOI");
    EXPECT_EQ(g.rule(11).name, "KW_SCHEMA");
    EXPECT_EQ(g.rule(60).name, "KW_BINARY");
    EXPECT_EQ(g.rule(61).name, "file");
    EXPECT_EQ(g.rule(83).name, "entity_decl");
    EXPECT_EQ(g.rule(102).name, "nested_algo");
    EXPECT_EQ(g.rule(112).name, "opaque_sc");
}

TEST(ExpressGrammar, LexicalRules)
{
    // A lexical rule may stop before the end of the text, so "a_9.b" gives a_9. Keywords match in
    // any case but not as the front of a longer word: END_TYPES fails for KW_END_TYPE. No space is
    // skipped inside named_ref, so "s .c" gives only s. Quoted text is passed over whole, which
    // keeps the ')' in a paren_group and the ';' in a raw_expr from ending them; raw_expr may also
    // match nothing.
    const struct {
        R start;
        const char* text;
        const char* tree;
    } cases[] = {
        {R::KW_END_TYPE, "End_Type;", "KW_END_TYPE\"End_Type\""},
        {R::KW_END_TYPE, "END_TYPES", "fail@0"},
        {R::KW_END_TYPE, "END_TYPE_X", "fail@0"},
        {R::KW_GENERIC, "GENERIC_ENTITY", "fail@0"},
        {R::KW_TYPE, "TYPE\xC3\xA9", "KW_TYPE\"TYPE\""},  // a non-ASCII letter is not an id_char
        {R::simple_id, "_a", "fail@0"},
        {R::simple_id, "9a", "fail@0"},
        {R::simple_id, "a_9.b", "simple_id\"a_9\""},
        {R::named_ref, "s.c x", "named_ref\"s.c\""},
        {R::named_ref, "s .c", "named_ref\"s\""},
        {R::string_literal, "'it''s' x", "string_literal\"'it''s'\""},
        {R::string_literal, "'a' 'b'", "string_literal\"'a'\""},
        {R::string_literal, "'open", "fail@0"},
        {R::paren_group, "( ')' ) x", "paren_group\"( ')' )\""},
        {R::paren_group, "((a)(b(c))) x", "paren_group\"((a)(b(c)))\""},
        {R::raw_expr, "a := 'x;y'; b", "raw_expr\"a := 'x;y'\""},
        {R::raw_expr, ";", "raw_expr\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tree_of(c.start, c.text), c.tree) << c.text;
}

TEST(ExpressGrammar, SchemasInterfacesConstantsAndTypes)
{
    // These start at file, which must reach the end of the text, so a stray x before or after the
    // schemas fails. An empty CONSTANT block is refused at 19, where END_CONSTANT stands in place
    // of a first constant. BAG OF UNIQUE and SELECT BASED_ON both fail at 26, the offset of UNIQUE
    // and of BASED_ON. Remarks before, between and after the schemas leave no node.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"SCHEMA s; END_SCHEMA;",
         "file{schema_decl{KW_SCHEMA\"SCHEMA\" simple_id\"s\" KW_END_SCHEMA\"END_SCHEMA\"} EOI\"\"}"},
        {"(* a *) SCHEMA s '{ iso part(41) }'; END_SCHEMA; -- end",
         "file{schema_decl{KW_SCHEMA\"SCHEMA\" simple_id\"s\" schema_version{string_literal\"'{ iso part(41) }'\"} "
         "KW_END_SCHEMA\"END_SCHEMA\"} EOI\"\"}"},
        {"SCHEMA s; END_SCHEMA; schema t; end_schema;",
         "file{schema_decl{KW_SCHEMA\"SCHEMA\" simple_id\"s\" KW_END_SCHEMA\"END_SCHEMA\"} "
         "schema_decl{KW_SCHEMA\"schema\" simple_id\"t\" KW_END_SCHEMA\"end_schema\"} EOI\"\"}"},
        {"x SCHEMA s; END_SCHEMA;", "fail@0"},
        {"SCHEMA s; END_SCHEMA; x", "fail@22"},
        {"SCHEMA s; REFERENCE FROM other (a AS b, c); USE FROM o2; END_SCHEMA;",
         "file{schema_decl{KW_SCHEMA\"SCHEMA\" simple_id\"s\" decl{interface_spec{KW_REFERENCE\"REFERENCE\" "
         "KW_FROM\"FROM\" simple_id\"other\" import_list{import_item{simple_id\"a\" KW_AS\"AS\" simple_id\"b\"} "
         "import_item{simple_id\"c\"}}}} decl{interface_spec{KW_USE\"USE\" KW_FROM\"FROM\" simple_id\"o2\"}} "
         "KW_END_SCHEMA\"END_SCHEMA\"} EOI\"\"}"},
        {"SCHEMA s; CONSTANT c : STRING := 'a;b'; END_CONSTANT; END_SCHEMA;",
         "file{schema_decl{KW_SCHEMA\"SCHEMA\" simple_id\"s\" decl{constant_decl{KW_CONSTANT\"CONSTANT\" "
         "constant_body{simple_id\"c\" base_type{simple_data_type{KW_STRING\"STRING\"}} raw_expr\"'a;b'\"} "
         "KW_END_CONSTANT\"END_CONSTANT\"}} KW_END_SCHEMA\"END_SCHEMA\"} EOI\"\"}"},
        {"SCHEMA s; CONSTANT END_CONSTANT; END_SCHEMA;", "fail@19"},
        {"SCHEMA s; TYPE t = BAG OF UNIQUE x; END_TYPE; END_SCHEMA;", "fail@26"},
        {"SCHEMA s; TYPE t = SELECT BASED_ON u WITH (v); END_TYPE; END_SCHEMA;", "fail@26"},
    };
    for (const auto& c : cases) EXPECT_EQ(tree_of(R::file, c.text), c.tree) << c.text;

    // Keywords are not reserved: a type may be called list, and integer_list is one name, not
    // INTEGER with a rest. A bound runs up to its delimiter and keeps the blank before it, so "[1
    // : ?]" gives "1 " and "?". The group after REAL becomes a precision_spec, the one after
    // STRING a width_spec that also holds FIXED.
    const struct {
        const char* text;
        const char* tree;
    } types[] = {
        {"TYPE list = INTEGER; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"list\" underlying_type{base_type{simple_data_type{KW_INTEGER\"INTEGER\"}}} "
         "KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = integer_list; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{base_type{named_ref\"integer_list\"}} "
         "KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = ARRAY OF INTEGER; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{base_type{aggregation_type{KW_ARRAY\"ARRAY\" "
         "KW_OF\"OF\" base_type{simple_data_type{KW_INTEGER\"INTEGER\"}}}}} KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = LIST [1 : ?] OF UNIQUE REAL(15); END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{base_type{aggregation_type{KW_LIST\"LIST\" "
         "bounds{bound_spec\"1 \" bound_spec\"?\"} KW_OF\"OF\" KW_UNIQUE\"UNIQUE\" base_type{simple_data_type{"
         "KW_REAL\"REAL\" precision_spec{paren_group\"(15)\"}}}}}} KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = STRING(255) FIXED; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{base_type{simple_data_type{KW_STRING\"STRING\" "
         "width_spec{paren_group\"(255)\" KW_FIXED\"FIXED\"}}}} KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{select_type{KW_EXTENSIBLE\"EXTENSIBLE\" "
         "KW_GENERIC_ENTITY\"GENERIC_ENTITY\" KW_SELECT\"SELECT\"}} KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE t = EXTENSIBLE ENUMERATION BASED_ON u WITH (c); END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{enumeration_type{KW_EXTENSIBLE\"EXTENSIBLE\" "
         "KW_ENUMERATION\"ENUMERATION\" KW_BASED_ON\"BASED_ON\" named_ref\"u\" KW_WITH\"WITH\" "
         "enum_items{simple_id\"c\"}}} KW_END_TYPE\"END_TYPE\"}"},
        {"TYPE (* c *) t = SELECT (a, s.b); -- r\n WHERE wr1 : TRUE; END_TYPE;",
         "type_decl{KW_TYPE\"TYPE\" simple_id\"t\" underlying_type{select_type{KW_SELECT\"SELECT\" select_list{"
         "named_ref\"a\" named_ref\"s.b\"}}} where_clause{KW_WHERE\"WHERE\" domain_rule{label_def{simple_id\"wr1\"} "
         "raw_expr\"TRUE\"}} KW_END_TYPE\"END_TYPE\"}"},
    };
    for (const auto& c : types) EXPECT_EQ(tree_of(R::type_decl, c.text), c.tree) << c.text;
}

TEST(ExpressGrammar, Entities)
{
    // The subsuper node is there even when an entity has no supertype or subtype part. ABSTRACT
    // alone is refused at 17, the semicolon, because SUPERTYPE or ENTITY has to follow. SUPERTYPE
    // OF must stand before SUBTYPE OF; in the reverse order the failure is reported at 9, where
    // SUBTYPE begins, and not at the misplaced SUPERTYPE at 24. DERIVE must come before INVERSE,
    // so the reverse order fails at 31, on DERIVE.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"entity point; end_entity;",
         "entity_decl{KW_ENTITY\"entity\" simple_id\"point\" subsuper\"\" KW_END_ENTITY\"end_entity\"}"},
        {"ENTITYpoint; END_ENTITY;", "fail@0"},
        {"ENTITY a ABSTRACT SUPERTYPE OF (ONEOF (b, c) ANDOR d); END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper{supertype_constraint{KW_ABSTRACT\"ABSTRACT\" "
         "KW_SUPERTYPE\"SUPERTYPE\" supertype_of{KW_OF\"OF\" paren_group\"(ONEOF (b, c) ANDOR d)\"}}} "
         "KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a ABSTRACT; END_ENTITY;", "fail@17"},
        {"ENTITY a ABSTRACT ENTITY; END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper{supertype_constraint{KW_ABSTRACT\"ABSTRACT\" "
         "KW_ENTITY\"ENTITY\"}} KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a SUBTYPE OF (b, s.c); END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper{subtype_decl{KW_SUBTYPE\"SUBTYPE\" KW_OF\"OF\" "
         "named_ref\"b\" named_ref\"s.c\"}} KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a SUBTYPE OF (b) SUPERTYPE OF (ONEOF (c, d)); END_ENTITY;", "fail@9"},
        {"ENTITY a; x, y : OPTIONAL LIST [1:?] OF REAL; SELF\\b.z AS w : REAL; END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper\"\" explicit_attr{attr_decl{simple_id\"x\"} "
         "attr_decl{simple_id\"y\"} KW_OPTIONAL\"OPTIONAL\" base_type{aggregation_type{KW_LIST\"LIST\" "
         "bounds{bound_spec\"1\" bound_spec\"?\"} KW_OF\"OF\" base_type{simple_data_type{KW_REAL\"REAL\"}}}}} "
         "explicit_attr{attr_decl{redeclared_attr{KW_SELF\"SELF\" simple_id\"b\" simple_id\"z\" KW_AS\"AS\" "
         "simple_id\"w\"}} base_type{simple_data_type{KW_REAL\"REAL\"}}} KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a; SELF\\b.x RENAMED y : REAL; END_ENTITY;", "fail@19"},
        {"ENTITY a; derive : INTEGER; DERIVE d : REAL := ; END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper\"\" explicit_attr{attr_decl{simple_id\"derive\"} "
         "base_type{simple_data_type{KW_INTEGER\"INTEGER\"}}} derive_clause{KW_DERIVE\"DERIVE\" derived_attr{"
         "attr_decl{simple_id\"d\"} base_type{simple_data_type{KW_REAL\"REAL\"}} raw_expr\"\"}} "
         "KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a; INVERSE u : SET [0:?] OF p FOR o; v : p FOR i.o; UNIQUE ur1 : n, SELF\\i.id; "
         "WHERE x :=: y; a > 0; WHERE wr2 : x > 0; END_ENTITY;",
         "entity_decl{KW_ENTITY\"ENTITY\" simple_id\"a\" subsuper\"\" inverse_clause{KW_INVERSE\"INVERSE\" "
         "inverse_attr{simple_id\"u\" inverse_type{KW_SET\"SET\" bounds{bound_spec\"0\" bound_spec\"?\"} KW_OF\"OF\" "
         "named_ref\"p\"} KW_FOR\"FOR\" simple_id\"o\"} inverse_attr{simple_id\"v\" inverse_type{named_ref\"p\"} "
         "KW_FOR\"FOR\" simple_id\"i\" simple_id\"o\"}} unique_clause{KW_UNIQUE\"UNIQUE\" unique_rule{label_def{"
         "simple_id\"ur1\"} ref_attr{simple_id\"n\"} ref_attr{KW_SELF\"SELF\" simple_id\"i\" simple_id\"id\"}}} "
         "where_clause{KW_WHERE\"WHERE\" domain_rule{label_def{simple_id\"x\"} raw_expr\"=: y\"} "
         "domain_rule{raw_expr\"a > 0\"} domain_rule{raw_expr\"WHERE wr2 : x > 0\"}} KW_END_ENTITY\"END_ENTITY\"}"},
        {"ENTITY a; INVERSE u : p FOR o; DERIVE d : REAL := 1; END_ENTITY;", "fail@31"},
    };
    // Some cases show how ambiguous text is split. "derive : INTEGER" is an attribute because a
    // colon follows the word, while "DERIVE d" opens the clause. "x :=: y" is the label x with the
    // expression "=: y". A second WHERE does not open a new clause: with no colon right after it,
    // it cannot be a label, so "WHERE wr2 : x > 0" becomes one unlabelled rule.
    for (const auto& c : cases) EXPECT_EQ(tree_of(R::entity_decl, c.text), c.tree) << c.text;
}

// Spans that end after the skip that follows an element matching nothing.
TEST(ExpressGrammar, SpansKeepTheSkipBeforeAnEmptyElement)
{
    // Gives the text of the first node made by the rule, "none" if the tree has no such node, or
    // "fail" if the text does not parse. The trees of the other tests cannot show this, because
    // they print no text for nodes with children.
    const auto span_of = [](R start, std::string_view text, R rule) -> std::string {
        const peg::ParseResult result = parse_express_from_rule(start, text);
        if (!std::holds_alternative<peg::ParseTree>(result)) return "fail";
        for (const peg::ParseNode& n : std::get<peg::ParseTree>(result).nodes())
            if (express_rule(n.rule) == rule) return std::string(text.substr(n.start, n.end - n.start));
        return "none";
    };
    // With one derived attribute, the repeat for further ones matches nothing, and the two blanks
    // skipped before it stay in the span.
    EXPECT_EQ(span_of(R::entity_decl, "ENTITY a; DERIVE p : REAL := 1;  END_ENTITY;", R::derive_clause),
              "DERIVE p : REAL := 1;  ");
    // With two attributes the repeat has matched something, and the blanks after its last match
    // stay outside, so the span ends at the semicolon.
    EXPECT_EQ(span_of(R::entity_decl, "ENTITY a; DERIVE p : REAL := 1; q : REAL := 2;  END_ENTITY;", R::derive_clause),
              "DERIVE p : REAL := 1; q : REAL := 2;");
    // The same happens before an absent optional part: AS in an import item and in a redeclared
    // attribute, and the precision after REAL. Code that cuts source text by these spans must
    // expect trailing blanks.
    EXPECT_EQ(span_of(R::interface_spec, "USE FROM o (a  , b);", R::import_item), "a  ");
    EXPECT_EQ(span_of(R::entity_decl, "ENTITY a; SELF\\b.x  : REAL; END_ENTITY;", R::redeclared_attr), "SELF\\b.x  ");
    EXPECT_EQ(span_of(R::type_decl, "TYPE t = REAL  ; END_TYPE;", R::simple_data_type), "REAL  ");
    // Here the blank comes before subsuper and not inside it, so the empty node stays empty.
    EXPECT_EQ(span_of(R::entity_decl, "ENTITY point ; END_ENTITY;", R::subsuper), "");
}

TEST(ExpressGrammar, AlgorithmBodies)
{
    // Finds the first opaque body of a function, procedure, rule or subtype constraint and returns
    // its exact text, since such a body is kept as a piece of source and not as a tree.
    const auto opaque = [](R start, std::string_view text) {
        const peg::ParseResult result = parse_express_from_rule(start, text);
        if (!std::holds_alternative<peg::ParseTree>(result)) return std::string("fail");
        for (const peg::ParseNode& n : std::get<peg::ParseTree>(result).nodes()) {
            const R rule = express_rule(n.rule);
            if (rule == R::opaque_func || rule == R::opaque_proc || rule == R::opaque_rule || rule == R::opaque_sc)
                return std::string(text.substr(n.start, n.end - n.start));
        }
        return std::string("none");
    };
    // The body starts after the blanks that follow the name and ends right at the end keyword, so
    // "FUNCTION f; END_FUNCTION;" has the body "; ". In a function, end keywords inside strings,
    // remarks or longer names do not count, but one directly after a digit does, as in
    // 1END_FUNCTION. A quote or remark that is never closed is read as plain characters and hides
    // nothing.
    const struct {
        R start;
        const char* text;
        const char* body;
    } cases[] = {
        {R::function_decl, "FUNCTION f (x : INTEGER) : BOOLEAN; RETURN (x > 0); END_FUNCTION;",
         "(x : INTEGER) : BOOLEAN; RETURN (x > 0); "},
        {R::function_decl, "FUNCTION f; END_FUNCTION;", "; "},
        {R::function_decl, "FUNCTION f END_FUNCTION;", ""},
        {R::function_decl, "FUNCTION f; s := 'END_FUNCTION'; (* END_FUNCTION *) -- END_FUNCTION\n end_function;",
         "; s := 'END_FUNCTION'; (* END_FUNCTION *) -- END_FUNCTION\n "},
        {R::function_decl, "FUNCTION f; FUNCTION g; END_FUNCTION; PROCEDURE p; END_PROCEDURE; END_FUNCTION;",
         "; FUNCTION g; END_FUNCTION; PROCEDURE p; END_PROCEDURE; "},
        {R::function_decl, "FUNCTION f; my_end_function := 1END_FUNCTION;", "; my_end_function := 1"},
        {R::function_decl, "FUNCTION f; x := 'open; (* open END_FUNCTION;", "; x := 'open; (* open "},
        {R::function_decl, "FUNCTION f; FUNCTION g; END_FUNCTION;", "fail"},
        {R::procedure_decl, "PROCEDURE p; END_FUNCTION; END_PROCEDURE;", "; END_FUNCTION; "},
        {R::rule_decl, "RULE r FOR (a); WHERE wr1 : SIZEOF (a) > 0; END_RULE;", "FOR (a); WHERE wr1 : SIZEOF (a) > 0; "},
        {R::subtype_constraint_decl, "SUBTYPE_CONSTRAINT sc FOR a; ONEOF (b, c); END_SUBTYPE_CONSTRAINT;",
         "FOR a; ONEOF (b, c); "},
        {R::subtype_constraint_decl, "SUBTYPE_CONSTRAINT sc FOR a; (* END_SUBTYPE_CONSTRAINT *) END_SUBTYPE_CONSTRAINT;",
         "fail"},
    };
    // Nested functions and procedures need their own end: two FUNCTION headers with one
    // END_FUNCTION fail. A procedure passes over a stray END_FUNCTION. Remarks do not protect a
    // subtype constraint: its body ends at the keyword inside the remark, and the "*)" after it
    // stands where a semicolon is needed.
    for (const auto& c : cases) EXPECT_EQ(opaque(c.start, c.text), c.body) << c.text;
}

TEST(ExpressGrammar, FailureReports)
{
    // Lines and columns count from one, and a tab is one column: in "\t  SCHEMA;" the semicolon is
    // the tenth character. Leading blanks and remarks are skipped before the failure is placed, so
    // a text with only a remark points to its end at 2:3. Missing punctuation is not named: after
    // "x" the parser needs a comma or colon, yet the report points at x and lists the rules tried
    // there.
    const struct {
        R start;
        const char* text;
        const char* report;
    } cases[] = {
        {R::file, "", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected KW_SCHEMA"},
        {R::file, "(* only a comment *)\n  ", " --> 2:3\n  |\n2 |   \n  |   ^---\n  |\n  = expected KW_SCHEMA"},
        // A tab before the column stays a tab in the marker line.
        {R::file, "\t  SCHEMA;", " --> 1:10\n  |\n1 | \t  SCHEMA;\n  | \t        ^---\n  |\n  = expected simple_id"},
        // Three or more rules: commas and ", or", in rule order.
        {R::file, "SCHEMA s;\nENTITY e;\n  x;\nEND_ENTITY; END_SCHEMA;",
         " --> 3:3\n  |\n3 |   x;\n  |   ^---\n  |\n  = expected KW_END_ENTITY, KW_DERIVE, KW_INVERSE, KW_UNIQUE, "
         "KW_WHERE, or KW_SELF"},
        {R::file, "SCHEMA s; END_SCHEMA; x", " --> 1:23\n  |\n1 | SCHEMA s; END_SCHEMA; x\n  |                       ^---\n"
                                          "  |\n  = expected EOI or KW_SCHEMA"},
        // A position on a line end shows the line end.
        {R::decl, "\nTYPE", " --> 1:1\n  |\n1 | \xE2\x90\x8A\n  | ^---\n  |\n  = expected decl"},
        {R::decl, "x\r\n", " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = expected decl"},
        {R::file, "\xC3\xA9\r\nSCHEMA", " --> 1:1\n  |\n1 | \xC3\xA9\n  | ^---\n  |\n  = expected KW_SCHEMA"},
        // A body that never ends fails at the end of the text, expecting its end keyword.
        {R::file, "SCHEMA s;\nFUNCTION f;\n",
         " --> 3:1\n  |\n3 | \n  | ^---\n  |\n  = expected KW_END_FUNCTION"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_of(c.start, c.text), c.report) << c.text;
}

TEST(ExpressGrammar, RejectsWhatIsNotWhiteSpace)
{
    // The three texts hold a UTF-8 byte order mark, a form feed and a no-break space, none of
    // which the grammar skips. When editing them, mind that a C++ hex escape takes in all hex
    // digits that follow; the letters S and s end the escapes here.
    for (const char* text : {"\xEF\xBB\xBFSCHEMA s; END_SCHEMA;", "SCHEMA\fs; END_SCHEMA;", "SCHEMA\xC2\xA0s; END_SCHEMA;"})
        EXPECT_TRUE(std::holds_alternative<peg::ParseFailure>(parse_express_from_rule(R::file, text))) << text;
    // A tail remark on the last line without a line end, and a comment that holds "(*".
    EXPECT_TRUE(std::holds_alternative<peg::ParseTree>(
        parse_express_from_rule(R::file, "SCHEMA s; (* a (* b *) END_SCHEMA; -- end")));
}

TEST(ExpressGrammar, DeepNestingEndsInTheCallLimit)
{
    // Two kinds of nesting are tried: 100000 parentheses after REAL, and 20000 functions inside
    // one another. For the second, the string of x only supplies the count and never enters the
    // text.
    for (const std::string& inner : {std::string(100000, '('), std::string(20000, 'x')}) {
        std::string text = "SCHEMA s; TYPE t = REAL";
        if (inner[0] == '(') {
            // Every parenthesis is closed, so it is the depth that stops the parse and not a
            // missing bracket.
            text += inner + std::string(inner.size(), ')');
        } else {
            // Starts the text afresh, since the functions belong directly in the schema and not in
            // a type declaration.
            text = "SCHEMA s; FUNCTION f;";
            for (std::size_t i = 0; i < inner.size(); ++i) text += " FUNCTION g;";
            for (std::size_t i = 0; i < inner.size(); ++i) text += " END_FUNCTION;";
            text += " END_FUNCTION;";
        }
        text += "; END_TYPE; END_SCHEMA;";
        const std::string report = report_of(R::file, text);
        // Compares only the last line, because where the limit strikes is not fixed here. If the
        // text did parse, rfind finds no line end, npos + 1 wraps to 0, and the whole word
        // "parsed" is compared and fails.
        EXPECT_EQ(report.substr(report.rfind('\n') + 1), "  = call limit reached");
    }
}

TEST(ExpressGrammar, UnclosedDeclarationsEndInTheCallLimit)
{
    // Each unclosed header doubles the ways the body before END_SCHEMA is
    // retried; forty of them would take hours without a bound on the work.
    for (const char* header : {" PROCEDURE p;", " FUNCTION f : INTEGER;"}) {
        std::string text = "SCHEMA s;";
        // Forty levels are few next to the nesting test above, so here the repeated attempts use
        // up the limit and not the depth.
        for (int i = 0; i < 40; ++i) text += header;
        text += " END_SCHEMA;";
        const std::string report = report_of(R::file, text);
        EXPECT_EQ(report.substr(report.rfind('\n') + 1), "  = call limit reached") << header;
    }
}

}  // namespace
}  // namespace morvalden
