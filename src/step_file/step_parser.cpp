#include "step_file/step_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "codec/utf16_text.h"
#include "core/error.h"
#include "step_file/file_text.h"
#include "step_file/same_bytes.h"
#include "step_file/step_lexer.h"
#include "step_file/string_literal.h"

namespace morvalden {
namespace {

struct SyntaxFailure {
    StepSyntaxError error;
};

// Whether any byte of `name` is a-z, eight bytes at a time: a byte is one
// when its low seven bits reach 'a' but not past 'z' and its high bit is clear.
bool has_lower_case(std::string_view name) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        const std::uint64_t low7 = word & ~kHighs;
        const std::uint64_t at_least_a = low7 + (0x80 - 'a') * kOnes;
        const std::uint64_t above_z = low7 + (0x80 - 'z' - 1) * kOnes;
        if ((at_least_a & ~above_z & ~word & kHighs) != 0) return true;
    }
    for (; i < name.size(); ++i)
        if (name[i] >= 'a' && name[i] <= 'z') return true;
    return false;
}

bool keyword_is(std::string_view ident, std::string_view keyword) noexcept
{
    if (ident.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < ident.size(); ++i) {
        char c = ident[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != keyword[i]) return false;
    }
    return true;
}

class Parser {
public:
    Parser(std::string_view text, const StepParseLimits& limits) : lexer_{text, 0}, limits_(limits) {}

    StepModel run()
    {
        reserve_arenas();
        read();
        if (token_.kind != StepTokenKind::Ident || !keyword_is(token_.text, "ISO-10303-21")) {
            fail_at_cursor("expected ISO-10303-21 header, found " + describe_step_token(token_));
        }
        expect(StepTokenKind::Semi);
        for (;;) {
            read();
            if (token_.kind == StepTokenKind::Eof) break;
            if (token_.kind == StepTokenKind::Ident && keyword_is(token_.text, "HEADER")) {
                expect(StepTokenKind::Semi);
                parse_header_section();
            } else if (token_.kind == StepTokenKind::Ident && keyword_is(token_.text, "DATA")) {
                parse_data_header();
                parse_data_body();
            } else if (token_.kind == StepTokenKind::Ident && keyword_is(token_.text, "END-ISO-10303-21")) {
                // The closing semicolon is read and not checked, nor is anything after it.
                StepToken ignored;
                LexError ignored_error;
                (void)next_step_token(lexer_, ignored, ignored_error);
                break;
            } else {
                fail_at_cursor("unexpected token at top level: " + describe_step_token(token_));
            }
        }
        finish();
        return std::move(model_);
    }

private:
    // Sized from the text, so that a large file's arenas are mapped blocks
    // from the start: growing through the heap first costs a page fault per
    // 4 KiB and a copy of everything written so far at the switch. Only the
    // address space is taken; pages are filled as the arenas reach them. The
    // ratios are those of real files (a value per 14 to 20 bytes, an
    // instance per 70 to 100, a few bytes of text per 100); a file that holds
    // more simply grows on.
    void reserve_arenas()
    {
        const std::size_t bytes = lexer_.text.size();
        reserve_arena(model_.values, std::min<std::uint64_t>(bytes / 16, limits_.max_values));
        reserve_arena(model_.instances, std::min<std::uint64_t>(bytes / 64, limits_.max_instances));
        reserve_arena(model_.text, std::min<std::uint64_t>(bytes / 8, limits_.max_text));
        // Files name from a few dozen to a few hundred entities.
        model_.entity_names.reserve(kEntityNamesReserved);
    }

