#pragma once
// Exchange-file bytes to an instance store, or the first syntax error. One
// pass, one token of lookahead, no backtracking; values go through one scratch
// stack so each list is copied once into the value arena.
//
// Parameter lists nest at most `max_depth` levels: each level is a level of
// recursion, and a file of nested parentheses must not exhaust the stack of a
// worker thread. A file beyond the 32-bit offsets of the store is refused.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "step_file/step_load_error.h"
#include "step_file/step_model.h"

namespace morvalden {

struct StepParseLimits {
    std::uint32_t max_depth = 256;               // nesting of lists and typed parameters
    std::uint64_t max_text = 0xFFFFFFFFu;        // bytes in the text arena
    std::uint64_t max_values = 0xFFFFFFFFu;      // records in the value arena
    std::uint64_t max_instances = 0xFFFFFFFEu;   // 0xFFFFFFFF marks an empty slot
};

using StepParseResult = std::variant<StepModel, StepLoadError>;

// Handles UTF-16 files (byte-order mark FF FE or FE FF) and legacy encodings;
// the model's decoding_warning says when the text was not UTF-8. Error offsets
// count in the decoded UTF-8 text, after any byte-order mark.
StepParseResult parse_step_bytes(std::span<const std::uint8_t> bytes);

// `text` must be UTF-8. The result is a StepModel or a StepSyntaxError.
StepParseResult parse_step_text(std::string_view text, const StepParseLimits& limits = {});

// Appends the decoded literal to the text arena; returns its start and length.
// Throws InternalError past the arena's 32-bit limit.
std::pair<std::uint32_t, std::uint32_t> decode_string_literal(PodArray<char>& text_arena, std::string_view raw);

}  // namespace morvalden
