// EXPRESS text through the grammar and the declaration builder, then the
// compiled schema's lookups and a blob round trip. Any text must end in
// declarations or a parse report, never a crash, a hang or a stack overflow
// (deep nesting ends in the call limit). Seeds: the project's fixtures in
// fuzz/corpus/fuzz_express_text; add the published texts as a second corpus
// folder:  build-fuzz/fuzz/fuzz_express_text fuzz/corpus/fuzz_express_text ../shared/schemas

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "express/declaration_builder.h"
#include "express/schema_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvalden;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_express_text(text);
    auto* decls = std::get_if<std::vector<SchemaDecl>>(&parsed);
    if (!decls) {
        if (display_text(std::get<ExpressError>(parsed)).empty()) fail("empty parse report");
        return 0;
    }
    // What the writer makes, the reader takes back unchanged (unless aggregates
    // nest deeper than a blob allows).
    auto read = read_schema_blob(write_schema_blob(*decls));
    if (const auto* back = std::get_if<std::vector<SchemaDecl>>(&read)) {
        if (*back != *decls) fail("blob round trip changed the declarations");
    } else if (std::get<std::string>(read) != "data type nesting deeper than 64") {
        fail("blob of parsed declarations refused: " + std::get<std::string>(read));
    }
    const ExpressSchema schema = compile_schema(std::move(*decls));
    for (std::size_t s = 0; s < schema.schemas().size(); ++s) {
        for (const EntityDecl& entity : schema.schemas()[s].entities) {
            (void)entity_attributes(schema, s, entity.name);
            (void)schema_direct_subtypes(schema, s, entity.name);
        }
    }
    return 0;
}
