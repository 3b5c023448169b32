/*
 * Splits the model into cards by section letter, joins its parameter cards into records, then
 * writes records and directory entries once per copy with moved entry numbers. The parameter cards
 * are built in a buffer before the directory, because a directory entry holds the number of its
 * first parameter card and their count; `placed` carries both across. The output then follows the
 * file order: start, global, directory, parameters and a closing card with the four section
 * counts. Start and global cards are written once, whatever the number of copies.
 */
#include "iges_synth.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace morvalden {
namespace {

struct Card {
    std::string columns;  // columns 1-72
    char section = ' ';
};

// Lines under 73 characters have no section letter and are dropped. The old sequence number in
// columns 74-80 is not kept, since put_card numbers the cards anew.
std::vector<Card> cards_of(std::string_view text)
{
    std::vector<Card> cards;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 73) continue;
        cards.push_back({std::string(line.substr(0, 72)), line[72]});
    }
    return cards;
}

// Blank or non-numeric fields read as 0, which callers treat as no pointer. Reading stops at the
// first character that is not a digit, and the '+' goes first because from_chars does not accept
// one.
std::int64_t number_of(std::string_view field)
{
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    std::int64_t v = 0;
    std::from_chars(field.data(), field.data() + field.size(), v);
    return v;
}

// The fields of a record up to its ';', each trimmed; Hollerith strings whole.
std::vector<std::string> fields_of(std::string_view record)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        while (at < record.size() && record[at] == ' ') ++at;
        std::size_t digits = at;
        while (digits < record.size() && record[digits] >= '0' && record[digits] <= '9') ++digits;
        std::size_t end = at;
        // The count before the H says how many characters to jump over, so separators inside the
        // string do not end the field: in `5HA,B;C,7;` the first field is `5HA,B;C`.
        if (digits > at && digits < record.size() && record[digits] == 'H') {
            const std::size_t count = static_cast<std::size_t>(number_of(record.substr(at, digits - at)));
            end = std::min(record.size(), digits + 1 + count);
        }
        while (end < record.size() && record[end] != ',' && record[end] != ';') ++end;
        std::string field(record.substr(at, end - at));
        while (!field.empty() && field.back() == ' ') field.pop_back();
        fields.push_back(std::move(field));
        // Text after the ';' is ignored, and a record without one ends with its last field. Even
        // an empty record yields one field, so fields.front() is valid in pointer_fields.
        if (end >= record.size() || record[end] == ';') return fields;
        at = end + 1;
    }
}

// Positions (in `fields`, where field 0 is the entity type) of the pointers of
// the entity types a model of trimmed surfaces uses.
std::vector<std::size_t> pointer_fields(const std::vector<std::string>& fields)
{
    // Parameter k is field k + 1, since field 0 is the type; a missing one counts as 0.
    const auto parameter = [&](std::size_t k) { return k + 1 < fields.size() ? number_of(fields[k + 1]) : 0; };
    // `first` is a parameter index too. The size check stops a count larger than the record from
    // running past its end.
    const auto run = [&](std::vector<std::size_t>& out, std::size_t first, std::int64_t count) {
        for (std::int64_t i = 0; i < count && first + 1 + static_cast<std::size_t>(i) < fields.size(); ++i)
            out.push_back(first + 1 + static_cast<std::size_t>(i));
    };
    std::vector<std::size_t> out;
    switch (number_of(fields.front())) {
    case 102:
    // The member count comes first, then the members: `102,3,5,7,9;` gives positions 2, 3 and 4.
    case 402: run(out, 1, parameter(0)); break;
    case 120: out = {1, 2}; break;
    case 142: out = {2, 3, 4}; break;
    case 143: out.push_back(2); run(out, 3, parameter(2)); break;
    case 144: out = {1, 4}; run(out, 4, parameter(2)); break;
    case 141: {
        out.push_back(3);
        // Field 4 holds the number of groups, and k is the parameter index where the next group
        // starts: a curve pointer, a flag, a count l and l more pointers. In
        // `141,1,3,11,2,21,1,1,31,23,1,0;` the groups start at k = 4 and k = 8, and the positions
        // found are 3, 5, 8 and 9.
        std::size_t k = 4;
        for (std::int64_t c = 0; c < parameter(3) && k + 1 < fields.size(); ++c) {
            out.push_back(k + 1);
            const std::int64_t l = parameter(k + 2);
            run(out, k + 3, l);
            k += 3 + static_cast<std::size_t>(l > 0 ? l : 0);
        }
        break;
    }
    default: break;
    }
    // The fixed positions above are not checked against a short record; dropping those past its
    // end keeps the caller's fields[i] valid.
    std::erase_if(out, [&](std::size_t i) { return i >= fields.size(); });
    return out;
}

