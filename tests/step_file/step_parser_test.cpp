// Parsing exchange files into the store: the error table word for word, the
// layout of runs, string literals, encodings and the limits that keep hostile
// files from wrapping offsets or exhausting the stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "step_file/instance_queries.h"
#include "step_file/step_lexer.h"
#include "step_file/step_parser.h"

namespace morvalden {
namespace {

// These 32 bytes leave the file open inside its DATA section, so a test's instances start at byte
// 32 and the test adds its own "ENDSEC;" when the file should parse.
const std::string kHead = "ISO-10303-21;HEADER;ENDSEC;DATA;";

// Turns either outcome into one string, so a test can expect success and failure alike; "parsed"
// stands for any model, whatever is in it.
std::string error_text(const StepParseResult& result)
{
    if (const auto* error = std::get_if<StepLoadError>(&result)) return step_load_error_text(*error);
    return "parsed";
}

// Returns a reference into the result, so the result must outlive it. That is why the tests keep
// the parse result in a named variable before taking the model.
const StepModel& model_of(const StepParseResult& result)
{
    if (const auto* error = std::get_if<StepLoadError>(&result)) {
        ADD_FAILURE() << step_load_error_text(*error);
        // The static empty model gives the caller something valid to refer to after a failure, so
        // the test goes on to report instead of reading a model that is not there.
        static const StepModel empty;
        return empty;
    }
    return std::get<StepModel>(result);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Two kinds of offset appear in these messages. Parser errors give the end of the token found: in
// "#1=A(,);" after the 32-byte head the comma is byte 37 and the error says 38. Errors from the
// lexer give the start of the bad token: '?' in the same place is reported at 37.
TEST(StepParser, ErrorTable)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "STEP syntax error at byte 0: expected ISO-10303-21 header, found Eof"},
        {"ISO-10303-22;", "STEP syntax error at byte 12: expected ISO-10303-21 header, found Ident(\"ISO-10303-22\")"},
        {"ISO-10303-21 HEADER;", "STEP syntax error at byte 19: expected Semi, found Ident(\"HEADER\")"},
        {"ISO-10303-21;ANCHOR;", "STEP syntax error at byte 19: unexpected token at top level: Ident(\"ANCHOR\")"},
        {"ISO-10303-21;HEADER;#12", "STEP syntax error at byte 23: unexpected token in HEADER: Hash(12)"},
        {"ISO-10303-21;HEADER;FILE_NAME('a');", "STEP syntax error at byte 35: unexpected end of file in HEADER"},
        {"ISO-10303-21;DATA('a'", "STEP syntax error at byte 21: unexpected end of file"},
        {"ISO-10303-21;DATA #1", "STEP syntax error at byte 20: bad DATA header: Hash(1)"},
        {"ISO-10303-21;DATA('a',('b'))#1", "STEP syntax error at byte 30: expected Semi, found Hash(1)"},
        {kHead + "#1=A(,);", "STEP syntax error at byte 38: unexpected token in value: Comma"},
        {kHead + "#1=A(1 2);", "STEP syntax error at byte 40: expected ',' or ')', found Int(2)"},
        {kHead + "#1=A(FOO 1);", "STEP syntax error at byte 42: expected LParen, found Int(1)"},
        {kHead + "#1=A(1);;", "STEP syntax error at byte 41: unexpected token in DATA: Semi"},
        {kHead + "#1=A(1)", "STEP syntax error at byte 39: expected Semi, found Eof"},
        {kHead + "#1=A(1);", "STEP syntax error at byte 40: unexpected end of file in DATA"},
        {kHead + "#1=B_SPLINE_CURVE(1);#2=B_SPLINE_CURVE", "STEP syntax error at byte 70: expected LParen, found Eof"},
        {kHead + "#1=();", "STEP syntax error at byte 38: complex instance has no parts"},
        {kHead + "#1=(A()1);", "STEP syntax error at byte 40: unexpected token in complex instance: Int(1)"},
        {kHead + "#1=1;", "STEP syntax error at byte 36: expected entity type after '=', found Int(1)"},
        {kHead + "#1 A();", "STEP syntax error at byte 36: expected Eq, found Ident(\"A\")"},
        {kHead + "#1=A(?);", "STEP syntax error at byte 37: unexpected byte '?'"},
        {kHead + "#1=A('x", "STEP syntax error at byte 37: unterminated string"},
    };
    // Nothing but the message is compared, so a change of wording or of the reported offset fails
    // here even when the file is still refused.
    for (const auto& [input, expected] : cases) EXPECT_EQ(error_text(parse_step_text(input)), expected) << input;
}

