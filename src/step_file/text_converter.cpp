/*
 * Decodes bytes of a named encoding to UTF-8 by way of UTF-16: an ICU converter fills a fixed
 * buffer, and its units are pushed into a decoder that appends to the output. The converter is
 * opened for one call and closed by its owning pointer. An encoding that cannot be opened gives
 * way to the fallback, and a callback replaces malformed input, so failure is left to setup,
 * memory and other ICU errors.
 */
#include "step_file/text_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>
#include <new>

#include "codec/utf16_text.h"
#include "core/error.h"
#include "step_file/encoding_detector.h"

namespace morvalden {
namespace {

struct ConverterClose {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter(std::string_view encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    // The copy gives ucnv_open the terminated string it needs, which a view does not promise.
    Converter converter(ucnv_open(std::string(encoding).c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// ICU's own substitute for single-byte encodings is U+001A, which is a real
// character; the replacement character says what happened.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                      UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
    // ICU enters with the error already set in status; it has to be cleared for the write to run
    // and the conversion to go on.
    const UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

}  // namespace

bool encoding_is_supported(std::string_view encoding) { return open_converter(encoding) != nullptr; }

std::string decode_with_encoding(std::span<const std::uint8_t> bytes, std::string_view encoding)
{
    Converter converter = open_converter(encoding);
    if (!converter) converter = open_converter(kFallbackEncoding);
    if (!converter) fail("text converter: no converter for windows-1252");
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) fail("text converter: cannot set the substitution");

    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // The decoder lives outside the loop because a surrogate pair can straddle two buffer fills.
    Utf16Decoder decoder;
    std::array<UChar, 4096> buffer{};
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* const source_end = source + bytes.size();
    for (;;) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true,
                       &status);
        for (const UChar* unit = buffer.data(); unit != target; ++unit) decoder.push(out, static_cast<char16_t>(*unit));
        // A full buffer is no failure: source has advanced, so the next call resumes there with
        // target back at the start.
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
        if (U_FAILURE(status)) fail("text converter: conversion failed");
        break;
    }
    decoder.finish(out);
    return out;
}

}  // namespace morvalden
