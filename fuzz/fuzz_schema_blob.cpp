// The XEXP blob reader on untrusted bytes: every blob decodes or is refused
// with a message, never reads past its end or reserves memory its bytes cannot
// describe; what decodes writes back to a blob that decodes the same. Seeds:
// fuzz/corpus/fuzz_schema_blob; add the built-in blobs as a second corpus
// folder:  build-fuzz/fuzz/fuzz_schema_blob fuzz/corpus/fuzz_schema_blob src/express/registry/builtin

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "express/blob_layout.h"
#include "express/express_schema.h"
#include "express/schema_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvalden;
    auto read = read_schema_blob(std::span<const std::uint8_t>(data, size));
    auto* decls = std::get_if<std::vector<SchemaDecl>>(&read);
    if (!decls) return 0;
    auto again = read_schema_blob(write_schema_blob(*decls));
    const auto* back = std::get_if<std::vector<SchemaDecl>>(&again);
    if (!back || *back != *decls) fail("blob round trip changed the declarations");
    // The same bytes made a schema that decodes on demand, once indexed when
    // opened and once through fixed-seed indexes carried by its map, as the
    // built-in maps carry them: each lookup answers as the declarations
    // compiled at once do, and all of them come back whole.
    auto made = schema_from_blob(std::span<const std::uint8_t>(data, size));
    const auto* lazy = std::get_if<ExpressSchema>(&made);
    if (!lazy) fail("a blob that decodes was refused as a schema");
    auto scanned = scan_schema_blob(std::span<const std::uint8_t>(data, size));
    auto* map = std::get_if<ScannedBlob>(&scanned);
    if (!map) fail("a blob that decodes was refused by the scan");
    std::vector<std::vector<std::uint32_t>> indexes(map->schemas.size());
    for (std::size_t s = 0; s < map->schemas.size(); ++s) {
        indexes[s] = make_fixed_name_index(map->layout(), map->schemas[s].entity_names);
        map->schemas[s].name_index = indexes[s];
    }
    const ExpressSchema indexed = schema_from_blob_layout(map->layout());
    const ExpressSchema schema = compile_schema(*decls);
    for (const ExpressSchema* opened : {lazy, &indexed}) {
        for (std::size_t s = 0; s < schema.schemas().size(); ++s) {
            for (const EntityDecl& entity : schema.schemas()[s].entities) {
                const auto eager = entity_attributes(schema, s, entity.name);
                const auto decoded = entity_attributes(*opened, s, entity.name);
                if (eager.size() != decoded.size()) fail("lazy schema: attribute count differs");
                for (std::size_t i = 0; i < eager.size(); ++i)
                    if (eager[i].entity != decoded[i].entity || *eager[i].attribute != *decoded[i].attribute)
                        fail("lazy schema: attribute differs");
                if (schema_direct_subtypes(schema, s, entity.name) != schema_direct_subtypes(*opened, s, entity.name))
                    fail("lazy schema: subtypes differ");
            }
        }
        if (opened->schemas() != *decls) fail("lazy schema: declarations differ");
    }
    return 0;
}
