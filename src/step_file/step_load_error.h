#pragma once
// Why a file could not be parsed or bound to a schema, and the text the STEP
// and IFC readers report for it.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace morvalden {

struct StepSyntaxError {
    std::string message;
    std::size_t offset = 0;  // in the decoded UTF-8 text
    friend bool operator==(const StepSyntaxError&, const StepSyntaxError&) = default;
};

struct StepIoError {
    std::string kind;
    std::string text;
    friend bool operator==(const StepIoError&, const StepIoError&) = default;
};

// The FILE_SCHEMA names of the file, as written.
struct StepNoSchema {
    std::vector<std::string> names;
    friend bool operator==(const StepNoSchema&, const StepNoSchema&) = default;
};

using StepLoadError = std::variant<StepSyntaxError, StepIoError, StepNoSchema>;

// "STEP syntax error at byte N: message", "I/O error: text", or "no registered
// schema matches FILE_SCHEMA [names]; register one with SchemaRegistry::register*".
std::string step_load_error_text(const StepLoadError& error);

}  // namespace morvalden
