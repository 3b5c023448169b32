#pragma once
// Decoding the raw text of a string literal: doubled apostrophes and the
// backslash directives (\X\hh, \X2\...\X0\, \X4\...\X0\, \S\c, \\).

#include <string>
#include <string_view>

namespace morvalden {

// Appends the decoded text of `raw` to `out`. Directives that do not fit,
// among them the code-page directive and ones cut short, are kept as written.
void append_decoded_string_literal(std::string& out, std::string_view raw);

// Whether `raw` needs decoding at all: it holds a backslash or two apostrophes.
bool string_literal_needs_decoding(std::string_view raw) noexcept;

}  // namespace morvalden