// Zero means no pointer and stays as written. A negative pointer moves away from zero to keep its
// sign: -5 with offset 10 becomes -15.
std::string shifted(std::string_view field, std::int64_t offset)
{
    const std::int64_t v = number_of(field);
    if (v == 0) return std::string(field);
    return std::to_string(v < 0 ? v - offset : v + offset);
}

std::string right_aligned(std::int64_t v, std::size_t width)
{
    std::string s = std::to_string(v);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

struct Record {
    std::vector<std::string> fields;
    std::uint64_t de = 0;  // the entry it belongs to
};

// Parameter cards of one record: fields are never split, except a field longer
// than a whole card.
std::vector<std::string> record_cards(const std::vector<std::string>& fields)
{
    std::vector<std::string> cards;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string piece = fields[i] + (i + 1 == fields.size() ? ";" : ",");
        // The separator counts towards the 64 columns: 60 used and a piece of 5 start a new card.
        // The test for an empty line avoids a blank card before an overlong first field.
        if (!line.empty() && line.size() + piece.size() > 64) {
            cards.push_back(std::move(line));
            line.clear();
        }
        // The line is empty here whenever the piece is overlong, so its parts stay in order: 150
        // characters make cards of 64 and 64, and 22 start the next line.
        while (piece.size() > 64) {
            cards.push_back(piece.substr(0, 64));
            piece.erase(0, 64);
        }
        line += piece;
    }
    if (!line.empty()) cards.push_back(std::move(line));
    return cards;
}

// Lays out 80 columns: 72 of data, the section letter and seven digits of sequence number. The min
// calls keep the unsigned subtractions from wrapping.
void put_card(std::string& out, std::string_view columns, char section, std::uint64_t sequence)
{
    out.append(columns);
    out.append(72 - std::min<std::size_t>(72, columns.size()), ' ');
    out.push_back(section);
    const std::string number = std::to_string(sequence);
    out.append(7 - std::min<std::size_t>(7, number.size()), '0');
    out.append(number);
    out.push_back('\n');
}

// Fields are eight columns wide and counted from 0, so field 1 is columns 9-16.
void set_field(std::string& card, std::size_t field, std::int64_t value)
{
    card.replace(8 * field, 8, right_aligned(value, 8));
}

}  // namespace

