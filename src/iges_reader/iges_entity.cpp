/*
 * Directory and parameter cards are joined into entities here. Parameter cards are gathered first:
 * their text is collected until a record ends, parsed into one shared value store and indexed by
 * the sequence number of the record's first card. Each pair of directory cards is then decoded,
 * and its parameter pointer is looked up in that index to give the entity a view of its values. A
 * bad number in a directory field falls back to a default, but an odd count of directory cards or
 * a record that does not parse ends the whole build with a message.
 */
#include "iges_reader/iges_entity.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// Columns are counted from 1 and the last one is included, so 1 to 8 is a card's first field.
std::string_view field_text(const IgesCard& card, std::size_t first, std::size_t last) noexcept
{
    return trim_iges_white_space(iges_columns(card.text, first, last));
}

// An unsigned decimal number (one '+' allowed) that fits in UInt; else none.
template <class UInt>
std::optional<UInt> unsigned_field(std::string_view text) noexcept
{
    // std::from_chars does not take a leading '+', so one is removed here. The next line then
    // refuses a second sign, as in "++5" or "+-5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    UInt v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be used up, so "12A" gives none instead of 12, and so does a number
    // too large for the type.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A signed decimal number of 64 bits ('+' or '-' in front); else 0.
std::int64_t signed_field(std::string_view text) noexcept
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would read as -5, because std::from_chars accepts the minus sign
        // that is left.
        if (!text.empty() && text.front() == '-') return 0;
    }
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return v;
}

// Four numbers of two digits each, in the order in which they stand in the field.
struct Status {
    std::uint8_t blanked = 0, subordinate = 0, use_flag = 0, hierarchy = 0;
};

// Only the digits count, padded on the left: "1 0 0 0" reads as 00001000.
// The field has eight columns, so it holds at most eight digits.
Status status_field(std::string_view text) noexcept
{
    char digits[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    std::size_t count = 0;
    for (char c : text) count += c >= '0' && c <= '9';
    // Writing starts far enough to the right that the last digit lands in the last slot. "1 0 0 0"
    // has four digits, so it starts at slot 4 and the pairs are 00, 00, 10, 00: the use flag is
    // 10, not 1.
    std::size_t slot = count < 8 ? 8 - count : 0;
    for (char c : text) {
        if (c >= '0' && c <= '9' && slot < 8) digits[slot++] = c;
    }
    const auto pair = [&](int i) { return static_cast<std::uint8_t>((digits[i] - '0') * 10 + (digits[i + 1] - '0')); };
    return {pair(0), pair(2), pair(4), pair(6)};
}

// A record: its values' place in the store.
struct RecordSpan {
    // An index into the store, not a pointer, so it still holds after the store has been moved
    // into the result.
    std::size_t first = 0;
    std::size_t count = 0;
};

struct GatheredRecords {
    IgesValueStore values;
    std::vector<RecordSpan, IgesBlockAllocator<RecordSpan>> records;
    // (first card's sequence number, record), sorted by number, one per number:
    // of two records that start at one number, the later is kept.
    using Key = std::pair<std::uint64_t, std::size_t>;
    std::vector<Key, IgesBlockAllocator<Key>> by_key;

    // A binary search, so it gives right answers only after sort_record_keys has run.
    std::optional<std::size_t> find(std::uint64_t key) const noexcept
    {
        const auto found = std::lower_bound(by_key.begin(), by_key.end(), key,
                                            [](const auto& entry, std::uint64_t k) { return entry.first < k; });
        if (found == by_key.end() || found->first != key) return std::nullopt;
        return found->second;
    }
};

// Records come in card order, so their numbers are nearly always ascending
// already and the sort only checks that.
void sort_record_keys(GatheredRecords& out)
{
    // The sort must be stable: records with equal numbers then stay in card order, and the last of
    // each run is the later one in the file.
    const auto by_number = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(out.by_key.begin(), out.by_key.end(), by_number))
        std::stable_sort(out.by_key.begin(), out.by_key.end(), by_number);
    std::size_t kept = 0;
    // An entry is passed over when the next has the same number. Keys (1, 0), (3, 1), (3, 2), (5,
    // 3) become (1, 0), (3, 2), (5, 3). Writing in place works because kept never gets ahead of i.
    for (std::size_t i = 0; i < out.by_key.size(); ++i) {
        if (i + 1 < out.by_key.size() && out.by_key[i + 1].first == out.by_key[i].first) continue;
        out.by_key[kept++] = out.by_key[i];
    }
    out.by_key.resize(kept);
}