    // An estimate of a quarter of the mapping threshold or more is raised to
    // it, so that a large file never grows an arena through the heap. Below
    // that the heap gives twice the estimate at once, room for the densest
    // files (a value per 9 bytes, an instance per 40): growing there from a
    // few records copied the arena a dozen times over for a file of a few
    // thousand instances, and the unused tail goes back at the end.
    template <class T, std::size_t MappedBytes>
    static void reserve_arena(PodArray<T, MappedBytes>& arena, std::size_t estimate)
    {
        constexpr std::size_t kMapped = MappedBytes / sizeof(T);
        arena.reserve(estimate >= kMapped / 4 ? std::max(estimate, kMapped) : 2 * estimate);
    }

    // Gives back the unused tail, unless that would move a mapped block back
    // to the heap: a copy of everything and a page fault per 4 KiB again, to
    // save address space that holds no pages.
    template <class T, std::size_t MappedBytes>
    static void trim_arena(PodArray<T, MappedBytes>& arena)
    {
        constexpr std::size_t kMapped = MappedBytes / sizeof(T);
        if (arena.capacity() >= kMapped && arena.size() < kMapped) return;
        arena.shrink_to_fit();
    }

    [[noreturn]] void fail_at_cursor(std::string message) { throw SyntaxFailure{{std::move(message), lexer_.cursor}}; }

    void read()
    {
        if (!next_step_token(lexer_, token_, lex_error_)) throw SyntaxFailure{{lex_error_.message, lex_error_.offset}};
    }

    void expect(StepTokenKind kind)
    {
        read();
        if (token_.kind != kind) {
            fail_at_cursor("expected " + describe_step_token(StepToken::of(kind)) + ", found " +
                           describe_step_token(token_));
        }
    }

    std::uint32_t intern_entity_name(std::string_view name)
    {
        // A file names a few dozen entities over and over, in runs and in
        // turns (point, direction, placement, surface): the spelling last
        // seen in the name's slot of a small table saves upper-casing,
        // hashing the whole name and probing. Spellings are slices of the
        // text, never copied: a small heap block taken in the middle of the
        // parse would stop the arenas from growing in place.
        RecentName& recent = recent_names_[recent_slot(name)];
        if (name.size() == recent.name.size() && same_bytes(name.data(), recent.name.data(), name.size())) {
            return recent.id;
        }
        recent.name = name;
        recent.id = intern_upper_case(name);
        return recent.id;
    }

    // From the length and the first and last eight bytes (those there are):
    // names of one file differ in them nearly always, and a clash only costs
    // the interner's lookup.
    static std::size_t recent_slot(std::string_view name) noexcept
    {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (name.size() >= 8) {
            std::memcpy(&head, name.data(), 8);
            std::memcpy(&tail, name.data() + name.size() - 8, 8);
        } else {
            for (const char c : name) head = (head << 8) | static_cast<unsigned char>(c);
        }
        const std::uint64_t mixed = (head * 0x9e3779b97f4a7c15ULL) ^ (tail * 0xc2b2ae3d27d4eb4fULL) ^ name.size();
        return static_cast<std::size_t>((mixed * 0x165667b19e3779f9ULL) >> (64 - kRecentNameBits));
    }

    std::uint32_t intern_upper_case(std::string_view name)
    {
        if (!has_lower_case(name)) return model_.entity_names.intern(name);
        upper_.assign(name);
        for (char& c : upper_) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        return model_.entity_names.intern(upper_);
    }

    // Moves the scratch values above `height` into the value arena as one run.
    // Inline at its callers, as append_text is: once per list and per string,
    // the call and its frame cost more than the few values it copies.
    [[gnu::always_inline]] std::pair<std::uint32_t, std::uint32_t> place_run(std::size_t height)
    {
        const std::size_t count = scratch_.size() - height;
        const std::size_t start = model_.values.size();
        if (start + count > limits_.max_values) {
            fail_at_cursor("file too large: the value arena would exceed " + std::to_string(limits_.max_values) +
                           " values");
        }
        // Runs are a few values long: copied one by one rather than through
        // a call into memcpy.
        StepValue* out = model_.values.extend(count);
        for (std::size_t k = 0; k < count; ++k) out[k] = scratch_[height + k];
        scratch_.erase(scratch_.begin() + static_cast<std::ptrdiff_t>(height), scratch_.end());
        return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
    }

