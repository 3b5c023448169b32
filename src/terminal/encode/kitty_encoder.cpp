/*
 * Deflates the frame's RGB bytes, encodes them as base64 and wraps the text in escape sequences
 * headed by a control string.
 */
#include "terminal/encode/kitty_encoder.h"

#include <algorithm>

#include "core/number_text.h"
#include "codec/base64.h"
#include "terminal/encode/zlib_stream.h"

namespace morvalden::terminal {
namespace {

// A multiple of four, so each piece before the last holds whole base64 groups, as the protocol
// requires.
constexpr std::size_t kPiece = 4096;

}  // namespace

std::string kitty_sequences(const std::string& control, const std::string& payload)
{
    std::string out;
    if (payload.empty()) return out;
    out.reserve(payload.size() + 16 * (payload.size() / kPiece) + 64 + control.size());
    for (std::size_t at = 0; at < payload.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, payload.size() - at);
        // A payload of 10000 characters gives pieces of 4096, 4096 and 1808, flagged m=1, m=1 and
        // m=0.
        const bool more = at + n < payload.size();
        out += "\x1b_G";
        // Only the first piece carries the picture's keys; later ones just continue it.
        if (at == 0) {
            out += control;
            out += ",";
        }
        out += more ? "m=1;" : "m=0;";
        out.append(payload, at, n);
        out += "\x1b\\";
    }
    return out;
}

std::string encode_kitty(const IndexedFrame& frame, bool placement)
{
    check_frame_size(frame, "kitty");
    const std::vector<std::uint8_t> rgb = frame_to_rgb(frame);
    const std::string payload = base64_text(zlib_compress(rgb, 1));
    std::string control = "a=T,f=24,s=";
    append_number(control, frame.width);
    control += ",v=";
    append_number(control, frame.height);
    // q=2 silences the terminal's replies, which would otherwise arrive as input.
    control += ",o=z,q=2";
    if (placement) control += ",i=1,p=1,C=1";
    return kitty_sequences(control, payload);
}

}  // namespace morvalden::terminal
