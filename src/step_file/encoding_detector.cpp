/*
 * Wraps the uchardet library to guess the encoding of a byte stream and translates its answer to a
 * WHATWG name. Slices go in through feed, the stream is closed once, and guess then reads the
 * charset and maps it through the table. The ended flag in the shared state enforces that order:
 * after the close, further bytes are ignored. Names that are not in the table, or that the
 * converter does not support, end as the fallback.
 */
#include "step_file/encoding_detector.h"

#include <uchardet/uchardet.h>

#include <array>
#include <new>
#include <utility>

#include "step_file/text_converter.h"

namespace morvalden {
namespace {

struct NamePair {
    std::string_view detector;
    std::string_view whatwg;
};

// Detector names without a WHATWG decoder (EUC-TW, HZ-GB-2312, ISO-2022-CN and
// -KR, VISCII, IBM852, IBM855, MAC-CENTRALEUROPE, UTF-32) are left out and so
// take the fallback. ISO-8859-1 and -9 are windows-1252 and -1254 by the
// WHATWG labels, ISO-8859-11 and TIS-620 windows-874.
constexpr std::array kNames{
    NamePair{"ASCII", "windows-1252"},       NamePair{"ISO-8859-1", "windows-1252"},
    NamePair{"WINDOWS-1252", "windows-1252"}, NamePair{"UTF-8", "UTF-8"},
    NamePair{"UTF-16LE", "UTF-16LE"},         NamePair{"UTF-16BE", "UTF-16BE"},
    NamePair{"ISO-8859-2", "ISO-8859-2"},     NamePair{"ISO-8859-3", "ISO-8859-3"},
    NamePair{"ISO-8859-4", "ISO-8859-4"},     NamePair{"ISO-8859-5", "ISO-8859-5"},
    NamePair{"ISO-8859-6", "ISO-8859-6"},     NamePair{"ISO-8859-7", "ISO-8859-7"},
    NamePair{"ISO-8859-8", "ISO-8859-8"},     NamePair{"ISO-8859-9", "windows-1254"},
    NamePair{"ISO-8859-10", "ISO-8859-10"},   NamePair{"ISO-8859-11", "windows-874"},
    NamePair{"TIS-620", "windows-874"},       NamePair{"ISO-8859-13", "ISO-8859-13"},
    NamePair{"ISO-8859-14", "ISO-8859-14"},   NamePair{"ISO-8859-15", "ISO-8859-15"},
    NamePair{"ISO-8859-16", "ISO-8859-16"},   NamePair{"WINDOWS-1250", "windows-1250"},
    NamePair{"WINDOWS-1251", "windows-1251"}, NamePair{"WINDOWS-1253", "windows-1253"},
    NamePair{"WINDOWS-1254", "windows-1254"}, NamePair{"WINDOWS-1255", "windows-1255"},
    NamePair{"WINDOWS-1256", "windows-1256"}, NamePair{"WINDOWS-1257", "windows-1257"},
    NamePair{"WINDOWS-1258", "windows-1258"}, NamePair{"IBM866", "IBM866"},
    NamePair{"KOI8-R", "KOI8-R"},             NamePair{"KOI8-U", "KOI8-U"},
    NamePair{"MAC-CYRILLIC", "x-mac-cyrillic"}, NamePair{"SHIFT_JIS", "Shift_JIS"},
    NamePair{"EUC-JP", "EUC-JP"},             NamePair{"ISO-2022-JP", "ISO-2022-JP"},
    NamePair{"EUC-KR", "EUC-KR"},             NamePair{"UHC", "EUC-KR"},
    NamePair{"GB18030", "gb18030"},           NamePair{"GB2312", "GBK"},
    NamePair{"BIG5", "Big5"},
};

// Folds a to z by hand, so the result does not depend on the locale: 'a' (97) less 32 is 'A' (65).
// Other bytes must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string_view whatwg_encoding_for_detector_name(std::string_view detector_name)
{
    for (const NamePair& pair : kNames) {
        if (equal_ignoring_ascii_case(pair.detector, detector_name)) {
            // A name our converter cannot decode would make the warning lie.
            return encoding_is_supported(pair.whatwg) ? pair.whatwg : kFallbackEncoding;
        }
    }
    return kFallbackEncoding;
}

// Owns the detector handle. The handle can still be null on destruction, when the constructor
// throws after a failed uchardet_new.
struct EncodingDetector::State {
    uchardet_t handle = nullptr;
    bool ended = false;
    ~State()
    {
        if (handle) uchardet_delete(handle);
    }
};

EncodingDetector::EncodingDetector() : state_(std::make_unique<State>())
{
    state_->handle = uchardet_new();
    if (!state_->handle) throw std::bad_alloc();
}

// Defaulted here rather than in the header, because unique_ptr needs the complete State to delete
// it. A moved-from detector has no state, so it may be destroyed or assigned to, but not fed or
// asked.
EncodingDetector::~EncodingDetector() = default;
EncodingDetector::EncodingDetector(EncodingDetector&&) noexcept = default;
EncodingDetector& EncodingDetector::operator=(EncodingDetector&&) noexcept = default;

void EncodingDetector::feed(std::span<const std::uint8_t> bytes, bool last)
{
    if (state_->ended) return;
    // An empty slice is skipped but may still carry last, so a caller can close the stream without
    // having more bytes.
    if (!bytes.empty()) {
        // A failure here (out of memory inside the detector) only weakens the guess.
        (void)uchardet_handle_data(state_->handle, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (last) {
        uchardet_data_end(state_->handle);
        state_->ended = true;
    }
}

std::string_view EncodingDetector::guess(std::string_view /*top_level_domain*/, bool allow_utf8)
{
    // Closes the stream if the caller did not mark a last slice, since uchardet settles its answer
    // at the end of the data. Bytes fed after a guess therefore have no effect, and asking again
    // reads the same finished stream.
    if (!state_->ended) {
        uchardet_data_end(state_->handle);
        state_->ended = true;
    }
    const char* name = uchardet_get_charset(state_->handle);
    // The result views a constant from the table or the fallback, not the detector's own string,
    // so it stays valid after the detector is gone.
    const std::string_view whatwg = whatwg_encoding_for_detector_name(name ? std::string_view(name) : std::string_view());
    // Tested on the mapped name, so the comparison needs no care for the case the detector uses.
    if (whatwg == "UTF-8" && !allow_utf8) return kFallbackEncoding;
    return whatwg;
}

}  // namespace morvalden
