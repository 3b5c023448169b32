#include "iges_reader/iges_file.h"

#include <utility>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/numeric.h"
#include "iges_reader/iges_text_encoding.h"

namespace morvalden {
namespace {

std::string joined_texts(std::span<const IgesCard> cards, IgesSection section)
{
    std::string out;
    for (const IgesCard& card : cards) {
        if (card.section == section) out.append(card.text);
    }
    return out;
}

std::string_view without_byte_order_mark(std::string_view text) noexcept
{
    // A mark left in place would make the first line one character longer,
    // so that its section letter no longer stands in column 73.
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

}  // namespace

std::variant<IgesFile, std::string> parse_iges_file(std::string_view text)
{
    auto split = split_iges_cards(text);
    if (auto* error = std::get_if<std::string>(&split)) return std::move(*error);
    const std::vector<IgesCard>& cards = std::get<std::vector<IgesCard>>(split);

    IgesFile file;
    std::string start = joined_texts(cards, IgesSection::Start);
    const std::string_view kept = trim_unicode_white_space(start);
    start.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - start.data()));
    file.start_text = std::move(start);

    auto global = decode_iges_global(joined_texts(cards, IgesSection::Global));
    if (auto* error = std::get_if<std::string>(&global)) return std::move(*error);
    DecodedIgesGlobal& decoded = std::get<DecodedIgesGlobal>(global);
    file.global = std::move(decoded.global);
    file.diagnostics = std::move(decoded.diagnostics);

    auto entities = build_iges_entities(cards, file.global.delimiters);
    if (auto* error = std::get_if<std::string>(&entities)) return std::move(*error);
    file.entities = std::move(std::get<std::vector<IgesEntity>>(entities));

    file.index.reserve(file.entities.size());
    for (std::uint64_t i = 0; i < file.entities.size(); ++i) file.index[file.entities[i].de_number] = i;
    const double extent = iges_geometry_extent(file);
    file.model_size = extent > 0.0 ? extent : max_ignore_nan(file.global.maximum_coordinate, 1.0);
    return file;
}

std::variant<IgesFile, std::string> decode_iges_text(std::span<const std::uint8_t> bytes)
{
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view text = without_byte_order_mark(raw);
    if (is_valid_utf8(text)) return parse_iges_file(text);
    return parse_legacy_iges_text(bytes.subspan(raw.size() - text.size()));
}

std::optional<std::uint64_t> iges_entity_position(const IgesFile& file, std::uint64_t de_number) noexcept
{
    const auto found = file.index.find(de_number);
    if (found == file.index.end() || found->second >= file.entities.size()) return std::nullopt;
    return found->second;
}

const IgesEntity* iges_entity_by_de(const IgesFile& file, std::uint64_t de_number) noexcept
{
    const std::optional<std::uint64_t> at = iges_entity_position(file, de_number);
    return at ? &file.entities[static_cast<std::size_t>(*at)] : nullptr;
}

}  // namespace morvalden
