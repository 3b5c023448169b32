/*
 * Collects the DATA contents and the largest instance number of each usable model, then writes
 * them in turn behind a fixed header until the target size is reached. The lexer finds the section
 * bounds; a lighter character scan does the renumbering, so that all other bytes pass through
 * unchanged. The running offset links the copies: it grows by the largest number of the body just
 * written, plus one.
 */
#include "step_synth.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "step_file/step_lexer.h"

namespace morvalden {
namespace {

struct Body {
    std::string text;        // DATA section contents, all sections of the file
    std::uint64_t max_id = 0;
};

// `keyword` must be given in upper case; only the token's letters are folded.
bool is_keyword(const StepToken& token, std::string_view keyword)
{
    if (token.kind != StepTokenKind::Ident || token.text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        char c = token.text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != keyword[i]) return false;
    }
    return true;
}

// The DATA bodies of a model found with the lexer, so that keywords inside
// strings or comments are not taken for sections.
bool data_body(std::string_view text, Body& body)
{
    StepLexer lexer{text, 0};
    StepToken token;
    LexError error;
    std::size_t start = std::string_view::npos;
    while (next_step_token(lexer, token, error)) {
        if (token.kind == StepTokenKind::Eof) return !body.text.empty();
        // Counts references as well as definitions, over the whole file, so no number in the body
        // can exceed max_id.
        if (token.kind == StepTokenKind::Hash && token.hash > body.max_id) body.max_id = token.hash;
        if (start == std::string_view::npos && is_keyword(token, "DATA")) {
            // Only a plain `DATA;` opens a section; with anything else before the semicolon the
            // model is refused.
            if (!next_step_token(lexer, token, error)) return false;
            if (token.kind != StepTokenKind::Semi) return false;
            start = lexer.cursor;
        } else if (start != std::string_view::npos && is_keyword(token, "ENDSEC")) {
            // The cursor stands just past ENDSEC, so stepping back its 6 letters ends the body
            // before the keyword.
            body.text.append(text.substr(start, lexer.cursor - 6 - start));
            body.text += '\n';
            start = std::string_view::npos;
        }
    }
    std::fprintf(stderr, "step_synth: %s at byte %zu\n", error.message.c_str(), error.offset);
    return false;
}

// Copies `body` with every instance number outside literals and comments raised by `offset`.
void append_renumbered(std::string& out, std::string_view body, std::uint64_t offset)
{
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < body.size()) {
                if (body[j] == c) {
                    // A doubled apostrophe is part of the string, so `'it''s #5'` is copied whole
                    // and its #5 is not renumbered. Double-quoted literals have no such escape.
                    if (c == '\'' && j + 1 < body.size() && body[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(body.substr(i, j + 1 - i));
            i = j + 1;
        } else if (c == '/' && i + 1 < body.size() && body[i + 1] == '*') {
            const std::size_t close = body.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? body.size() : close + 2;
            out.append(body.substr(i, end - i));
            i = end;
        } else if (c == '#' && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '9') {
            // The number is rewritten from its value, so leading zeros vanish alike in definitions
            // and references: #007 with offset 10 becomes #17.
            std::uint64_t number = 0;
            std::size_t j = i + 1;
            while (j < body.size() && body[j] >= '0' && body[j] <= '9') number = number * 10 + static_cast<std::uint64_t>(body[j++] - '0');
            out += '#';
            out += std::to_string(number + offset);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
}

}  // namespace

bool write_synthetic_step(const std::string& output, std::uint64_t target_bytes, const std::vector<std::string>& models)
{
    std::vector<Body> bodies;
    for (const std::string& path : models) {
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Body body;
        // A path that cannot be opened reads as empty text, yields no DATA body and is skipped
        // here too; the other models still count.
        if (!in.bad() && data_body(text, body)) bodies.push_back(std::move(body));
        else std::fprintf(stderr, "step_synth: skipped %s\n", path.c_str());
    }
    if (bodies.empty()) return false;

    std::ofstream out(output, std::ios::binary);
    const std::string head = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('synthetic benchmark model'),'2;1');\n"
                             "FILE_NAME('synthetic.stp','2024-01-01T00:00:00',(''),(''),'step_synth','','');\n"
                             "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    out << head;
    std::uint64_t written = head.size();
    std::uint64_t offset = 0;
    std::string chunk;
    // Size is checked between copies only, so the file passes the target by up to one copy. A
    // target below the header size gives an empty DATA section.
    for (std::size_t copy = 0; written < target_bytes; ++copy) {
        const Body& body = bodies[copy % bodies.size()];
        chunk.clear();
        append_renumbered(chunk, body.text, offset);
        out << chunk;
        written += chunk.size();
        // The extra 1 keeps a #0 of the next copy clear of this one's largest number: after a
        // maximum of 50 the offset is 51, and #1 becomes #52.
        offset += body.max_id + 1;
    }
    out << "ENDSEC;\nEND-ISO-10303-21;\n";
    return static_cast<bool>(out);
}

}  // namespace morvalden