// The parser reads common values straight from the text and leaves the rest
// to the lexer. A comment before every token sends every value through the
// lexer, so both readings of each file must give the same store, or the same
// error message.
TEST(StepParser, ValuesReadStraightFromTheTextMatchTheTokenPath)
{
    const auto through_tokens = [](const std::string& text) {
        std::string out;
        StepLexer lexer{text, 0};
        StepToken token;
        LexError error;
        std::size_t from = 0;
        while (next_step_token(lexer, token, error) && token.kind != StepTokenKind::Eof) {
            out += "/**/" + text.substr(from, lexer.cursor - from);
            from = lexer.cursor;
        }
        // What follows the last good token is added unchanged, so a text that does not lex keeps
        // its faulty part and must fail in both readings.
        return out + text.substr(from);
    };
    // Drops everything before the first ": ", because the added comments shift the byte offsets. A
    // parsed file has no ": " in its text; find then gives npos, min turns that into the size, and
    // the result is empty, which no error message gives.
    const auto message = [](const StepParseResult& result) {
        const std::string text = error_text(result);
        return text.substr(std::min(text.find(": "), text.size()));
    };
    // Files that parse and files that fail are mixed on purpose: the direct reading has to give up
    // at the same points as the lexer, not just agree on good input.
    const std::vector<std::string> cases = {
        "#1=A(1,-2,+3,1.5,-.5,2.,1.E-07,1.42108547152E-014,12345678901234567890.5,9223372036854775807,"
        "-9223372036854775808,123456789.123456789E+0300,0.000000000000000000001);",
        "#2=b('a','It''s','\\X2\\00E9\\X0\\','',\"0F\",.T.,.ENUM.,.t.,$,*,#12,#18446744073709551615,#007);",
        "#3=C ( ( 1 , ( 2 ,(3)) ) ,T(4),(),(1,),Length_Measure(1.),\n\t(#1,#2));",
        "#4=(A(1)B((2,3))C());#4=D('x');",
        // Empty strings, logicals and separators the parser reads without a search.
        "#6=E('','''','''''','',(''),( '' ),'' ,'','''''''''',.F.,.U.,(.T.),..,.TF.,.T .,. T.,.F. ,'x' ,1 ,\n\t2\r\n);",
        "#10 = A ( 1 ) ;#11=\n B\t(2)\n;#12 =(\r\nA(1) B ( 2 ) ) ;#13/* c */=/* d */C/* e */(/* f */)/* g */;",
        "#7=F('','');#8=G(.T.);#9=H(('' ) , (.F. ) /* c */ ,3/* d */,4 /* e */ ) ;",
        // Instance names remembered by their first eight bytes: a remembered
        // name that is a prefix of the next, or the next a prefix of it, names
        // shorter than eight bytes, other spellings, blanks after the name.
        "#1=B_SPLINE_CURVE_WITH_KNOTS(1);#2=B_SPLINE_CURVE(2);#3=B_SPLINE_CURVE_WITH_KNOTS((3,4));"
        "#4=B_SPLINE_CURVE2(5);#5=B_SPLINE_CURVE (6);#6=b_spline_curve(7);#7=B_SPLINE_CURVE(());#8=LINE('',#1);"
        "#9=LINE2('',#1);#10=LINE('',#2);#11=LINE  ('',#3);#12=(B_SPLINE_CURVE(1)B_SPLINE_CURVE_WITH_KNOTS(2));"
        "#13=B_SPLINE_CURVE_WITH_KNOTS(1);#14=B_SPLINE_CURVE_WITH_KNOTS_(1);#15=B_SPLINE_CURVE_WITH_KNOTS(T(1));",
        "#1=B_SPLINE_CURVE(1);#2=B_SPLINE_CURVE x(1);",
        "#1=B_SPLINE_CURVE(1);#2=B_SPLINE_CURVE;",
        "#1=B_SPLINE_CURVE(1);#2=B_SPLINE_CURVE_(1;",
        "#5=A('',.T.;",
        "#5=A(1)x;",
        "#5x=A(1);",
        "#5=A x(1);",
        "#5=A(''x);",
        "#5=A(.T.x);",
        "#5=A(1 2);",
        "#5=A(12345678901234567890);",
        "#5=A(#18446744073709551616);",
        "#5=A(1e);",
        "#5=A(1,,2);",
        "#5=A((1);",
        "#5=A('x'',.T);",
        "#5=A(.T);",
        "#5=A(x);",
        "#5=( A(1)\n b((2)) );#6=(A()B());",
        "#5=(A(1)B 2);",
        "#5=(A(1)2);",
        "#5=(A(1)B(2))#6=C();",
    };
    for (const std::string& instances : cases) {
        const std::string text = kHead + instances + "ENDSEC;";
        const StepParseResult straight = parse_step_text(text);
        const StepParseResult tokens = parse_step_text(through_tokens(text));
        EXPECT_EQ(message(straight), message(tokens)) << instances;
        // If just one of the two readings parsed, the message comparison above has already failed,
        // so there is nothing more to compare.
        if (std::holds_alternative<StepModel>(straight) && std::holds_alternative<StepModel>(tokens)) {
            const StepModel& a = std::get<StepModel>(straight);
            const StepModel& b = std::get<StepModel>(tokens);
            // Values refer to text and names by position, so equal values mean little unless the
            // text and the name tables are compared as well.
            EXPECT_EQ(a.values, b.values) << instances;
            EXPECT_EQ(a.text, b.text) << instances;
            EXPECT_EQ(a.instances, b.instances) << instances;
            EXPECT_EQ(a.entity_names, b.entity_names) << instances;
            EXPECT_EQ(a.enum_names, b.enum_names) << instances;
        }
    }
}