    void check_text_room(std::size_t more)
    {
        if (model_.text.size() + more > limits_.max_text) {
            fail_at_cursor("file too large: the text arena would exceed " + std::to_string(limits_.max_text) +
                           " bytes");
        }
    }

    [[gnu::always_inline]] StepValue append_text(StepValueTag tag, std::string_view bytes)
    {
        check_text_room(bytes.size());
        const auto start = static_cast<std::uint32_t>(model_.text.size());
        model_.text.append(bytes.data(), bytes.size());
        return StepValue::make(tag, start, bytes.size());
    }

    StepValue string_value(std::string_view raw)
    {
        if (!string_literal_needs_decoding(raw)) return append_text(StepValueTag::Str, raw);
        decoded_.clear();
        append_decoded_string_literal(decoded_, raw);
        return append_text(StepValueTag::Str, decoded_);
    }

    // A literal the fast path took whole: it holds no apostrophe, so only a
    // backslash directive needs decoding.
    StepValue undoubled_string_value(std::string_view raw)
    {
        if (std::memchr(raw.data(), '\\', raw.size()) == nullptr) return append_text(StepValueTag::Str, raw);
        return string_value(raw);
    }

    StepValue dotted_value(std::string_view name)
    {
        if (name.size() == 1 && (name[0] == 'T' || name[0] == 'F' || name[0] == 'U')) {
            return StepValue::logical(name[0] == 'T'   ? StepLogical::True
                                      : name[0] == 'F' ? StepLogical::False
                                                       : StepLogical::Unknown);
        }
        return StepValue::enumeration(model_.enum_names.intern(name));
    }

    std::size_t skip_blanks(std::size_t i) const noexcept
    {
        const std::string_view text = lexer_.text;
        while (i < text.size() && step_lexer_detail::kTables.cls[static_cast<unsigned char>(text[i])] ==
                                      step_lexer_detail::kSpace) {
            ++i;
        }
        return i;
    }

    // Reads the one-byte token `kind` straight from the text when it follows
    // blanks; else the general expect, which reads and reports as always.
    void expect_byte(char byte, StepTokenKind kind)
    {
        const std::string_view text = lexer_.text;
        std::size_t i = lexer_.cursor;
        if (i < text.size() && text[i] != byte) i = skip_blanks(i);
        if (i < text.size() && text[i] == byte) {
            lexer_.cursor = i + 1;
            return;
        }
        expect(kind);
    }

    // An identifier after blanks, read straight from the text; false (the
    // cursor unmoved) for anything else.
    bool plain_ident(std::string_view& name) noexcept
    {
        using namespace step_lexer_detail;
        const std::string_view text = lexer_.text;
        std::size_t i = lexer_.cursor;
        if (i >= text.size()) return false;
        if (kTables.cls[static_cast<unsigned char>(text[i])] == kSpace) i = skip_blanks(i);
        if (i >= text.size() || kTables.cls[static_cast<unsigned char>(text[i])] != kIdentStart) return false;
        const std::size_t j = identifier_end(text.data(), i + 1, text.size());
        name = text.substr(i, j - i);
        lexer_.cursor = j;
        return true;
    }

    // An instance's entity name read as the one last seen starting with the
    // same eight bytes, when the text spells it again and it ends there: most
    // instances repeat a recent name, and a match skips scanning for the
    // name's end, hashing it and probing. False (the cursor unmoved) when
    // that does not hold; plain_ident then reads the name from the same place.
    bool known_ident(std::uint32_t& id) noexcept
    {
        using namespace step_lexer_detail;
        const std::string_view text = lexer_.text;
        std::size_t i = lexer_.cursor;
        if (i < text.size() && kTables.cls[static_cast<unsigned char>(text[i])] == kSpace) i = skip_blanks(i);
        if (i > text.size() || text.size() - i < 8) return false;
        const RecentName& lead = recent_leads_[lead_slot(text.data() + i)];
        const std::size_t size = lead.name.size();
        if (size == 0 || size > text.size() - i || !same_bytes(text.data() + i, lead.name.data(), size)) return false;
        if (i + size < text.size() && kTables.ident_continue[static_cast<unsigned char>(text[i + size])]) return false;
        lexer_.cursor = i + size;
        id = lead.id;
        return true;
    }

