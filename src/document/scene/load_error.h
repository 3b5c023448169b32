#pragma once
// Why loading or writing a model failed, with a display text for messages and a
// debug text that names the kind and quotes its payload.

#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "mesh_export/write_error.h"

namespace morvalden {

struct IoError {
    std::error_code error;
    std::string path;
    bool operator==(const IoError&) const = default;
};
struct UnknownFormat {
    bool operator==(const UnknownFormat&) const = default;
};
struct ParsingError {
    std::string message;
    bool operator==(const ParsingError&) const = default;
};
struct InvalidConvention {
    std::string message;
    bool operator==(const InvalidConvention&) const = default;
};

using LoadError = std::variant<IoError, UnknownFormat, ParsingError, WriteError, InvalidConvention>;

// "I/O error (No such file or directory) occurred while reading a.step",
// "unknown CAD file format", "parsing error: ...", "invalid convention: ...".
std::string load_error_text(const LoadError& error);
// ParsingError("bad \"x\""), UnknownFormat, IoError(Error { code: 2, message: "..." }, "a.step").
std::string load_error_debug(const LoadError& error);

}  // namespace morvalden