TEST(StepParser, SectionsAndTheEnd)
{
    // The opening token and its semicolon are enough for a file: no section is required, and the
    // store is then empty.
    EXPECT_EQ(model_of(parse_step_text("ISO-10303-21;")).instances.size(), 0u);
    // No END-ISO-10303-21, or anything at all after it, lexable or not.
    EXPECT_EQ(error_text(parse_step_text(kHead + "ENDSEC;")), "parsed");
    // The control byte and the open quote would both be lexer errors, so parsing must stop at the
    // end marker without asking for another token.
    EXPECT_EQ(error_text(parse_step_text(kHead + "ENDSEC;END-ISO-10303-21;\x01 garbage '")), "parsed");
    // The end marker is accepted in lower case and without its semicolon, and the '?' after it is
    // not looked at.
    EXPECT_EQ(error_text(parse_step_text(kHead + "ENDSEC;end-iso-10303-21 ?")), "parsed");
    EXPECT_EQ(error_text(parse_step_text("iso-10303-21; header; endsec; data; endsec;")), "parsed");

    // Sections may come in any order and DATA may come twice, with its parameter list read and
    // passed over. Instances keep the order of the file across sections, so #5 precedes #2, and
    // their ids need not rise.
    const auto result = parse_step_text("ISO-10303-21;DATA;#5=B();ENDSEC;HEADER;X((1));ENDSEC;"
                                        "DATA('a',('b',(1)));#2=A();ENDSEC;");
    const StepModel& model = model_of(result);
    ASSERT_EQ(model.instances.size(), 2u);
    EXPECT_EQ(model.instances[0].id, 5u);
    EXPECT_EQ(model.instances[1].id, 2u);
    ASSERT_EQ(model.header.size(), 1u);
    // Header records take their names from the same table as instances, so header[0].name is
    // looked up in entity_names.
    EXPECT_EQ(model.entity_names.name(model.header[0].name), "X");
    // One per-name list for every name, the header's X included.
    EXPECT_EQ(model.instances_by_name.size(), model.entity_names.size());
    EXPECT_EQ(model.attribute_names.size(), model.entity_names.size());
    // X occurs in the header alone, so it has a list like other names, but nothing is filed there:
    // header records are not instances.
    EXPECT_TRUE(model.instances_by_name[*model.entity_names.find("X")].empty());
    EXPECT_FALSE(model.decoding_warning);
}

