/*
 * Turns each kind of load failure into its message by testing the variant's alternatives in turn.
 * The last branch assumes StepNoSchema untested, so a fourth alternative added to the variant
 * would make std::get throw there.
 */
#include "step_file/step_load_error.h"

#include <cstdint>

#include "core/number_text.h"
#include "step_file/step_lexer.h"

namespace morvalden {

std::string step_load_error_text(const StepLoadError& error)
{
    std::string out;
    if (const auto* syntax = std::get_if<StepSyntaxError>(&error)) {
        out = "STEP syntax error at byte ";
        append_number(out, static_cast<std::uint64_t>(syntax->offset));
        out += ": ";
        out += syntax->message;
    } else if (const auto* io = std::get_if<StepIoError>(&error)) {
        out = "I/O error: ";
        out += io->text;
    } else {
        out = "no registered schema matches FILE_SCHEMA [";
        const auto& names = std::get<StepNoSchema>(error).names;
        // Two names A and B give ["A", "B"]; an empty list leaves the bare brackets.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            append_quoted_text(out, names[i]);
        }
        out += "]; register one with SchemaRegistry::register*";
    }
    return out;
}

}  // namespace morvalden
