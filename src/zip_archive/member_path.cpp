/*
 * Cleans up slash-separated paths by splitting them into views of the caller's text, filtering
 * those on a stack and joining what is left into a new string. Both public functions share the
 * splitter and the joiner. They differ at the root, where normalise_member_path ignores a surplus
 * ".." and resolve_archive_reference gives up.
 */
#include "zip_archive/member_path.h"

#include <vector>

#include "codec/utf8_text.h"

namespace morvalden {
namespace {

// Calls visit(segment) for each '/'- or '\'-separated segment of text.
template <class Visit>
void for_each_segment(std::string_view text, Visit&& visit)
{
    std::size_t start = 0;
    // Running to i == size() delivers the last segment too; "a//b" yields "a", "" and "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

std::string join(const std::vector<std::string_view>& segments)
{
    std::size_t length = 0;
    for (std::string_view s : segments) length += s.size() + 1;
    std::string out;
    out.reserve(length);
    for (std::string_view s : segments) {
        // Testing out for emptiness works as long as no segment is empty, which both callers
        // ensure.
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string normalise_member_path(std::string_view name)
{
    std::vector<std::string_view> kept;
    for_each_segment(name, [&](std::string_view segment) {
        if (segment.empty() || segment == ".") return;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            return;
        }
        kept.push_back(segment);
    });
    return join(kept);
}

std::optional<std::string> resolve_archive_reference(std::string_view base_directory, std::string_view name)
{
    if (!is_valid_utf8(name)) return std::nullopt;
    // This must precede the split, which drops empty segments and would turn "/a" into the
    // relative "a".
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return std::nullopt;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;

    std::vector<std::string_view> stack;
    for_each_segment(base_directory, [&](std::string_view segment) {
        if (!segment.empty()) stack.push_back(segment);
    });
    // The visitor cannot stop the walk, so this flag silences the remaining segments.
    bool escaped = false;
    for_each_segment(name, [&](std::string_view segment) {
        if (escaped || segment.empty() || segment == ".") return;
        if (segment == "..") {
            if (stack.empty())
                escaped = true;
            else
                stack.pop_back();
            return;
        }
        stack.push_back(segment);
    });
    if (escaped) return std::nullopt;
    return join(stack);
}

}  // namespace morvalden