// The record's length is the growth of the store during parsing. On an error no key or span is
// added, though the store may already hold some values, so the caller has to give up the whole
// result.
std::optional<std::string> store_record(std::string_view text, std::uint64_t key, IgesDelimiters delimiters,
                                        GatheredRecords& out)
{
    const std::size_t first = out.values.size();
    if (auto error = parse_free_format_record_into(text, delimiters, out.values)) return error;
    out.by_key.emplace_back(key, out.records.size());
    out.records.push_back({first, out.values.size() - first});
    return std::nullopt;
}

// How many bytes of the text equal `byte`, eight a step: a byte of x ^ b is
// zero just where the text holds b, and each zero byte raises the top bit of
// its own byte alone, which counts it once.
std::size_t count_byte(std::string_view text, char byte) noexcept
{
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
    std::size_t count = 0;
    std::size_t i = 0;
    while (i + 8 <= text.size()) {
        // Up to 31 words add into the byte lanes, so that the eight lanes
        // still sum within one byte.
        std::uint64_t lanes = 0;
        // Each lane gains at most 1 per word, so 31 words sum to at most 31 * 8 = 248. A 32nd
        // could bring the sum to 256, which does not fit in a byte.
        for (int k = 0; k < 31 && i + 8 <= text.size(); ++k, i += 8) {
            std::uint64_t word = 0;
            // Copying the bytes avoids an unaligned read. The byte order of the machine does not
            // matter, as matches are only counted.
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t x = word ^ pattern;
            // For a byte of x equal to 0, the sum is 7F and the complement 80. For 01 the sum is
            // 80, which makes the OR FF and the complement 0; for 80 the x term itself sets the
            // top bit. A lane's sum is at most 7F + 7F = FE, so nothing carries into the next
            // byte.
            const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
            lanes += zero >> 7;
        }
        // The multiplication adds all eight lanes into the top byte, and the shift brings that sum
        // down.
        count += static_cast<std::size_t>((lanes * kOnes) >> 56);
    }
    // The last bytes, fewer than eight, are compared one at a time.
    for (; i < text.size(); ++i) count += text[i] == byte;
    return count;
}

// At most one value per parameter delimiter and one more per record, and a
// record per card at most: a bound on the values of all records, found
// before parsing so that the store is sized once.
std::size_t value_bound(std::span<const IgesCard> cards, IgesDelimiters delimiters)
{
    // The delimiter is a code point and may take several bytes in UTF-8. A single byte goes
    // through the fast counter, a longer one through a text search. Delimiters inside string
    // values are counted too, which only makes the bound larger.
    std::string delimiter;
    append_utf8(delimiter, delimiters.parameter);
    const std::size_t length = delimiter.size();
    std::size_t bound = 1;
    for (const IgesCard& card : cards) {
        if (card.section != IgesSection::Parameter) continue;
        const std::string_view columns = iges_columns(card.text, 1, 64);
        ++bound;
        if (length == 1) {
            bound += count_byte(columns, delimiter[0]);
        } else {
            for (std::size_t at = columns.find(delimiter); at != std::string_view::npos;
                 at = columns.find(delimiter, at + length)) {
                ++bound;
            }
        }
    }
    return bound;
}

// `expected` records are room made ahead: one per entry, as most files have.
std::variant<GatheredRecords, std::string> gather_parameter_records(std::span<const IgesCard> cards,
                                                                    IgesDelimiters delimiters, std::size_t expected)
{
    GatheredRecords out;
    out.values = IgesValueStore(value_bound(cards, delimiters));
    out.records.reserve(expected);
    out.by_key.reserve(expected);
    IgesRecordScanner scanner(delimiters);
    std::string buffer;
    bool open = false;
    std::uint64_t key = 0;
    for (const IgesCard& card : cards) {
        // Cards of other sections are passed over without ending an open record.
        if (card.section != IgesSection::Parameter) continue;
        if (!open) {
            // A record is known by the number of its first card, which is what a directory entry's
            // parameter pointer names.
            key = card.sequence;
            open = true;
        }
        // Only columns 1 to 64 hold parameter data; what follows them on the card must not get
        // into the record's text.
        const std::string_view columns = iges_columns(card.text, 1, 64);
        buffer.append(columns);
        // The buffer keeps growing until the scanner reports the end of the record. The next
        // record then begins with the next parameter card.
        if (!scanner.feed(columns)) continue;
        if (auto error = store_record(buffer, key, delimiters, out)) return std::move(*error);
        buffer.clear();
        open = false;
    }
    // A last record without its terminator is still parsed, unless only white space was left over.
    if (open && !trim_unicode_white_space(buffer).empty()) {
        if (auto error = store_record(buffer, key, delimiters, out)) return std::move(*error);
    }
    sort_record_keys(out);
    return out;
}