    // Keeps a name plain_ident read from the text for known_ident.
    void remember_lead(std::string_view name, std::uint32_t id) noexcept
    {
        const std::string_view text = lexer_.text;
        if (static_cast<std::size_t>(text.data() + text.size() - name.data()) < 8) return;
        recent_leads_[lead_slot(name.data())] = {name, id};
    }

    // From the eight bytes a name starts with, and those after it when it is
    // shorter: they nearly always open the parameter list the same way.
    static std::size_t lead_slot(const char* p) noexcept
    {
        std::uint64_t head = 0;
        std::memcpy(&head, p, 8);
        return static_cast<std::size_t>((head * 0x9e3779b97f4a7c15ULL) >> (64 - kRecentNameBits));
    }

    StepValue typed_value(std::string_view name, std::uint32_t depth)
    {
        const std::uint32_t id = intern_entity_name(name);
        expect_byte('(', StepTokenKind::LParen);
        const auto [start, count] = parse_parameter_list(depth + 1);
        return StepValue::typed(id, start, count);
    }

    enum class Fast { Value, Close, Defer };

    // The value (or closing parenthesis) at the cursor when it is one of the
    // common plain forms, read straight from the text and pushed on the
    // scratch stack. Anything else (comments, doubled apostrophes, errors and
    // every rare form) is deferred to the general token path, which reads it
    // from the same cursor, so results and messages are the same either way.
    Fast fast_value(std::uint32_t depth)
    {
        using namespace step_lexer_detail;
        const std::string_view text = lexer_.text;
        std::size_t i = lexer_.cursor;
        if (i >= text.size()) return Fast::Defer;
        char c = text[i];
        // A value nearly always starts right after its separator.
        if (kTables.cls[static_cast<unsigned char>(c)] == kSpace) {
            i = skip_blanks(i);
            if (i >= text.size()) return Fast::Defer;
            c = text[i];
        }
        switch (kTables.cls[static_cast<unsigned char>(c)]) {
        case kDigit:
        case kSign:
            if (!lex_plain_number(text, i, token_, lexer_.cursor)) return Fast::Defer;
            scratch_.push_back(token_.kind == StepTokenKind::Int ? StepValue::integer(token_.integer)
                                                                 : StepValue::real(token_.real));
            return Fast::Value;
        case kPunct:
            lexer_.cursor = i + 1;
            switch (c) {
            case ')': return Fast::Close;
            case '$': scratch_.push_back(StepValue::unset()); return Fast::Value;
            case '*': scratch_.push_back(StepValue::derived()); return Fast::Value;
            case '(': {
                const auto [start, count] = parse_parameter_list(depth + 1);
                scratch_.push_back(StepValue::list(start, count));
                return Fast::Value;
            }
            default: lexer_.cursor = i; return Fast::Defer;
            }
        default: break;
        }
        if (kTables.cls[static_cast<unsigned char>(c)] == kIdentStart) {
            std::string_view name;
            (void)plain_ident(name);
            scratch_.push_back(typed_value(name, depth));
            return Fast::Value;
        }
        if (c == '#') {
            std::uint64_t id = 0;
            if (!lex_plain_hash(text, i, id, lexer_.cursor)) return Fast::Defer;
            scratch_.push_back(StepValue::ref(id));
            return Fast::Value;
        }
        if (c == '\'' || c == '.') {
            // The empty string and the logicals, the commonest of these
            // values (most instances start with a name left empty, every edge,
            // bound and face has a sense), need no search for their end.
            if (text.size() - i >= 3 && text[i + 1] == c) {
                if (c == '\'' && text[i + 2] != '\'') {
                    lexer_.cursor = i + 2;
                    scratch_.push_back(StepValue::str(static_cast<std::uint32_t>(model_.text.size()), 0));
                    return Fast::Value;
                }
            } else if (c == '.' && text.size() - i >= 3 && text[i + 2] == '.' &&
                       (text[i + 1] == 'T' || text[i + 1] == 'F' || text[i + 1] == 'U')) {
                lexer_.cursor = i + 3;
                scratch_.push_back(dotted_value(text.substr(i + 1, 1)));
                return Fast::Value;
            }
            const std::size_t j = find_byte(text, i + 1, c);
            if (j == std::string_view::npos || (c == '\'' && j + 1 < text.size() && text[j + 1] == '\'')) {
                return Fast::Defer;
            }
            lexer_.cursor = j + 1;
            const std::string_view inside = text.substr(i + 1, j - i - 1);
            scratch_.push_back(c == '.' ? dotted_value(inside) : undoubled_string_value(inside));
            return Fast::Value;
        }
        return Fast::Defer;
    }

