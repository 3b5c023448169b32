/*
 * Compiles and runs the patterns of `~=` on RE2; a pattern that does not compile comes back as a
 * message instead of a QueryPattern.
 */
#include "capi/utils/query/query_pattern.h"

#include <re2/re2.h>

namespace morvalden {

std::variant<QueryPattern, std::string> QueryPattern::compile(std::string_view pattern)
{
    RE2::Options options;
    options.set_log_errors(false);  // the host gets the message, not standard error
    std::string source = "(?i)";
    source += pattern;
    auto compiled = std::make_shared<const RE2>(source, options);
    if (!compiled->ok()) return compiled->error();
    QueryPattern p;
    // Kept without the `(?i)` prefix, so source() and equality see the pattern as it was passed
    // in.
    p.source_ = std::string(pattern);
    p.compiled_ = std::move(compiled);
    return p;
}

bool QueryPattern::search(std::string_view text) const
{
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled_);
}

}  // namespace morvalden
