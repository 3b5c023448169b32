/*
 * Turns the bytes of an IGES file into an IgesFile and finds entities in it by DE number.
 * decode_iges_text drops a byte order mark and hands valid UTF-8 to parse_iges_file, other bytes
 * to the legacy decoder. The parse depends on its order: cards, then the Global section, whose
 * delimiters the entities are read with, then the index, then the model size. build_iges_de_index
 * and iges_entity_position share one rule for which numbers belong in the flat table, so a change
 * to one needs the same change in the other.
 */
#include "iges_reader/iges_file.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/numeric.h"
#include "iges_reader/iges_text_encoding.h"

namespace morvalden {
namespace {

// Texts are joined in card order with nothing put between them, so a value that runs over the end
// of one card continues on the next.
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

IgesDeIndex build_iges_de_index(std::span<const IgesEntity> entities)
{
    IgesDeIndex index;
    // Odd numbers up to twice the entry count (and a little beyond, for
    // gaps) go in the table: its size is bounded by the entries read.
    const std::uint64_t table_limit = 2 * static_cast<std::uint64_t>(entities.size()) + 64;
    // Slots hold position + 1 in 32 bits. With a list too long for that, largest_odd stays 0, the
    // table stays empty and all entities go to the sorted list.
    const bool positions_fit = entities.size() < std::numeric_limits<std::uint32_t>::max();
    std::uint64_t largest_odd = 0;
    for (const IgesEntity& e : entities) {
        if (positions_fit && e.de_number % 2 == 1 && e.de_number <= table_limit)
            largest_odd = std::max(largest_odd, e.de_number);
    }
    // The table ends at the largest odd number within the limit: DE 7 as the largest gives 4
    // slots. Ten entities set the limit to 84, so at most 42 slots.
    if (largest_odd > 0) index.odd.assign(static_cast<std::size_t>((largest_odd - 1) / 2 + 1), 0);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::uint64_t de = entities[i].de_number;
        if (de % 2 == 1 && (de - 1) / 2 < index.odd.size()) {
            // A repeated number overwrites the slot, so here too the later entity wins.
            index.odd[static_cast<std::size_t>((de - 1) / 2)] = static_cast<std::uint32_t>(i + 1);
        } else {
            index.others.emplace_back(de, i);
        }
    }
    // The later of two entries with one number wins: a stable sort keeps
    // them in entry order, and the last of each run is kept.
    std::stable_sort(index.others.begin(), index.others.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Compacts in place: (2,0), (2,5), (4,1) becomes (2,5), (4,1). The binary search in
    // iges_entity_position needs this sorted order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < index.others.size(); ++i) {
        if (i + 1 < index.others.size() && index.others[i + 1].first == index.others[i].first) continue;
        index.others[kept++] = index.others[i];
    }
    index.others.resize(kept);
    return index;
}

std::variant<IgesFile, std::string> parse_iges_file(std::string_view text)
{
    IgesCardList cards;
    if (std::optional<std::string> error = split_iges_cards_into(text, cards)) return std::move(*error);

    IgesFile file;
    std::string start = joined_texts(cards, IgesSection::Start);
    const std::string_view kept = trim_unicode_white_space(start);
    // Only white space at the end is cut: in "  AB  " the kept part starts at 2 and ends at 4,
    // which leaves "  AB". The view points into start, so the length is taken before the string is
    // moved.
    start.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - start.data()));
    file.start_text = std::move(start);

    auto global = decode_iges_global(joined_texts(cards, IgesSection::Global));
    if (auto* error = std::get_if<std::string>(&global)) return std::move(*error);
    DecodedIgesGlobal& decoded = std::get<DecodedIgesGlobal>(global);
    file.global = std::move(decoded.global);
    file.diagnostics = std::move(decoded.diagnostics);

    auto entities = build_iges_entities(cards, file.global.delimiters);
    if (auto* error = std::get_if<std::string>(&entities)) return std::move(*error);
    IgesEntities& built = std::get<IgesEntities>(entities);
    file.values = std::move(built.values);
    file.entities = std::move(built.entities);

    file.index = build_iges_de_index(file.entities);
    const double extent = iges_geometry_extent(file);
    // The extent follows pointers between entities, so it is measured once the list and index are
    // in place.
    file.model_size = extent > 0.0 ? extent : max_ignore_nan(file.global.maximum_coordinate, 1.0);
    return file;
}

std::variant<IgesFile, std::string> decode_iges_text(std::span<const std::uint8_t> bytes)
{
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view text = without_byte_order_mark(raw);
    if (is_valid_utf8(text)) return parse_iges_file(text);
    // The size difference is 3 when a mark was dropped and 0 otherwise, so the legacy decoder
    // starts at the same byte as text.
    return parse_legacy_iges_text(bytes.subspan(raw.size() - text.size()));
}

std::optional<std::uint64_t> iges_entity_position(const IgesFile& file, std::uint64_t de_number) noexcept
{
    const IgesDeIndex& index = file.index;
    std::uint64_t position = 0;
    if (de_number % 2 == 1 && (de_number - 1) / 2 < index.odd.size()) {
        const std::uint32_t slot = index.odd[static_cast<std::size_t>((de_number - 1) / 2)];
        // An empty slot settles the matter: the build puts a number in the table's range nowhere
        // else, so the sorted list need not be searched.
        if (slot == 0) return std::nullopt;
        position = slot - 1;
    } else {
        const auto found = std::lower_bound(index.others.begin(), index.others.end(), de_number,
                                            [](const auto& entry, std::uint64_t de) { return entry.first < de; });
        if (found == index.others.end() || found->first != de_number) return std::nullopt;
        position = found->second;
    }
    if (position >= file.entities.size()) return std::nullopt;
    return position;
}

// The pointer refers into file.entities and holds only as long as that vector is left unchanged;
// it is null for an unknown number.
const IgesEntity* iges_entity_by_de(const IgesFile& file, std::uint64_t de_number) noexcept
{
    const std::optional<std::uint64_t> at = iges_entity_position(file, de_number);
    return at ? &file.entities[static_cast<std::size_t>(*at)] : nullptr;
}

}  // namespace morvalden
