// Developer's look at exchange files: token count, instance count, the most
// frequent entities and parsing speed, or the syntax error. Not installed.
//
//   stepinfo [--top N] FILE...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "step_file/file_text.h"
#include "step_file/step_lexer.h"
#include "step_file/step_parser.h"

namespace {

using Clock = std::chrono::steady_clock;

bool read_file(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void report(const char* path, const std::vector<std::uint8_t>& bytes, std::size_t top)
{
    std::printf("%s: %zu bytes\n", path, bytes.size());

    // Tokens of the decoded text, lexer alone.
    const morvalden::DecodedText decoded = morvalden::decode_file_text(bytes);
    morvalden::StepLexer lexer{decoded.view(), 0};
    morvalden::StepToken token;
    morvalden::LexError lex_error;
    std::uint64_t tokens = 0;
    const auto lex_start = Clock::now();
    while (morvalden::next_step_token(lexer, token, lex_error) && token.kind != morvalden::StepTokenKind::Eof) ++tokens;
    const double lex_seconds = seconds_since(lex_start);
    std::printf("  tokens: %llu (lexer %.1f MB/s)\n", static_cast<unsigned long long>(tokens),
                bytes.size() / 1e6 / std::max(lex_seconds, 1e-9));

    const auto parse_start = Clock::now();
    morvalden::StepParseResult result = morvalden::parse_step_bytes(bytes);
    const double parse_seconds = seconds_since(parse_start);
    if (const auto* error = std::get_if<morvalden::StepLoadError>(&result)) {
        std::printf("  error: %s\n", morvalden::step_load_error_text(*error).c_str());
        return;
    }
    const auto& model = std::get<morvalden::StepModel>(result);
    std::printf("  instances: %zu, entity names: %zu, values: %zu, text bytes: %zu, id index: %s\n",
                model.instances.size(), model.entity_names.size(), model.values.size(), model.text.size(),
                std::holds_alternative<morvalden::DenseIdIndex>(model.id_index) ? "dense" : "sparse");
    std::printf("  parse: %.3f ms, %.1f MB/s\n", parse_seconds * 1e3, bytes.size() / 1e6 / std::max(parse_seconds, 1e-9));
    if (model.decoding_warning) std::printf("  warning: %s\n", model.decoding_warning->c_str());

    std::vector<std::pair<std::size_t, std::uint32_t>> counts;
    for (std::uint32_t id = 0; id < model.instances_by_name.size(); ++id) {
        if (!model.instances_by_name[id].empty()) counts.emplace_back(model.instances_by_name[id].size(), id);
    }
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < counts.size() && i < top; ++i) {
        std::printf("  %10zu %s\n", counts[i].first, model.entity_names.name(counts[i].second).c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t top = 10;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--top" && i + 1 < argc) {
            top = static_cast<std::size_t>(std::max(0L, std::strtol(argv[++i], nullptr, 10)));
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (!read_file(argv[i], bytes)) {
            std::fprintf(stderr, "stepinfo: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        report(argv[i], bytes, top);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: stepinfo [--top N] FILE...\n");
        return 2;
    }
    return status;
}
