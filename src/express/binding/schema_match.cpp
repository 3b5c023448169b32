/*
 * Finds the registered schema that fits the names a file declares. Each name is cut to its base
 * and looked up by key; when none is registered, the names are reduced to families and compared
 * with the families of the registered names. A registered name that does not compile ends the
 * search, whereas the family pass moves on to its next candidate. The name functions return views
 * into their argument, which must outlive the result.
 */
#include <algorithm>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "express/binding/schema_binding.h"

namespace morvalden {
namespace {

// Folds only A to Z, whatever the locale; bytes of other characters must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// `part` is the prefix (any ASCII case) followed by one or more digits and nothing else.
bool is_numbered(std::string_view part, std::string_view prefix) noexcept
{
    // The strict size test demands at least one digit: for the prefix "rc", "RC4" passes, while
    // "rc" and "rc4b" do not.
    if (part.size() <= prefix.size() || !ascii_equal_ignoring_case(part.substr(0, prefix.size()), prefix)) return false;
    return std::all_of(part.begin() + static_cast<std::ptrdiff_t>(prefix.size()), part.end(), is_digit);
}

bool is_release_candidate(std::string_view name) noexcept
{
    const std::size_t cut = name.rfind('_');
    // Only the last part counts: IFC4X3_RC2 is a candidate, IFC4X3_RC2_ADD1 is not. A name without
    // an underscore is tested whole.
    return is_numbered(cut == std::string_view::npos ? name : name.substr(cut + 1), "rc");
}

// Start of the last character of non-empty valid text.
std::size_t last_char_start(std::string_view text) noexcept
{
    // Empty text would wrap this index round, hence the precondition. The loop then steps back
    // over UTF-8 continuation bytes.
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}

void note_failure(std::vector<std::string>* diagnostics, std::string_view name, const CompiledSchema& compiled)
{
    if (!diagnostics || compiled.schema) return;
    std::string line = "schema " + std::string(name) + ": " + compiled.error;
    // Several declared names can lead to the same broken schema, so a line already present is not
    // added again.
    if (std::find(diagnostics->begin(), diagnostics->end(), line) == diagnostics->end())
        diagnostics->push_back(std::move(line));
}

// Printable ASCII other than the space: not white space, and in valid UTF-8 a
// character of its own.
bool is_visible_ascii(char c) noexcept { return c > 0x20 && c < 0x7F; }

}  // namespace

std::string_view file_schema_base_name(std::string_view name)
{
    // Without a brace, find gives npos and substr keeps the whole name. Both loops retest after
    // each removal, so mixed runs go too: "IFC4. {1}" becomes "IFC4. ", then "IFC4.", then "IFC4".
    std::string_view text = name.substr(0, name.find('{'));
    while (!text.empty()) {
        if (text.front() == '.') {
            text.remove_prefix(1);
            continue;
        }
        const Utf8Step step = next_utf8(text, 0);
        if (!step.valid || !is_unicode_white_space(step.code)) break;
        text.remove_prefix(step.length);
    }
    while (!text.empty()) {
        if (text.back() == '.') {
            text.remove_suffix(1);
            continue;
        }
        const std::size_t start = last_char_start(text);
        const Utf8Step step = next_utf8(text, start);
        // The decoded character must end exactly at the end of the text; malformed bytes stop the
        // trimming and stay in the name.
        if (!step.valid || start + step.length != text.size() || !is_unicode_white_space(step.code)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view schema_family_name(std::string_view name)
{
    // A name that starts and ends with a visible ASCII character has nothing to
    // trim, valid UTF-8 or not; registered and declared names nearly always do,
    // and this spares decoding each registered name on every family lookup.
    const bool nothing_to_trim = !name.empty() && is_visible_ascii(name.front()) && is_visible_ascii(name.back());
    std::string_view text = nothing_to_trim || !is_valid_utf8(name) ? name : trim_unicode_white_space(name);
    // Drops one suffix per round: IFC4X3_RC2_ADD1 becomes IFC4X3_RC2, then IFC4X3. A name such as
    // "_RC1" ends up empty, which match_file_schema skips.
    for (;;) {
        const std::size_t cut = text.rfind('_');
        if (cut == std::string_view::npos) return text;
        const std::string_view part = text.substr(cut + 1);
        if (!is_numbered(part, "rc") && !is_numbered(part, "add") && !is_numbered(part, "tc")) return text;
        text = text.substr(0, cut);
    }
}

bool prefer_schema_candidate(std::string_view first, std::string_view second)
{
    const bool first_rc = is_release_candidate(first);
    const bool second_rc = is_release_candidate(second);
    if (first_rc != second_rc) return !first_rc;
    // Puts IFC4X3_ADD2 before IFC4X3_ADD1 and both before IFC4X3, with IFC4X3_RC4 after them all.
    // Equal names give false, as std::sort requires.
    return first > second;
}

std::optional<SchemaMatch> match_file_schema(const SchemaRegistry& registry, const std::vector<std::string>& names,
                                             std::vector<std::string>* diagnostics)
{
    if (names.empty()) return std::nullopt;
    // All names are tried exactly before any is tried by family, so an exact match of the second
    // name beats a family match of the first.
    for (const std::string& name : names) {
        const std::string_view base = file_schema_base_name(name);
        const auto found = registry.entries().find(schema_key(base));
        if (found == registry.entries().end()) continue;
        const CompiledSchema& compiled = found->second.entry->compiled();
        note_failure(diagnostics, found->second.display_name, compiled);
        // The declared schema is registered but unusable, so no relative from its family takes its
        // place.
        if (!compiled.schema) return std::nullopt;
        return SchemaMatch{std::string(base), compiled.schema, SchemaMatchPass::Exact};
    }
    if (registry.entries().empty()) return std::nullopt;
    for (const std::string& name : names) {
        const std::string_view family = schema_family_name(file_schema_base_name(name));
        if (family.empty()) continue;
        std::vector<const RegistrySlot*> candidates;
        for (const auto& [key, slot] : registry.entries())
            if (ascii_equal_ignoring_case(schema_family_name(slot.display_name), family)) candidates.push_back(&slot);
        std::sort(candidates.begin(), candidates.end(), [](const RegistrySlot* a, const RegistrySlot* b) {
            return prefer_schema_candidate(a->display_name, b->display_name);
        });
        // Candidates are compiled in order of preference and only until one succeeds; the match
        // carries the registered name, not the declared one.
        for (const RegistrySlot* slot : candidates) {
            const CompiledSchema& compiled = slot->entry->compiled();
            note_failure(diagnostics, slot->display_name, compiled);
            if (compiled.schema) return SchemaMatch{slot->display_name, compiled.schema, SchemaMatchPass::Family};
        }
    }
    return std::nullopt;
}

}  // namespace morvalden