// A list's values go into the arena as one unbroken run when the list closes, so inner runs come
// before the run that refers to them. Here the inner runs and list values take indexes 0 to 6, and
// the instance's own four values start at 7.
TEST(StepParser, NestedRunsLieBeforeTheirList)
{
    // The comma in (1,) adds no second value. The empty list is list(7, 0): its start is the size
    // of the arena when it closed, although it holds nothing.
    const StepParseResult parsed = parse_step_text(kHead + "#1=a(((1,2),(3)),T(4),(1,),());ENDSEC;");
    const StepModel& model = model_of(parsed);
    const std::vector<StepValue> expected = {
        StepValue::integer(1), StepValue::integer(2),    // [1,2]
        StepValue::integer(3),                            // [3]
        StepValue::list(0, 2), StepValue::list(2, 1),     // ((1,2),(3))
        StepValue::integer(4),                            // T's run
        StepValue::integer(1),                            // (1,)
        StepValue::list(3, 2), StepValue::typed(1, 5, 1), StepValue::list(6, 1), StepValue::list(7, 0),
    };
    EXPECT_EQ(std::vector<StepValue>(model.values.begin(), model.values.end()), expected);
    // The record reads as id 1, four values from index 7, name 0 and not complex. Names are
    // numbered as they are first met, so A is 0 and T is 1, which is the first number in typed(1,
    // 5, 1).
    EXPECT_EQ(model.instances[0], (InstanceRecord{1, 7, 4, 0, false}));
    EXPECT_EQ(model.entity_names.names(), (std::vector<std::string_view>{"A", "T"}));
}

// Only the exact spellings .T., .F. and .U. become logicals; .t. and .TRUE. are kept as
// enumeration text in the case they were written in. The reference #7 is stored as an id, and no
// instance #7 has to exist.
TEST(StepParser, ValuesOfEveryKind)
{
    const StepParseResult parsed =
        parse_step_text(kHead + "#1=A($,*,#7,-3,2.5,'It''s',\"0F\",.T.,.t.,.TRUE.,.U.,.F.,.Ab.);ENDSEC;");
    const StepModel& model = model_of(parsed);
    // An InstanceRef holds a pointer to the model and an index into its instances, not a file id,
    // so #1 is index 0 here.
    const auto values = instance_values(InstanceRef{&model, 0});
    ASSERT_EQ(values.size(), 13u);
    EXPECT_EQ(values[0], StepValue::unset());
    EXPECT_EQ(values[1], StepValue::derived());
    EXPECT_EQ(values[2], StepValue::ref(7));
    EXPECT_EQ(values[3], StepValue::integer(-3));
    EXPECT_EQ(values[4], StepValue::real(2.5));
    // The stored text has the doubled quote already undone, unlike the Str token of the lexer.
    EXPECT_EQ(value_text(model, values[5]), "It's");
    EXPECT_EQ(values[6].tag, StepValueTag::Binary);
    EXPECT_EQ(value_text(model, values[6]), "0F");
    EXPECT_EQ(values[7], StepValue::logical(StepLogical::True));
    EXPECT_EQ(value_text(model, values[8]), "t");
    EXPECT_EQ(value_text(model, values[9]), "TRUE");
    EXPECT_EQ(values[10], StepValue::logical(StepLogical::Unknown));
    EXPECT_EQ(values[11], StepValue::logical(StepLogical::False));
    EXPECT_EQ(value_text(model, values[12]), "Ab");
}