// The same columns mean different things on the two cards: 65 to 72 hold the status on the first
// and the subscript on the second. An unreadable type becomes 0, the null entity.
IgesEntity decode_entry(const IgesCard& a, const IgesCard& b)
{
    IgesEntity e;
    e.entity_type = unsigned_field<std::uint32_t>(field_text(a, 1, 8)).value_or(0);
    e.form = unsigned_field<std::uint32_t>(field_text(b, 33, 40)).value_or(0);
    e.de_number = a.sequence;
    const std::uint64_t matrix = unsigned_field<std::uint64_t>(field_text(a, 49, 56)).value_or(0);
    // A matrix pointer of 0 means no matrix, so the field stays empty and the entity is used
    // unplaced.
    if (matrix != 0) e.transform = matrix;
    e.label = std::string(field_text(b, 57, 64));
    e.subscript = signed_field(field_text(b, 65, 72));
    e.level = signed_field(field_text(a, 33, 40));
    e.colour = signed_field(field_text(b, 17, 24));
    const Status s = status_field(field_text(a, 65, 72));
    // Only the value 1 hides an entity; any other value leaves it visible.
    e.blanked = s.blanked == 1;
    e.subordinate = s.subordinate;
    e.use_flag = s.use_flag;
    e.hierarchy = s.hierarchy;
    return e;
}

}  // namespace

std::variant<IgesEntities, std::string> build_iges_entities(std::span<const IgesCard> cards, IgesDelimiters delimiters)
{
    // A first pass counts the directory cards so that the list is allocated once. The list holds
    // pointers into the caller's cards, which are used only during this call.
    std::size_t directory_cards = 0;
    for (const IgesCard& card : cards) directory_cards += card.section == IgesSection::Directory;
    std::vector<const IgesCard*, IgesBlockAllocator<const IgesCard*>> directory;
    directory.reserve(directory_cards);
    for (const IgesCard& card : cards) {
        if (card.section == IgesSection::Directory) directory.push_back(&card);
    }
    if (directory.size() % 2 != 0) {
        std::string message = "the directory has ";
        append_number(message, static_cast<std::uint64_t>(directory.size()));
        message += " cards, which is not a whole number of entries";
        return message;
    }
    auto gathered = gather_parameter_records(cards, delimiters, directory.size() / 2);
    if (auto* error = std::get_if<std::string>(&gathered)) return std::move(*error);
    GatheredRecords& records = std::get<GatheredRecords>(gathered);

    IgesEntities out;
    // The store goes into the result before any view of it is taken, so the entities refer to the
    // store they are returned with.
    out.values = std::move(records.values);
    out.entities.reserve(directory.size() / 2);
    for (std::size_t i = 0; i < directory.size(); i += 2) {
        IgesEntity& e = out.entities.emplace_back(decode_entry(*directory[i], *directory[i + 1]));
        const std::uint64_t pointer = unsigned_field<std::uint64_t>(field_text(*directory[i], 9, 16)).value_or(0);
        // An entry whose pointer is 0, unreadable or matches no record is kept, with no
        // parameters. Two entries that name the same record both get a view of the same values.
        if (const std::optional<std::size_t> found = records.find(pointer)) {
            const RecordSpan& r = records.records[*found];
            e.parameters = out.values.view(r.first, r.count);
        }
    }
    return out;
}

// The name serves as a node's kind and stands in for a missing label. Having a name here does not
// mean that a type is drawn: a plane (108) is named but is neither a curve nor a surface type for
// the document reader.
std::string_view iges_entity_type_name(std::uint32_t entity_type) noexcept
{
    switch (entity_type) {
    case 0: return "null";
    case 100: return "circular arc";
    case 102: return "composite curve";
    case 104: return "conic arc";
    case 106: return "copious data";
    case 108: return "plane";
    case 110: return "line";
    case 112: return "parametric spline curve";
    case 114: return "parametric spline surface";
    case 116: return "point";
    case 118: return "ruled surface";
    case 120: return "surface of revolution";
    case 122: return "tabulated cylinder";
    case 124: return "transformation matrix";
    case 126: return "rational B-spline curve";
    case 128: return "rational B-spline surface";
    case 130: return "offset curve";
    case 140: return "offset surface";
    case 141: return "boundary";
    case 142: return "curve on a parametric surface";
    case 143: return "bounded surface";
    case 144: return "trimmed parametric surface";
    case 186: return "manifold solid B-rep object";
    case 190: return "plane surface";
    case 192: return "right circular cylindrical surface";
    case 194: return "right circular conical surface";
    case 196: return "spherical surface";
    case 198: return "toroidal surface";
    case 308: return "subfigure definition";
    case 314: return "colour definition";
    case 402: return "associativity instance";
    case 406: return "property";
    case 408: return "singular subfigure instance";
    case 502: return "vertex list";
    case 504: return "edge list";
    case 508: return "loop";
    case 510: return "face";
    case 512: return "shell";
    case 514: return "manifold solid";
    default: return "unknown";
    }
}

}  // namespace morvalden
