// Bytes from the terminal are untrusted: the input-event parser must consume
// them without reading out of bounds, crashing or hanging, keep exactly an
// unfinished tail pending, and decode the same events however the bytes are
// split across reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/term/input_events.h"
#include "terminal/term/terminal_probe.h"

using namespace morvalden::terminal;

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t split = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string whole_pending;
    const std::vector<InputEvent> whole = parse_input_events(whole_pending, bytes);
    require(whole_pending.size() <= bytes.size());
    require(bytes.substr(bytes.size() - whole_pending.size()) == whole_pending);
    for (const InputEvent& e : whole) require(e.kind <= InputKind::key);

    // Fed in two reads: the same events, the same tail.
    std::string pending;
    std::vector<InputEvent> split_events = parse_input_events(pending, bytes.substr(0, split));
    const std::vector<InputEvent> rest = parse_input_events(pending, bytes.substr(split));
    split_events.insert(split_events.end(), rest.begin(), rest.end());
    require(split_events == whole);
    require(pending == whole_pending);

    // The same bytes as probe replies.
    const TerminalProbe probe = parse_probe_replies(bytes, {true, 800, 600, 80, 24}, GraphicsMode::automatic);
    require(probe.mode != GraphicsMode::automatic);
    require(probe.cell_width >= 1 && probe.cell_width <= 512 && probe.cell_height >= 1 && probe.cell_height <= 512);
    return 0;
}