// A complex instance keeps its parts in file order, repeated names included, and
// instance_entity_name gives the name of the first part, here "b" in upper case.
TEST(StepParser, ComplexInstances)
{
    const StepParseResult parsed = parse_step_text(kHead + "#1=(b(1)A(2)B());ENDSEC;");
    const StepModel& model = model_of(parsed);
    ASSERT_EQ(model.instances.size(), 1u);
    const InstanceRef ref{&model, 0};
    EXPECT_TRUE(instance_is_complex(ref));
    EXPECT_EQ(instance_entity_name(ref), "B");
    const auto parts = instance_parts(ref);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].entity_name, "B");
    EXPECT_EQ(parts[1].entity_name, "A");
    EXPECT_EQ(parts[1].values[0], StepValue::integer(2));
    EXPECT_TRUE(parts[2].values.empty());
    // Filed once per part: twice under B.
    const auto filed_b = model.instances_by_name[*model.entity_names.find("B")];
    // The entries are indexes into model.instances. Since the one instance is listed twice, the
    // length of such a list counts parts and not distinct instances.
    EXPECT_EQ(std::vector<std::uint32_t>(filed_b.begin(), filed_b.end()), (std::vector<std::uint32_t>{0, 0}));
}

TEST(StepParser, EntityNamesAreUpperCasedWhereverTheLowerCaseLetterIs)
{
    // One instance per position of a lower-case letter, first and last letters
    // of eight-byte words included, and each in a run of its own.
    const std::string upper = "SHAPE_REPRESENTATION_RELATIONSHIP_Z9";
    std::string data;
    for (std::size_t k = 0; k < upper.size(); ++k) {
        std::string name = upper;
        // Adding 32 gives the lower-case letter in ASCII. At an underscore or the 9 the name stays
        // as it is, but its instance is still written, so the count at the end is the full 36.
        if (name[k] >= 'A' && name[k] <= 'Z') name[k] = static_cast<char>(name[k] + 32);
        // The X between two spellings keeps them from following each other directly. Ids go in
        // pairs: k = 0 writes #1 and #2, k = 1 writes #3 and #4.
        data += "#" + std::to_string(2 * k + 1) + "=" + name + "();#" + std::to_string(2 * k + 2) + "=X();";
    }
    const StepParseResult parsed = parse_step_text(kHead + data + "ENDSEC;");
    const StepModel& model = model_of(parsed);
    // Two names in all, the long one and X; a spelling that was not fully upper-cased would add a
    // third.
    EXPECT_EQ(model.entity_names.size(), 2u);
    ASSERT_TRUE(model.entity_names.find(upper));
    EXPECT_EQ(model.instances_by_name[*model.entity_names.find(upper)].size(), upper.size());
}

TEST(StepParser, EntityNamesSpelledAlikeKeepTheirOwnIds)
{
    // Names that share their length and their first and last eight bytes and
    // differ in one middle byte or in case only, in random turns, as instance
    // names, typed parameters and complex parts: every one must come out as
    // its own upper-cased spelling, however the parser remembers names.
    std::mt19937 rng(57);
    // Draws an index from 0 to n - 1, so n must not be zero. The sequence of a standard
    // distribution may differ between libraries, which does no harm because the expected names
    // come from the same draws.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::string> names;
    // Five middles with eight letters each give 40 names. They begin with "PLACEMEN" and end with
    // "OF_SHAPE", so the ends of a name do not tell it apart from others of its length.
    for (const std::string middle : {"", "A", "BB", "C_D", "EEEEEEEE"})
        for (char c = 'A'; c <= 'H'; ++c) names.push_back("PLACEMENT_" + middle + std::string(1, c) + "_OF_SHAPE");
    // Short names cannot fill an eight-byte word. PLANE and PLANF differ in the last letter alone,
    // AB and BA only in order.
    for (const std::string shortest : {"A", "B", "AB", "BA", "LINE", "PLANE", "PLANF", "CIRCLES"}) names.push_back(shortest);
    // Lowers about a quarter of the letters at random, so one name turns up in many spellings; the
    // expected name stays upper case.
    const auto spelled = [&](const std::string& name) {
        std::string out = name;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z' && pick(4) == 0) c = static_cast<char>(c + 32);
        return out;
    };
    std::string data;
    std::vector<std::array<std::string, 3>> expected;  // instance, typed parameter, second part
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::string& a = names[pick(names.size())];
        const std::string& b = names[pick(names.size())];
        const std::string& c = names[pick(names.size())];
        data += "#" + std::to_string(i + 1) + "=";
        // Every third instance is complex, as in "(a(b(1))c());", and the others are simple, as in
        // "a(b(1),c(2));". Both forms carry the names in the order a, b, c, so one expected triple
        // serves either.
        if (i % 3 == 0) {
            data += "(" + spelled(a) + "(" + spelled(b) + "(1))" + spelled(c) + "());";
        } else {
            data += spelled(a) + "(" + spelled(b) + "(1)," + spelled(c) + "(2));";
        }
        expected.push_back({a, b, c});
    }
    const StepParseResult parsed = parse_step_text(kHead + data + "ENDSEC;");
    const StepModel& model = model_of(parsed);
    ASSERT_EQ(model.instances.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const InstanceRef ref{&model, static_cast<std::uint32_t>(i)};
        std::vector<std::string> got;
        // Reads the three names back from where that form stores them. Names of typed parameters
        // are ids into the same table as instance names, so entity_name_of resolves them.
        if (instance_is_complex(ref)) {
            const auto parts = instance_parts(ref);
            ASSERT_EQ(parts.size(), 2u);
            got = {std::string(parts[0].entity_name), std::string(entity_name_of(model, parts[0].values[0].type_name())),
                   std::string(parts[1].entity_name)};
        } else {
            const auto values = instance_values(ref);
            ASSERT_EQ(values.size(), 2u);
            got = {std::string(instance_entity_name(ref)), std::string(entity_name_of(model, values[0].type_name())),
                   std::string(entity_name_of(model, values[1].type_name()))};
        }
        EXPECT_EQ(got, (std::vector<std::string>(expected[i].begin(), expected[i].end()))) << "instance " << i + 1;
    }
}