    // After the opening parenthesis: the run of the list's values.
    std::pair<std::uint32_t, std::uint32_t> parse_parameter_list(std::uint32_t depth)
    {
        if (depth > limits_.max_depth) {
            fail_at_cursor("parameter lists nested deeper than " + std::to_string(limits_.max_depth) + " levels");
        }
        const std::size_t height = scratch_.size();
        for (;;) {
            // A value, or the closing parenthesis (also right after a comma).
            const Fast fast = fast_value(depth);
            if (fast == Fast::Close) break;
            if (fast == Fast::Defer) {
                read();
                if (token_.kind == StepTokenKind::RParen) break;
                scratch_.push_back(parse_value(depth));
            }
            // The separator nearly always follows the value at once: its byte
            // is read once, and blanks are looked for only when it is not one.
            const std::string_view text = lexer_.text;
            std::size_t i = lexer_.cursor;
            char next = i < text.size() ? text[i] : '\0';
            if (next != ',' && next != ')') {
                i = skip_blanks(i);
                next = i < text.size() ? text[i] : '\0';
            }
            if (next == ',') {
                lexer_.cursor = i + 1;
                continue;
            }
            if (next == ')') {
                lexer_.cursor = i + 1;
                break;
            }
            read();
            if (token_.kind == StepTokenKind::Comma) continue;
            if (token_.kind != StepTokenKind::RParen) {
                fail_at_cursor("expected ',' or ')', found " + describe_step_token(token_));
            }
            break;
        }
        return place_run(height);
    }

    StepValue parse_value(std::uint32_t depth)
    {
        switch (token_.kind) {
        case StepTokenKind::Dollar: return StepValue::unset();
        case StepTokenKind::Star: return StepValue::derived();
        case StepTokenKind::Hash: return StepValue::ref(token_.hash);
        case StepTokenKind::Int: return StepValue::integer(token_.integer);
        case StepTokenKind::Real: return StepValue::real(token_.real);
        case StepTokenKind::Str: return string_value(token_.text);
        case StepTokenKind::Binary: return append_text(StepValueTag::Binary, token_.text);
        case StepTokenKind::Dotted: return dotted_value(token_.text);
        case StepTokenKind::LParen: {
            const auto [start, count] = parse_parameter_list(depth + 1);
            return StepValue::list(start, count);
        }
        case StepTokenKind::Ident: return typed_value(token_.text, depth);
        default: break;
        }
        fail_at_cursor("unexpected token in value: " + describe_step_token(token_));
    }

