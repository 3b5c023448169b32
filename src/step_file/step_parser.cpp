#include "step_file/step_parser.h"

#include <string>
#include <vector>

#include "codec/utf16_text.h"
#include "core/error.h"
#include "step_file/file_text.h"
#include "step_file/step_lexer.h"
#include "step_file/string_literal.h"

namespace morvalden {
namespace {

struct SyntaxFailure {
    StepSyntaxError error;
};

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
        bool lower = false;
        for (const char c : name) lower |= (c >= 'a' && c <= 'z');
        if (!lower) return model_.entity_names.intern(name);
        upper_.assign(name);
        for (char& c : upper_) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        return model_.entity_names.intern(upper_);
    }

    // Moves the scratch values above `height` into the value arena as one run.
    std::pair<std::uint32_t, std::uint32_t> place_run(std::size_t height)
    {
        const std::size_t count = scratch_.size() - height;
        const std::size_t start = model_.values.size();
        if (start + count > limits_.max_values) {
            fail_at_cursor("file too large: the value arena would exceed " + std::to_string(limits_.max_values) +
                           " values");
        }
        model_.values.append(scratch_.data() + height, count);
        scratch_.resize(height);
        return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
    }

    void check_text_room(std::size_t more)
    {
        if (model_.text.size() + more > limits_.max_text) {
            fail_at_cursor("file too large: the text arena would exceed " + std::to_string(limits_.max_text) +
                           " bytes");
        }
    }

    StepValue append_text(StepValueTag tag, std::string_view bytes)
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

    // After the opening parenthesis: the run of the list's values.
    std::pair<std::uint32_t, std::uint32_t> parse_parameter_list(std::uint32_t depth)
    {
        if (depth > limits_.max_depth) {
            fail_at_cursor("parameter lists nested deeper than " + std::to_string(limits_.max_depth) + " levels");
        }
        const std::size_t height = scratch_.size();
        read();
        while (token_.kind != StepTokenKind::RParen) {
            scratch_.push_back(parse_value(depth));
            read();
            if (token_.kind == StepTokenKind::Comma) {
                read();
                continue;
            }
            if (token_.kind != StepTokenKind::RParen) {
                fail_at_cursor("expected ',' or ')', found " + describe_step_token(token_));
            }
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
        case StepTokenKind::Dotted: {
            const std::string_view name = token_.text;
            if (name.size() == 1 && (name[0] == 'T' || name[0] == 'F' || name[0] == 'U')) {
                return StepValue::logical(name[0] == 'T'   ? StepLogical::True
                                          : name[0] == 'F' ? StepLogical::False
                                                           : StepLogical::Unknown);
            }
            return StepValue::enumeration(model_.enum_names.intern(name));
        }
        case StepTokenKind::LParen: {
            const auto [start, count] = parse_parameter_list(depth + 1);
            return StepValue::list(start, count);
        }
        case StepTokenKind::Ident: {
            const std::uint32_t name = intern_entity_name(token_.text);
            expect(StepTokenKind::LParen);
            const auto [start, count] = parse_parameter_list(depth + 1);
            return StepValue::typed(name, start, count);
        }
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
        expect(StepTokenKind::Eq);
        read();
        InstanceRecord record;
        record.id = id;
        if (token_.kind == StepTokenKind::Ident) {
            record.name = intern_entity_name(token_.text);
            expect(StepTokenKind::LParen);
            const auto [start, count] = parse_parameter_list(1);
            record.start = start;
            record.count = count;
            expect(StepTokenKind::Semi);
        } else if (token_.kind == StepTokenKind::LParen) {
            const std::size_t height = scratch_.size();
            for (;;) {
                read();
                if (token_.kind == StepTokenKind::RParen) break;
                if (token_.kind != StepTokenKind::Ident) {
                    fail_at_cursor("unexpected token in complex instance: " + describe_step_token(token_));
                }
                const std::uint32_t name = intern_entity_name(token_.text);
                expect(StepTokenKind::LParen);
                const auto [start, count] = parse_parameter_list(1);
                scratch_.push_back(StepValue::typed(name, start, count));
            }
            expect(StepTokenKind::Semi);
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
        model_.text.shrink_to_fit();
        model_.values.shrink_to_fit();
        model_.instances.shrink_to_fit();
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
        model_.instances_by_name.assign(names, {});
        for (std::size_t n = 0; n < names; ++n) model_.instances_by_name[n].reserve(counts[n]);
        each_filing([&](std::uint32_t name, std::uint32_t index) { model_.instances_by_name[name].push_back(index); });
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