// An escape that is incomplete or unknown stays as written, while a complete one that names no
// character becomes U+FFFD. In \X2\00E900 the first four digits give U+00E9 and the last two, too
// few for another unit, remain as "00".
TEST(StepParser, StringLiterals)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"It''s", "It's"},
        {"\\X\\E9", "\u00e9"},
        {"\\x\\e9\\X\\4", "\u00e9\\X\\4"},
        {"\\X2\\00E9\\X0\\", "\u00e9"},
        {"\\X2\\00E9", "\u00e9"},
        {"\\X2\\D83DDE00\\X0\\!", "\U0001F600!"},
        {"\\X2\\D800\\X0\\", "\uFFFD"},
        {"\\X2\\DE00D800", "\uFFFD\uFFFD"},
        {"\\X2\\\\X0\\x", "x"},
        {"\\X2\\00E900", "\u00e900"},
        {"\\X4\\0001F600\\X0\\", "\U0001F600"},
        {"\\X4\\0000D800\\X4\\00110000", "\uFFFD\uFFFD"},
        {"\\S\\i", "\u00e9"},
        {"\\s\\i\\S\\", "\u00e9\\S\\"},
        {"\\S\\\u00e9", "\\S\\\u00e9"},
        {"a\\\\b", "a\\b"},
        {"\\Q", "\\Q"},
        {"\\PA\\x", "\\PA\\x"},
        {"\\X0\\", "\\X0\\"},
        {"''\\X\\27''", "'''"},
        {"", ""},
    };
    for (const auto& [raw, decoded] : cases) {
        PodArray<char> arena;
        // Two bytes already in the arena show that the decoder appends: the start it returns must
        // be 2, an offset into the whole arena.
        arena.append("ab", 2);
        const auto [start, length] = decode_string_literal(arena, raw);
        EXPECT_EQ(start, 2u) << raw;
        EXPECT_EQ(std::string_view(arena.data() + start, length), decoded) << raw;
    }
}

