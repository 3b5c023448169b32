#pragma once
// EXPRESS schemas the host names in the open options: inline texts and paths
// of schema files or of directories holding them, registered beside the
// built-in schemas in the schema registry the STEP and IFC readers copy. An
// inline text is compiled at once; a file is registered under the name it
// declares and compiled on first lookup.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "express/registry/schema_registry.h"

namespace morvalden {

struct SchemaText {
    std::string text;
};
struct SchemaPath {
    std::string path;
};
using HostSchemaSource = std::variant<SchemaText, SchemaPath>;

// The built-in schemas with the host's added in source order (a later schema
// of the same name replaces an earlier one); a directory contributes its *.exp
// files (any letter case, subdirectories included, in sorted path order). On
// failure the message for the host: "schema: {registry error}" for an inline
// text that does not compile, "schema directory {dir}: {error}", "schema: no
// .exp files under {path}", "schema {path}: I/O error: {error}", "schema
// {path}: {path}: no SCHEMA declaration".
std::variant<SchemaRegistry, std::string> build_schema_registry(std::span<const HostSchemaSource> sources);

}  // namespace morvalden
