#pragma once
// EXPRESS schemas the host names in the open options: inline texts and paths
// of schema files or of directories holding them. They are gathered into
// texts with their declared names for the schema registry of the STEP and IFC
// readers (an inline text is compiled when it is registered there; a file is
// registered under its declared name and compiled on first use).

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace morvalden {

struct SchemaText {
    std::string text;
};
struct SchemaPath {
    std::string path;
};
using SchemaSource = std::variant<SchemaText, SchemaPath>;

struct HostSchema {
    std::optional<std::string> name;  // the declared name; an inline text may declare none
    std::string text;
    std::optional<std::string> path;  // the file the text came from
    bool operator==(const HostSchema&) const = default;
};

// The schemas in source order; a directory contributes its *.exp files (any
// letter case, subdirectories included, in sorted path order). On failure the
// message for the host: "schema directory {dir}: {error}", "schema: no .exp
// files under {path}", "schema {path}: I/O error: {error}", "schema {path}:
// {path}: no SCHEMA declaration".
std::variant<std::vector<HostSchema>, std::string> collect_host_schemas(std::span<const SchemaSource> sources);

}  // namespace morvalden