TEST(StepParser, ByteOrderMarksAndOffsetsInTheUtf8Text)
{
    // The é takes two bytes in UTF-8, bytes 38 and 39, so the second semicolon is byte 43 and its
    // end is 44. The other encodings must report this same offset.
    const std::string bad = kHead + "#1=A('\u00e9');;";
    const std::string expected = "STEP syntax error at byte 44: unexpected token in DATA: Semi";
    EXPECT_EQ(error_text(parse_step_text(bad)), expected);
    // The three bytes of the mark are not counted in the offset.
    EXPECT_EQ(error_text(parse_step_bytes(bytes_of("\xEF\xBB\xBF" + bad))), expected);

    // The same text as UTF-16 with either byte order (and an odd byte at the end).
    for (const bool big_endian : {false, true}) {
        std::vector<std::uint8_t> utf16 = big_endian ? std::vector<std::uint8_t>{0xFE, 0xFF}
                                                     : std::vector<std::uint8_t>{0xFF, 0xFE};
        // For ASCII the second byte of each UTF-16 unit is zero, so every character can be widened
        // by itself; the byte order decides which half comes first.
        for (const char c : kHead + "#1=A('") {
            utf16.push_back(big_endian ? 0 : static_cast<std::uint8_t>(c));
            utf16.push_back(big_endian ? static_cast<std::uint8_t>(c) : 0);
        }
        // Written out by hand because é is one UTF-16 unit, 0x00E9, but two chars in the UTF-8
        // literal, which the loop above would turn into two units. The last 0x01 is half a unit
        // and must not change the message.
        const std::vector<std::uint8_t> tail = big_endian ? std::vector<std::uint8_t>{0x00, 0xE9, 0x00, '\'', 0x00, ')',
                                                                                     0x00, ';', 0x00, ';', 0x01}
                                                          : std::vector<std::uint8_t>{0xE9, 0x00, '\'', 0x00, ')', 0x00,
                                                                                     ';', 0x00, ';', 0x00, 0x01};
        utf16.insert(utf16.end(), tail.begin(), tail.end());
        EXPECT_EQ(error_text(parse_step_bytes(utf16)), expected) << big_endian;
    }
}

// The instance's own list counts as the first level, so 255 more may open inside it and the 256th
// is refused.
TEST(StepParser, DeepNestingEndsWithASyntaxErrorOnASmallStack)
{
    // Worker threads may have small stacks; run where a recursion per
    // parenthesis would overflow.
    const std::string deep = kHead + "#1=A(" + std::string(1'000'000, '(');
    // Here each level is the two bytes "B(", so the limit is met at 37 + 2 * 256 = 549, against 37
    // + 256 = 293 for bare parentheses, 37 being the 32-byte head and "#1=A(".
    const std::string typed = kHead + "#1=A(" + [] {
        std::string s;
        for (int i = 0; i < 100'000; ++i) s += "B(";
        return s;
    }();
    std::string deep_error, typed_error, allowed;
    // The thread only fills the strings; they are compared after join, when nothing else is
    // writing to them.
    std::thread worker([&] {
        deep_error = error_text(parse_step_text(deep));
        typed_error = error_text(parse_step_text(typed));
        // The deepest nesting allowed: 255 lists within the instance's own make 256 levels, the
        // innermost one empty.
        allowed = error_text(parse_step_text(kHead + "#1=A(" + std::string(255, '(') + std::string(255, ')') +
                                             ");ENDSEC;"));
    });
    worker.join();
    EXPECT_EQ(deep_error, "STEP syntax error at byte 293: parameter lists nested deeper than 256 levels");
    EXPECT_EQ(typed_error, "STEP syntax error at byte 549: parameter lists nested deeper than 256 levels");
    EXPECT_EQ(allowed, "parsed");
}

// Each thread's store must equal the one parsed alone, so state shared between parses would show
// up as a difference in values, text or names.
TEST(StepParser, FilesParseOnSeveralThreadsAtOnce)
{
    std::string text = kHead;
    for (int i = 0; i < 2000; ++i) {
        // Each instance is complex and uses an escaped string, a nested list, an enumeration and
        // one of seven further names, b0 to b6, so all the tables are filled. The last one refers
        // to #2000, which is not in the file.
        text += "#" + std::to_string(i) + "=(A('n\\X2\\00E9\\X0\\',(" + std::to_string(i) + ",2.5))b" +
                std::to_string(i % 7) + "(.E.,#" + std::to_string(i + 1) + "));";
    }
    text += "ENDSEC;";
    const StepParseResult alone = parse_step_text(text);
    const StepModel& expected = model_of(alone);
    std::vector<StepParseResult> results(4);
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts, and each lambda refers to its
    // own element, so no two threads write to the same result.
    for (auto& result : results) threads.emplace_back([&] { result = parse_step_text(text); });
    // All threads must be joined before the results are read below.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) {
        const StepModel& model = model_of(result);
        EXPECT_EQ(model.values, expected.values);
        EXPECT_EQ(model.instances, expected.instances);
        EXPECT_EQ(model.text, expected.text);
        EXPECT_EQ(model.entity_names, expected.entity_names);
        EXPECT_EQ(model.instances_by_name, expected.instances_by_name);
    }
}

