/*
 * Turns bytes into base64 text, three bytes to four characters, appending to a string the caller
 * owns.
 */
#include "codec/base64.h"

namespace morvalden {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes)
{
    const std::size_t whole = bytes.size() / 3 * 3;
    std::size_t at = out.size();
    // The size is rounded up to whole groups of four: 5 bytes give (5 + 2) / 3 * 4 = 8 characters,
    // and the pointer below then fills exactly that space.
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char* o = out.data() + at;
    for (std::size_t i = 0; i < whole; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two give three characters and "="; the
    // missing low bits are zero.
    const std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[whole]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[whole + 1]} << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::string base64_text(std::span<const std::uint8_t> bytes)
{
    std::string out;
    append_base64(out, bytes);
    return out;
}

}  // namespace morvalden
