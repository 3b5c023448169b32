#pragma once
// Guessing the legacy encoding of text that is not UTF-8, for every reader of
// text files: fed slices in order (the STEP reader feeds the lines that hold
// non-ASCII bytes, the IGES reader its text strings), then asked once.
//
// An encoding is named by its canonical name in the WHATWG Encoding Standard
// ("windows-1252", "Shift_JIS", "ISO-8859-2"); what the platform detector calls
// a Latin-1 or plain ASCII text is windows-1252, and an answer with no WHATWG
// decoder, or none at all, falls back to windows-1252 too.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace morvalden {

inline constexpr std::string_view kFallbackEncoding = "windows-1252";

class EncodingDetector {
public:
    EncodingDetector();
    ~EncodingDetector();
    EncodingDetector(EncodingDetector&&) noexcept;
    EncodingDetector& operator=(EncodingDetector&&) noexcept;

    // Slices are taken in order as one stream; `last` marks the final one.
    void feed(std::span<const std::uint8_t> bytes, bool last);

    // The WHATWG name of the best guess. The top-level-domain hint is accepted
    // for the callers' sake; the platform detector has no use for it. Without
    // `allow_utf8` an answer of UTF-8 becomes the fallback.
    std::string_view guess(std::string_view top_level_domain, bool allow_utf8);

private:
    struct State;
    std::unique_ptr<State> state_;
};

inline EncodingDetector new_encoding_detector() { return EncodingDetector(); }

inline void feed_encoding_detector(EncodingDetector& detector, std::span<const std::uint8_t> bytes, bool last)
{
    detector.feed(bytes, last);
}

inline std::string_view guess_encoding(EncodingDetector& detector, std::string_view top_level_domain = {},
                                       bool allow_utf8 = true)
{
    return detector.guess(top_level_domain, allow_utf8);
}

// The WHATWG name for a name the platform detector gives (any ASCII case), or
// the fallback.
std::string_view whatwg_encoding_for_detector_name(std::string_view detector_name);

}  // namespace morvalden