std::optional<std::string> synthetic_iges_text(std::string_view model, std::uint64_t entities)
{
    const std::vector<Card> cards = cards_of(model);
    // These point into `cards`, which must not change from here on.
    std::vector<const Card*> start, global, directory;
    std::vector<Record> records;
    std::string pending;
    std::uint64_t pending_de = 0;
    for (const Card& c : cards) {
        if (c.section == 'S') start.push_back(&c);
        if (c.section == 'G') global.push_back(&c);
        if (c.section == 'D') directory.push_back(&c);
        if (c.section != 'P') continue;
        const std::uint64_t de = static_cast<std::uint64_t>(number_of(std::string_view(c.columns).substr(64, 8)));
        // A record has no length of its own; it ends where the entry number in columns 65-72
        // changes.
        if (!pending.empty() && de != pending_de) {
            records.push_back({fields_of(pending), pending_de});
            pending.clear();
        }
        pending_de = de;
        pending += c.columns.substr(0, 64);
    }
    if (!pending.empty()) records.push_back({fields_of(pending), pending_de});
    const std::uint64_t per_copy = directory.size() / 2;
    if (per_copy == 0) return std::nullopt;
    // Rounds up to whole copies: 10 entities from a model of 4 give 3 copies, so 12 entities.
    const std::uint64_t copies = (entities + per_copy - 1) / per_copy;

    // Parameter cards first: the directory entries point at them.
    std::string parameters;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> placed;  // per copy and entry: first card, card count
    std::uint64_t sequence = 0;
    for (std::uint64_t copy = 0; copy < copies; ++copy) {
        // An entry takes two directory cards, and its number is that of the first. A model of 4
        // entries thus shifts by 8 per copy, and entry 1 becomes 9 in the second.
        const auto offset = static_cast<std::int64_t>(copy * directory.size());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> by_entry(per_copy, {0, 0});
        for (const Record& r : records) {
            std::vector<std::string> fields = r.fields;
            for (std::size_t i : pointer_fields(fields)) fields[i] = shifted(fields[i], offset);
            const std::vector<std::string> lines = record_cards(fields);
            const std::uint64_t de = r.de + static_cast<std::uint64_t>(offset);
            // Entry numbers 1, 3, 5 map to 0, 1, 2. A number of 0 wraps to a huge index, which the
            // next line rejects.
            const std::size_t entry = static_cast<std::size_t>((r.de - 1) / 2);
            if (entry < per_copy) by_entry[entry] = {sequence + 1, lines.size()};
            for (const std::string& line : lines) {
                std::string columns = line;
                columns.append(64 - columns.size(), ' ');
                columns += ' ' + right_aligned(static_cast<std::int64_t>(de), 7);
                put_card(parameters, columns, 'P', ++sequence);
            }
        }
        placed.insert(placed.end(), by_entry.begin(), by_entry.end());
    }

    std::string out;
    std::uint64_t n = 0;
    for (const Card* c : start) put_card(out, c->columns, 'S', ++n);
    n = 0;
    for (const Card* c : global) put_card(out, c->columns, 'G', ++n);
    n = 0;
    for (std::uint64_t copy = 0; copy < copies; ++copy) {
        const auto offset = static_cast<std::int64_t>(copy * directory.size());
        for (std::uint64_t e = 0; e < per_copy; ++e) {
            std::string first = directory[2 * e]->columns, second = directory[2 * e + 1]->columns;
            const auto [card, count] = placed[copy * per_copy + e];
            set_field(first, 1, static_cast<std::int64_t>(card));
            for (std::size_t field : {2, 3, 4}) {  // structure, line font, level: pointers when negative
                const std::int64_t v = number_of(std::string_view(first).substr(8 * field, 8));
                // Only negative values are pointers here: -3 with offset 8 becomes -11. Positive
                // ones are plain codes, shared by the copies.
                if (v < 0) set_field(first, field, v - offset);
            }
            for (std::size_t field : {5, 6, 7}) {  // view, matrix, label display: pointers when positive
                const std::int64_t v = number_of(std::string_view(first).substr(8 * field, 8));
                if (v > 0) set_field(first, field, v + offset);
            }
            const std::int64_t colour = number_of(std::string_view(second).substr(16, 8));
            if (colour < 0) set_field(second, 2, colour - offset);
            set_field(second, 3, static_cast<std::int64_t>(count));
            put_card(out, first, 'D', ++n);
            put_card(out, second, 'D', ++n);
        }
    }
    out += parameters;
    // n still holds the directory card count from the loop above, so it must not be reset before
    // this.
    std::string total = "S" + right_aligned(static_cast<std::int64_t>(start.size()), 7) + "G" +
                        right_aligned(static_cast<std::int64_t>(global.size()), 7) + "D" +
                        right_aligned(static_cast<std::int64_t>(n), 7) + "P" +
                        right_aligned(static_cast<std::int64_t>(sequence), 7);
    put_card(out, total, 'T', 1);
    return out;
}

bool write_synthetic_iges(const std::string& output, std::uint64_t entities, const std::string& model)
{
    // The output is opened only once the text exists, so a failing model leaves an existing file
    // untouched. The final flush brings out write errors still held in the buffer.
    std::ifstream in(model, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<std::string> synthetic = synthetic_iges_text(text, entities);
    if (!synthetic) return false;
    std::ofstream out(output, std::ios::binary);
    out.write(synthetic->data(), static_cast<std::streamsize>(synthetic->size()));
    return static_cast<bool>(out.flush());
}

}  // namespace morvalden