    void parse_header_section()
    {
        for (;;) {
            read();
            if (token_.kind == StepTokenKind::Ident) {
                if (keyword_is(token_.text, "ENDSEC")) {
                    expect(StepTokenKind::Semi);
                    return;
                }
                const std::uint32_t name = intern_entity_name(token_.text);
                expect(StepTokenKind::LParen);
                const auto [start, count] = parse_parameter_list(1);
                expect(StepTokenKind::Semi);
                model_.header.push_back({start, count, name});
            } else if (token_.kind == StepTokenKind::Eof) {
                fail_at_cursor("unexpected end of file in HEADER");
            } else {
                fail_at_cursor("unexpected token in HEADER: " + describe_step_token(token_));
            }
        }
    }

    void parse_data_header()
    {
        read();
        if (token_.kind == StepTokenKind::Semi) return;
        if (token_.kind != StepTokenKind::LParen) fail_at_cursor("bad DATA header: " + describe_step_token(token_));
        // The section's name and schemas are not kept; skip the group without
        // recursion, however deep it nests.
        std::uint64_t open = 1;
        while (open > 0) {
            read();
            if (token_.kind == StepTokenKind::LParen) ++open;
            else if (token_.kind == StepTokenKind::RParen) --open;
            else if (token_.kind == StepTokenKind::Eof) fail_at_cursor("unexpected end of file");
        }
        expect(StepTokenKind::Semi);
    }

    void parse_data_body()
    {
        for (;;) {
            const std::size_t i = skip_blanks(lexer_.cursor);
            std::uint64_t id = 0;
            if (i < lexer_.text.size() && lexer_.text[i] == '#' &&
                step_lexer_detail::lex_plain_hash(lexer_.text, i, id, lexer_.cursor)) {
                parse_instance(id);
                continue;
            }
            read();
            if (token_.kind == StepTokenKind::Hash) {
                parse_instance(token_.hash);
            } else if (token_.kind == StepTokenKind::Ident && keyword_is(token_.text, "ENDSEC")) {
                expect(StepTokenKind::Semi);
                return;
            } else if (token_.kind == StepTokenKind::Eof) {
                fail_at_cursor("unexpected end of file in DATA");
            } else {
                fail_at_cursor("unexpected token in DATA: " + describe_step_token(token_));
            }
        }
    }

    void parse_instance(std::uint64_t id)
    {
        expect_byte('=', StepTokenKind::Eq);
        InstanceRecord record;
        record.id = id;
        const bool known = known_ident(record.name);
        std::string_view name;
        const bool plain = !known && plain_ident(name);
        if (!known && !plain) {
            read();
            if (token_.kind == StepTokenKind::Ident) name = token_.text;
        }
        if (known || !name.empty()) {
            if (!known) {
                record.name = intern_entity_name(name);
                if (plain) remember_lead(name, record.name);
            }
            expect_byte('(', StepTokenKind::LParen);
            const auto [start, count] = parse_parameter_list(1);
            record.start = start;
            record.count = count;
            expect_byte(';', StepTokenKind::Semi);
        } else if (token_.kind == StepTokenKind::LParen) {
            const std::size_t height = scratch_.size();
            for (;;) {
                // A part's name and its parenthesis straight from the text
                // when they follow blanks; else the token path, as always.
                std::string_view part;
                if (!plain_ident(part)) {
                    read();
                    if (token_.kind == StepTokenKind::RParen) break;
                    if (token_.kind != StepTokenKind::Ident) {
                        fail_at_cursor("unexpected token in complex instance: " + describe_step_token(token_));
                    }
                    part = token_.text;
                }
                const std::uint32_t name = intern_entity_name(part);
                expect_byte('(', StepTokenKind::LParen);
                const auto [start, count] = parse_parameter_list(1);
                scratch_.push_back(StepValue::typed(name, start, count));
            }
            expect_byte(';', StepTokenKind::Semi);
            if (scratch_.size() == height) fail_at_cursor("complex instance has no parts");
            record.name = scratch_[height].type_name();
            record.complex = true;
            const auto [start, count] = place_run(height);
            record.start = start;
            record.count = count;
        } else {
            fail_at_cursor("expected entity type after '=', found " + describe_step_token(token_));
        }
        if (model_.instances.size() >= limits_.max_instances) {
            fail_at_cursor("file too large: more than " + std::to_string(limits_.max_instances) + " instances");
        }
        model_.instances.push_back(record);
    }

