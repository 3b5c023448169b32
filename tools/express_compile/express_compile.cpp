// Compiles the published EXPRESS texts of the built-in schemas into the blobs
// the library embeds:
//
//   express-compile SCHEMA_DIR [BLOB_DIR]
//
// For each row of the built-in table it parses SCHEMA_DIR/<source file> with
// the library's own grammar and builder, keeps the one schema of the row
// (without its version text), prints its name, entity and type counts and the
// blob size beside the first build's, and, given BLOB_DIR, writes
// BLOB_DIR/builtin_NN.xexp (NN: the row's two-digit position) when its
// bytes changed. It fails when a
// text is missing, does not parse, or its counts differ from the table.
//
//   express-compile --embed OUTPUT BLOB...
//
// Writes OUTPUT, the C++ source that embeds the blobs (in table order) with
// the map and entity-name index of each, when its text changed (blob_embed.h);
// the build runs it on the committed blobs.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "express/builtin_schema_table.h"
#include "express/declaration_builder.h"
#include "express/express_schema.h"
#include "express/schema_blob.h"
#include "blob_embed.h"

namespace {

using namespace morvalden;

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes only when the bytes differ, so that an unchanged blob triggers no rebuild.
template <class Bytes>
bool write_if_changed(const std::string& path, const Bytes& bytes)
{
    if (std::optional<std::string> old = read_file(path); old && old->size() == bytes.size() &&
                                                           std::equal(bytes.begin(), bytes.end(), old->begin()))
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool compile_row(const BuiltinSchemaRow& row, std::size_t position, const std::string& schema_dir,
                 const std::string* blob_dir)
{
    const std::string path = schema_dir + "/" + std::string(row.source_file);
    const std::optional<std::string> text = read_file(path);
    if (!text) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return false;
    }
    auto parsed = parse_express_text(*text);
    if (const auto* error = std::get_if<ExpressError>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), display_text(*error).c_str());
        return false;
    }
    std::vector<SchemaDecl>& schemas = std::get<std::vector<SchemaDecl>>(parsed);
    const std::string key = ascii_lower_copy(row.name);
    SchemaDecl* chosen = nullptr;
    for (SchemaDecl& schema : schemas)
        if (ascii_lower_copy(schema.name) == key) chosen = &schema;
    if (!chosen) {
        std::fprintf(stderr, "%s: no schema named %.*s\n", path.c_str(), static_cast<int>(row.name.size()),
                     row.name.data());
        return false;
    }
    SchemaDecl schema = std::move(*chosen);
    schema.version.reset();
    const std::size_t entities = schema.entities.size();
    const std::size_t types = schema.types.size();
    std::vector<SchemaDecl> one;
    one.push_back(std::move(schema));
    const std::vector<std::uint8_t> blob = write_schema_blob(one);
    std::printf("%s entities=%zu types=%zu blob=%zu (first build %zu)\n", one.front().name.c_str(), entities, types,
                blob.size(), row.reference_blob_bytes);
    bool ok = true;
    if (entities != row.entities || types != row.types) {
        std::fprintf(stderr, "%s: expected entities=%zu types=%zu\n", path.c_str(), row.entities, row.types);
        ok = false;
    }
    if (ok && blob_dir) {
        const std::string out = *blob_dir + "/builtin_" + std::to_string(position / 10) + std::to_string(position % 10) + ".xexp";
        if (!write_if_changed(out, blob)) {
            std::fprintf(stderr, "%s: cannot write\n", out.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int embed(int argc, char** argv)
{
    const std::string output = argv[2];
    try {
        const std::string source = morvalden::embedded_blobs_source(std::vector<std::string>(argv + 3, argv + argc));
        if (!write_if_changed(output, source)) {
            std::fprintf(stderr, "%s: cannot write\n", output.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "express-compile --embed: %s\n", e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--embed") return embed(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: express-compile SCHEMA_DIR [BLOB_DIR]\n"
                     "       express-compile --embed OUTPUT BLOB...\n");
        return 2;
    }
    const std::string schema_dir = argv[1];
    const std::optional<std::string> blob_dir = argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
    bool ok = true;
    const std::span<const BuiltinSchemaRow> rows = builtin_schema_rows();
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const BuiltinSchemaRow& row = rows[position];
        try {
            ok = compile_row(row, position, schema_dir, blob_dir ? &*blob_dir : nullptr) && ok;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(row.source_file.size()), row.source_file.data(), e.what());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