// Each cap is lowered by itself and is just too small for the file, so the error must come at the
// point where the total would first pass it.
TEST(StepParser, ArenaAndInstanceLimitsAreRefusedNotWrapped)
{
    const std::string file = kHead + "#1=A('abcd',(1,2));#2=A('ef',(3));ENDSEC;";
    StepParseLimits limits;
    EXPECT_EQ(error_text(parse_step_text(file, limits)), "parsed");
    // The strings need 4 + 2 = 6 bytes. The first fits, and the error comes at byte 60, right
    // after 'ef'.
    limits.max_text = 5;
    EXPECT_EQ(error_text(parse_step_text(file, limits)),
              "STEP syntax error at byte 60: file too large: the text arena would exceed 5 bytes");
    // Back to the default limits, so that only the next cap can be the reason for the error.
    limits = {};
    // The first instance stores 1 and 2, then its string and its list, four values. In the second,
    // the 3 makes five, and the instance's own two would make seven, so the error comes where its
    // list closes.
    limits.max_values = 6;
    EXPECT_EQ(error_text(parse_step_text(file, limits)),
              "STEP syntax error at byte 65: file too large: the value arena would exceed 6 values");
    limits = {};
    // The second instance is read to its semicolon, byte 66, before it is refused.
    limits.max_instances = 1;
    EXPECT_EQ(error_text(parse_step_text(file, limits)),
              "STEP syntax error at byte 66: file too large: more than 1 instances");
}

TEST(StepParser, LegacyEncodingsDecodeWithAWarning)
{
    // One fixture file, the encoding that the warning must name, and the product name that must
    // come out as UTF-8.
    struct Fixture {
        const char* file;
        const char* encoding;  // empty: UTF-16, no warning
        const char* product_name;
    };
    // Made with iconv from one UTF-8 text per language.
    const Fixture fixtures[] = {
        {"windows-1252.stp", "windows-1252", "Mutter f\u00fcr Rohrschelle, gr\u00f6\u00dfer"},
        {"shift_jis.stp", "Shift_JIS", "\u53d6\u308a\u4ed8\u3051\u91d1\u5177\u306e\u7d44\u7acb\u54c1"},
        {"iso-8859-2.stp", "ISO-8859-2", "Nakr\u0119tka z\u0105bkowana, wi\u0119ksza"},
        {"utf16-bom.stp", "", "Mutter"},
    };
    for (const Fixture& fixture : fixtures) {
        // Binary mode keeps the bytes as they are in the file; a newline translation could break
        // up the two-byte units of the UTF-16 fixture. The source directory is a string literal
        // supplied by the build.
        std::ifstream in(std::string(MORVALDEN_TEST_SOURCE_DIR) + "/tests/step_file/fixtures/" + fixture.file,
                         std::ios::binary);
        ASSERT_TRUE(in) << fixture.file;
        // istreambuf_iterator hands over every byte, including the whitespace that a formatted
        // read would skip.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const StepParseResult result = parse_step_bytes(bytes);
        const StepModel& model = model_of(result);
        ASSERT_EQ(model.instances.size(), 3u) << fixture.file;
        // The product name is the second value of the first instance, so the fixtures have to keep
        // that layout.
        EXPECT_EQ(value_text(model, instance_values(InstanceRef{&model, 0})[1]), fixture.product_name) << fixture.file;
        // An empty encoding marks the file with a byte order mark: the mark settles how to read
        // it, so there is no guess to warn about.
        if (*fixture.encoding == 0) {
            EXPECT_FALSE(model.decoding_warning) << fixture.file;
        } else {
            // The whole sentence is compared, so the warning has to name the right encoding as
            // well as be there.
            EXPECT_EQ(model.decoding_warning,
                      "the file's text is not UTF-8; names and other text were decoded as " + std::string(fixture.encoding) +
                          " \u2014 the encoding its letters best fit \u2014 and show the wrong letters if that guess is wrong");
        }
    }
}

}  // namespace
}  // namespace morvalden
