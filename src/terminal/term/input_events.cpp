#include "terminal/term/input_events.h"

#include <optional>

#include "terminal/term/reply_numbers.h"
#include "codec/utf8_text.h"

namespace morvalden::terminal {
namespace {

constexpr char kEsc = '\x1b';

// The length a lead byte announces, whether or not the sequence then proves
// valid: 110xxxxx 2, 1110xxxx 3, 11110xxx 4, anything else 1.
std::size_t announced_length(unsigned char lead) noexcept
{
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::optional<std::uint32_t> arrow_key(char final_byte)
{
    switch (final_byte) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    default: return std::nullopt;
    }
}

// An SGR mouse report: ESC [ < code ; column ; row, then M (press or motion)
// or m (release).
std::optional<InputEvent> mouse_report(std::string_view parameters, char final_byte)
{
    const std::vector<std::uint32_t> numbers = collect_event_numbers(parameters);
    if (numbers.size() != 3) return std::nullopt;
    const std::uint32_t code = numbers[0];
    InputEvent event;
    if ((code & 64) != 0) {
        event.kind = InputKind::wheel;
        event.button = (code & 1) == 0 ? 1 : 0;
        return event;
    }
    if (final_byte == 'm') {
        event.kind = InputKind::release;
        event.button = static_cast<std::uint8_t>(code & 0xFF);
        return event;
    }
    event.kind = (code & 32) != 0 ? InputKind::drag : InputKind::press;
    event.button = static_cast<std::uint8_t>(code & 3);
    event.modifiers = static_cast<std::uint8_t>(code & 0x1C);
    event.code = numbers[1];
    event.y = numbers[2];
    return event;
}

enum class Step { consumed, incomplete };

// A control string (DCS, OSC, APC): skipped whole up to its terminator. `at`
// is on the ESC; on success `at` moves past the string.
Step skip_control_string(std::string_view s, std::size_t& at)
{
    const char kind = s[at + 1];
    if (s.size() - at < 3) return Step::incomplete;
    for (std::size_t i = at + 2; i < s.size(); ++i) {
        if (kind == ']' && s[i] == '\x07') {
            at = i + 1;
            return Step::consumed;
        }
        if (s[i] != kEsc) continue;
        if (i + 1 >= s.size()) return Step::incomplete;
        // ESC \ ends the string; an ESC followed by anything else starts the
        // next sequence, and the string ends before it.
        at = s[i + 1] == '\\' ? i + 2 : i;
        return Step::consumed;
    }
    return Step::incomplete;
}

// CSI or SS3: runs through the first byte from the third on in 0x40..0x7E.
Step parse_escape_sequence(std::string_view s, std::size_t& at, std::vector<InputEvent>& events)
{
    if (s.size() - at < 3) return Step::incomplete;
    std::size_t final_at = at + 2;
    while (final_at < s.size() && !(s[final_at] >= 0x40 && s[final_at] <= 0x7E)) ++final_at;
    if (final_at >= s.size()) return Step::incomplete;
    const char final_byte = s[final_at];
    const bool sgr = s[at + 2] == '<';
    if (sgr && (final_byte == 'M' || final_byte == 'm')) {
        if (auto event = mouse_report(s.substr(at + 3, final_at - at - 3), final_byte)) events.push_back(*event);
    } else if (auto key = arrow_key(final_byte)) {
        // CSI and SS3 arrows, with or without modifier parameters, are all the
        // same arrow key.
        events.push_back(key_event(*key));
    }
    at = final_at + 1;
    return Step::consumed;
}

}  // namespace

std::vector<std::uint32_t> collect_event_numbers(std::string_view text) { return collect_reply_numbers(text); }

std::vector<InputEvent> parse_input_events(std::string& pending, std::string_view bytes)
{
    pending.append(bytes);
    const std::string_view s(pending);
    std::vector<InputEvent> events;
    std::size_t at = 0;
    while (at < s.size()) {
        if (s[at] != kEsc) {
            const std::size_t length = announced_length(static_cast<unsigned char>(s[at]));
            if (s.size() - at < length) break;
            // The announced bytes are taken whole; only a valid character is a key.
            const Utf8Step step = next_utf8(s.substr(at, length), 0);
            if (step.valid && step.length == length) events.push_back(key_event(step.code));
            at += length;
            continue;
        }
        if (at + 1 >= s.size()) break;  // a lone ESC waits for what follows
        const char next = s[at + 1];
        Step step = Step::consumed;
        if (next == 'P' || next == ']' || next == '_') {
            step = skip_control_string(s, at);
        } else if (next == '[' || next == 'O') {
            step = parse_escape_sequence(s, at, events);
        } else {
            // Alt plus a key arrives as Escape and then the key.
            events.push_back(key_event(kKeyEscape));
            at += 1;
        }
        if (step == Step::incomplete) break;
    }
    pending.erase(0, at);
    return events;
}

}  // namespace morvalden::terminal
