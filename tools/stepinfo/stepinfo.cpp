// Developer's look at exchange files: token count, instance count, the most
// frequent entities and parsing speed, or the syntax error. With --units, the
// length and plane-angle factors; with --brep, every representation item
// turned into a B-rep (faces, loops, coedges, model size) and every wireframe
// curve set (curves, segments). Not installed.
//
//   stepinfo [--top N] [--units] [--brep] FILE...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "step_file/file_text.h"
#include "step_file/step_lexer.h"
#include "step_file/step_parser.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_units.h"
#include "support/step_item_sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

// Replaces the contents of `bytes`. An empty file succeeds with no bytes; false means that the
// file did not open or that reading broke off.
bool read_file(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Makes two separately timed passes over the same file: the lexer alone on text decoded
// beforehand, then the full parse from the raw bytes. The first speed therefore leaves out
// decoding. A syntax error is printed to standard output and ends the report, without reaching the
// caller.
void report(const char* path, const std::vector<std::uint8_t>& bytes, std::size_t top)
{
    std::printf("%s: %zu bytes\n", path, bytes.size());

    // Tokens of the decoded text, lexer alone.
    const morvalden::DecodedText decoded = morvalden::decode_file_text(bytes);
    morvalden::StepLexer lexer{decoded.view(), 0};
    morvalden::StepToken token;
    morvalden::LexError lex_error;
    // The end token is not counted. A lexical error just ends the count; the parse below reports
    // errors in its own way.
    std::uint64_t tokens = 0;
    const auto lex_start = Clock::now();
    while (morvalden::next_step_token(lexer, token, lex_error) && token.kind != morvalden::StepTokenKind::Eof) ++tokens;
    const double lex_seconds = seconds_since(lex_start);
    // Speed is in units of 10^6 raw file bytes, so 2,000,000 bytes in 0.01 s show as 200 MB/s. The
    // lower bound on the time avoids dividing by zero when a tiny file takes less than a clock
    // tick.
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

    // Pairs of instance count and name id. Names without instances are left out, so they cannot
    // fill places in the list.
    std::vector<std::pair<std::size_t, std::uint32_t>> counts;
    for (std::uint32_t id = 0; id < model.instances_by_name.size(); ++id) {
        if (!model.instances_by_name[id].empty()) counts.emplace_back(model.instances_by_name[id].size(), id);
    }
    // Largest count first, and equal counts by lower name id, which makes the order the same on
    // each run: (5,2), (9,7), (5,1) become (9,7), (5,1), (5,2).
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < counts.size() && i < top; ++i) {
        const std::string_view name = model.entity_names.name(counts[i].second);
        // The name is a view with no promised terminating zero, so its length is passed along.
        std::printf("  %10zu %.*s\n", counts[i].first, static_cast<int>(name.size()), name.data());
    }
}

// Loads the file again from its path, independently of the bytes main has read. The unit line
// comes first, then B-reps item by item, then wireframes by representation. A load error is
// printed to standard output and does not change the exit status.
void report_geometry(const char* path, bool units, bool brep)
{
    auto loaded = morvalden::test::load_bound_step_file(path);
    if (const auto* error = std::get_if<std::string>(&loaded)) {
        std::printf("%s: error: %s\n", path, error->c_str());
        return;
    }
    const morvalden::StepModel& model = std::get<morvalden::StepModel>(loaded);
    if (units) {
        const morvalden::LengthUnitResult length = morvalden::resolve_length_unit(model);
        std::printf("%s: metres per unit %.17g%s, plane angle factor %.17g\n", path, length.metres_per_unit,
                    length.found ? "" : " (none found)", morvalden::plane_angle_factor(model));
    }
    if (!brep) return;
    for (const auto& entry : morvalden::test::step_representation_items(model)) {
        // A fresh list for each item, so faces of one item never count towards the next. Items
        // that yield no faces print nothing.
        std::vector<morvalden::PlacedFace> faces;
        morvalden::collect_representation_faces(model, entry.item_id, morvalden::Transform{}, 0, faces);
        if (!faces.empty()) {
            const morvalden::StepBrep result = morvalden::read_step_faces_into_brep(model, faces);
            std::size_t with_surface = 0;
            // Adds 1 for a face that has a surface and 0 for one without, so `surfaces` below
            // `faces` shows how many surfaces are absent.
            for (const auto& face : result.brep.faces) with_surface += face.surface.has_value();
            std::printf("%s: #%llu item #%llu faces=%zu surfaces=%zu loops=%zu coedges=%zu size=%.9g\n", path,
                        static_cast<unsigned long long>(entry.representation_id),
                        static_cast<unsigned long long>(entry.item_id), result.brep.faces.size(), with_surface,
                        result.brep.loops.size(), result.brep.coedges.size(), result.model_size);
            continue;
        }
    }
    // Wireframe representations: those whose items hold a geometric set.
    std::unordered_set<std::uint64_t> reported;
    for (const auto& entry : morvalden::test::step_representation_items(model)) {
        const auto item = morvalden::instance_by_id(model, entry.item_id);
        if (!item) continue;
        const std::string_view entity = morvalden::instance_entity_name(*item);
        if (entity != "GEOMETRIC_SET" && entity != "GEOMETRIC_CURVE_SET") continue;
        // Curves are collected for the whole representation, so one with several sets is reported
        // only once. The insertion has to follow the entity test: otherwise an item of another
        // type would mark the representation as done before its set is reached.
        if (!reported.insert(entry.representation_id).second) continue;
        const auto curves = morvalden::collect_wireframe_curves(model, entry.representation_id);
        std::size_t segments = 0;
        for (const auto& c : curves) segments += c.segments.size();
        std::printf("%s: #%llu wireframe curves=%zu segments=%zu\n", path,
                    static_cast<unsigned long long>(entry.representation_id), curves.size(), segments);
    }
}

}  // namespace

// Arguments are handled strictly from left to right, so an option affects only the files after it:
// `a.stp --units b.stp` gives the plain report for the first and the units for the second. --units
// and --brep stay on once set.
int main(int argc, char** argv)
{
    std::size_t top = 10;
    int status = 0;
    bool units = false;
    bool brep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--units") {
            units = true;
            continue;
        }
        if (arg == "--brep") {
            brep = true;
            continue;
        }
        // As the last argument, --top has no value to take and is treated as a file name.
        if (arg == "--top" && i + 1 < argc) {
            // Negative values become 0, which lists no names; cast directly, -1 would turn into a
            // huge limit and list them all. Text that is not a number also gives 0.
            top = static_cast<std::size_t>(std::max(0L, std::strtol(argv[++i], nullptr, 10)));
            continue;
        }
        std::vector<std::uint8_t> bytes;
        // An unreadable file sets the exit status to 1, but the files after it are still handled.
        if (!read_file(argv[i], bytes)) {
            std::fprintf(stderr, "stepinfo: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        // Either geometry option replaces the plain report, so --top has no effect then.
        if (units || brep) {
            report_geometry(argv[i], units, brep);
        } else {
            report(argv[i], bytes, top);
        }
    }
    // Without arguments the loop above has not run, so checking here is early enough. Options
    // without a file print nothing and return 0.
    if (argc < 2) {
        std::fprintf(stderr, "usage: stepinfo [--top N] [--units] [--brep] FILE...\n");
        return 2;
    }
    return status;
}
