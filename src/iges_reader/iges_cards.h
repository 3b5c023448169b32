#pragma once
// The 80-column card images of an IGES file: column 73 names the section,
// columns 74 onward carry a sequence number. Columns count characters of the
// decoded text, not bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "iges_reader/iges_block_allocator.h"

namespace morvalden {

enum class IgesSection : std::uint8_t { Start, Global, Directory, Parameter, Terminate };

struct IgesCard {
    std::string_view text;       // columns 1-72, exactly 72 characters, borrowed from the split text
    std::uint64_t sequence = 0;  // columns 74 on, or the card's 1-based position when they are no number
    IgesSection section = IgesSection::Start;

    friend bool operator==(const IgesCard&, const IgesCard&) = default;
};

// The cards in file order, or "no IGES cards in this file", or "line {} is not
// an IGES card" for the first line after a card that is neither blank nor a
// card (lines counted from 1 over the whole text). Lines before the first card
// that are not cards are skipped. A line is a card when it has more than 72
// characters and its 73rd is S, G, D, P or T (either case).
std::variant<std::vector<IgesCard>, std::string> split_iges_cards(std::string_view text);

// The same into a list whose block is mapped whole when large (what the
// reader keeps while it parses); on failure the error, the list then holding
// the cards read so far.
using IgesCardList = std::vector<IgesCard, IgesBlockAllocator<IgesCard>>;
std::optional<std::string> split_iges_cards_into(std::string_view text, IgesCardList& cards);

// Columns first to last (1-based, inclusive) of a card's text; fewer when the
// text is shorter.
std::string_view iges_columns(std::string_view card_text, std::size_t first, std::size_t last) noexcept;

}  // namespace morvalden