    void finish()
    {
        trim_arena(model_.text);
        trim_arena(model_.values);
        trim_arena(model_.instances);
        model_.id_index = build_id_index(model_.instances.span());

        const std::size_t names = model_.entity_names.size();
        std::vector<std::uint32_t> counts(names, 0);
        const auto each_filing = [&](auto&& file) {
            for (std::size_t i = 0; i < model_.instances.size(); ++i) {
                const InstanceRecord& record = model_.instances[i];
                if (!record.complex) {
                    file(record.name, static_cast<std::uint32_t>(i));
                    continue;
                }
                for (std::uint32_t k = 0; k < record.count; ++k) {
                    file(model_.values[record.start + k].type_name(), static_cast<std::uint32_t>(i));
                }
            }
        };
        each_filing([&](std::uint32_t name, std::uint32_t) { ++counts[name]; });
        std::vector<std::size_t> starts(names + 1, 0);
        for (std::size_t n = 0; n < names; ++n) starts[n + 1] = starts[n] + counts[n];
        std::vector<std::uint32_t> filed(starts[names]);
        // The counts become each name's next place.
        for (std::size_t n = 0; n < names; ++n) counts[n] = 0;
        each_filing([&](std::uint32_t name, std::uint32_t index) { filed[starts[name] + counts[name]++] = index; });
        model_.instances_by_name = InstanceFiling(std::move(starts), std::move(filed));
        model_.attribute_names.assign(names, {});
        model_.part_attribute_names.assign(names, {});
    }

    StepLexer lexer_;
    StepParseLimits limits_;
    StepModel model_;
    StepToken token_;
    LexError lex_error_;
    std::vector<StepValue> scratch_;
    std::string upper_;
    struct RecentName {
        std::string_view name;  // a slice of the text
        std::uint32_t id = 0;
    };
    static constexpr unsigned kRecentNameBits = 8;
    static constexpr std::size_t kEntityNamesReserved = 128;
    std::array<RecentName, std::size_t{1} << kRecentNameBits> recent_names_{};
    std::array<RecentName, std::size_t{1} << kRecentNameBits> recent_leads_{};
    std::string decoded_;
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> decode_string_literal(PodArray<char>& text_arena, std::string_view raw)
{
    std::string decoded;
    std::string_view bytes = raw;
    if (string_literal_needs_decoding(raw)) {
        append_decoded_string_literal(decoded, raw);
        bytes = decoded;
    }
    if (text_arena.size() + bytes.size() > 0xFFFFFFFFu) fail("text arena: more than 4294967295 bytes");
    const auto start = static_cast<std::uint32_t>(text_arena.size());
    text_arena.append(bytes.data(), bytes.size());
    return {start, static_cast<std::uint32_t>(bytes.size())};
}

StepParseResult parse_step_text(std::string_view text, const StepParseLimits& limits)
{
    try {
        return Parser(text, limits).run();
    } catch (const SyntaxFailure& failure) {
        return StepLoadError{failure.error};
    }
}

StepParseResult parse_step_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const std::string text = utf16_bytes_to_utf8(bytes.subspan(2), bytes[0] == 0xFE);
        return parse_step_text(text);
    }
    DecodedText decoded = decode_file_text(bytes);
    StepParseResult result = parse_step_text(decoded.view());
    if (auto* model = std::get_if<StepModel>(&result)) model->decoding_warning = std::move(decoded.warning);
    return result;
}

}  // namespace morvalden
