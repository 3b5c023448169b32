#include "iges_reader/iges_text_encoding.h"

#include <vector>

#include "codec/utf8_text.h"
#include "step_file/encoding_detector.h"
#include "step_file/file_text.h"

namespace morvalden {
namespace {

// Every text of the file that a person wrote, in file order: the Start text,
// the Global texts, then each entity's label and its string parameters.
// Numbers and delimiters stay as parsed byte for character.
template <typename Visit>
void for_each_file_text(IgesFile& file, Visit&& visit)
{
    visit(file.start_text);
    IgesGlobal& g = file.global;
    for (std::string* text : {&g.product_id, &g.file_name, &g.native_system_id, &g.preprocessor_version,
                              &g.unit_name, &g.author, &g.organisation}) {
        visit(*text);
    }
    // Entries that name one record share its values: each record is visited
    // once, so the detector counts its texts once.
    std::vector<bool> visited(file.values.size(), false);
    for (IgesEntity& entity : file.entities) {
        visit(entity.label);
        if (entity.parameters.empty()) continue;
        const auto first = static_cast<std::size_t>(entity.parameters.data() - file.values.data());
        if (visited[first]) continue;
        visited[first] = true;
        for (std::size_t i = first; i < first + entity.parameters.size(); ++i) {
            if (auto* text = std::get_if<IgesText>(&file.values.data()[i])) {
                if (text->view().empty()) continue;
                std::string s = text->str();
                visit(s);
                *text = IgesText(std::move(s));
            }
        }
    }
}

// The bytes a text read byte for character came from.
void append_latin1_bytes(std::vector<std::uint8_t>& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = next_utf8(text, i);
        out.push_back(static_cast<std::uint8_t>(step.code <= 0xFF ? step.code : '?'));
        i += step.length;
    }
}

}  // namespace

std::variant<IgesFile, std::string> parse_legacy_iges_text(std::span<const std::uint8_t> bytes)
{
    auto parsed = parse_iges_file(latin1_to_utf8(bytes));
    auto* file = std::get_if<IgesFile>(&parsed);
    if (!file) return parsed;

    // The detector sees the texts alone: the digits and blanks of the cards
    // would pull its guess towards plain ASCII.
    EncodingDetector detector = new_encoding_detector();
    std::vector<std::uint8_t> chunk;
    for_each_file_text(*file, [&](std::string& text) {
        chunk.clear();
        append_latin1_bytes(chunk, text);
        if (!chunk.empty()) feed_encoding_detector(detector, chunk, false);
    });
    feed_encoding_detector(detector, {}, true);
    const std::string encoding(guess_encoding(detector));

    for_each_file_text(*file, [&](std::string& text) { text = redecode_latin1_text(encoding, text); });
    file->diagnostics.push_back(format_not_utf8_warning(encoding));
    return parsed;
}

}  // namespace morvalden
