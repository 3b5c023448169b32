#pragma once
// IGES files written by the tests: entities are added one by one with their
// parameter text, and the writer lays out the 80-column cards (Start, Global,
// Directory pairs, Parameter records of 64 columns with their back pointers,
// Terminate), numbers every section and points each directory entry at its
// record. Entity k (from 0) gets DE number 2 k + 1, so parameters can name
// entities before or after themselves.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvalden::test {

struct IgesFixtureEntity {
    std::uint32_t type = 0;
    // The record after the type, in the file's own delimiters, without the
    // record delimiter: "0.,0.,0.,1.,0.,0." for a line.
    std::string parameters;
    std::uint32_t form = 0;
    std::string status = "00000000";  // blanked, subordinate, use flag, hierarchy
    std::int64_t colour = 0;
    std::int64_t level = 0;
    std::uint64_t matrix = 0;  // DE number of a transformation matrix, 0 for none
    std::string label;         // at most 8 characters
};

class IgesFixture {
public:
    // The Global section's free-format text (delimiter fields included),
    // spread over as many Global cards as it needs.
    std::string global = "1H,,1H;,4Htest,8Htest.igs,4Htest,3H1.0,32,38,6,308,15,4Htest,1.,2,2HMM,1,0.01,"
                         "15H20240101.000000,0.001,100.,6Hauthor,3Horg,11,0,15H20240101.000000;";
    char parameter_delimiter = ',';
    char record_delimiter = ';';

    // DE number of the entity added next.
    std::uint64_t next_de() const { return 2 * entities_.size() + 1; }

    std::uint64_t add(std::uint32_t type, std::string parameters, std::string status = "00000000")
    {
        IgesFixtureEntity e;
        e.type = type;
        e.parameters = std::move(parameters);
        e.status = std::move(status);
        return add(std::move(e));
    }

    std::uint64_t add(IgesFixtureEntity e)
    {
        entities_.push_back(std::move(e));
        return 2 * entities_.size() - 1;
    }

    std::string text() const
    {
        std::string out;
        card(out, "written by the Morvalden tests", 'S', 1);
        std::uint64_t n = 0;
        for (std::size_t at = 0; at < global.size(); at += 72) card(out, global.substr(at, 72), 'G', ++n);

        std::string parameters;
        std::vector<std::uint64_t> first_card, card_count;
        std::uint64_t sequence = 0;
        for (std::size_t k = 0; k < entities_.size(); ++k) {
            const std::uint64_t de = 2 * k + 1;
            const std::string record = std::to_string(entities_[k].type) + parameter_delimiter +
                                       entities_[k].parameters + record_delimiter;
            first_card.push_back(sequence + 1);
            std::uint64_t cards = 0;
            for (std::size_t at = 0; at < record.size(); at += 64) {
                std::string columns = record.substr(at, 64);
                columns.resize(64, ' ');
                columns += ' ' + right(de, 7);
                card(parameters, columns, 'P', ++sequence);
                ++cards;
            }
            card_count.push_back(cards);
        }
        n = 0;
        for (std::size_t k = 0; k < entities_.size(); ++k) {
            const IgesFixtureEntity& e = entities_[k];
            const std::string type = right(e.type, 8);
            card(out,
                 type + right(first_card[k], 8) + right(0, 8) + right(0, 8) + right(e.level, 8) + right(0, 8) +
                     right(e.matrix, 8) + right(0, 8) + std::string(8 - std::min<std::size_t>(8, e.status.size()), ' ') +
                     e.status,
                 'D', ++n);
            card(out,
                 type + right(0, 8) + right(e.colour, 8) + right(card_count[k], 8) + right(e.form, 8) +
                     std::string(16, ' ') + pad(e.label, 8) + right(0, 8),
                 'D', ++n);
        }
        out += parameters;
        card(out, "S" + right(1, 7) + "G" + right((global.size() + 71) / 72, 7) + "D" + right(n, 7) + "P" + right(sequence, 7),
             'T', 1);
        return out;
    }

private:
    template <class Number>
    static std::string right(Number v, std::size_t width)
    {
        const std::string s = std::to_string(v);
        return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
    }

    static std::string pad(std::string s, std::size_t width)
    {
        s.resize(width, ' ');
        return s;
    }

    static void card(std::string& out, std::string columns, char section, std::uint64_t sequence)
    {
        columns.resize(72, ' ');
        out += columns;
        out += section;
        const std::string number = std::to_string(sequence);
        out += std::string(7 - std::min<std::size_t>(7, number.size()), '0') + number + "\n";
    }

    std::vector<IgesFixtureEntity> entities_;
};

}  // namespace morvalden::test
