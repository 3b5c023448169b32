#pragma once
// Free-format IGES parameter text: values separated by a parameter delimiter,
// a record ended by a record delimiter, texts written as Hollerith strings
// (a count, the letter H, then that many characters). The Global section and
// every parameter record go through the one parser here.
//
// Texts are valid UTF-8 and counted in characters, so a Hollerith count in a
// UTF-8 file counts characters, not bytes. Delimiters are single characters.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvalden {

// A field that holds nothing but white space: the IGES default value.
struct IgesEmpty {
    friend bool operator==(IgesEmpty, IgesEmpty) = default;
};

// The characters of a Hollerith string. Held on the heap: strings are rare
// beside numbers, and a file holds millions of values, so a value stays at
// 16 bytes.
class IgesText {
public:
    IgesText() = default;
    IgesText(std::string text) : text_(text.empty() ? nullptr : std::make_unique<std::string>(std::move(text))) {}
    IgesText(const char* text) : IgesText(std::string(text)) {}
    IgesText(const IgesText& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
    IgesText(IgesText&&) noexcept = default;
    IgesText& operator=(const IgesText& other)
    {
        if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
        return *this;
    }
    IgesText& operator=(IgesText&&) noexcept = default;

    std::string_view view() const noexcept { return text_ ? std::string_view(*text_) : std::string_view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const IgesText& a, const IgesText& b) noexcept { return a.view() == b.view(); }

private:
    std::unique_ptr<std::string> text_;
};

// Integer, Real, String, Logical, Empty, in that order.
using IgesValue = std::variant<std::int64_t, double, IgesText, bool, IgesEmpty>;

struct IgesDelimiters {
    char32_t parameter = U',';
    char32_t record = U';';

    friend bool operator==(const IgesDelimiters&, const IgesDelimiters&) = default;
};

// The values in field order, or the first field's error text: "cannot read
// `{}`", "`{}` does not fit in an integer" or "`{}` is not a number" with the
// field's trimmed text. Nothing after the record delimiter is read; without
// one, a trailing field of white space gives no value.
std::variant<std::vector<IgesValue>, std::string> parse_free_format_values(std::string_view text,
                                                                           IgesDelimiters delimiters);

// The same without the first value: a parameter record without the entity
// type that opens it (the type is still read, and may still fail).
std::variant<std::vector<IgesValue>, std::string> parse_free_format_record(std::string_view text,
                                                                           IgesDelimiters delimiters);

// The two ways readers take a value (a position beyond the list is absent):
// a number is an Integer (as a double) or a Real; an integer is an Integer or
// a Real without fraction (NaN and the infinities are not whole; values beyond
// the signed 64-bit range saturate).
std::optional<double> iges_number(const IgesValue& value) noexcept;
std::optional<std::int64_t> iges_integer(const IgesValue& value) noexcept;
std::optional<double> iges_number_at(std::span<const IgesValue> values, std::uint64_t index) noexcept;
std::optional<std::int64_t> iges_integer_at(std::span<const IgesValue> values, std::uint64_t index) noexcept;

// The text without the white space at either end, as trim_unicode_white_space
// gives it; ASCII blanks are taken off without decoding.
std::string_view trim_iges_white_space(std::string_view text) noexcept;

// Where a record ends: the record delimiters that stand outside Hollerith
// strings. Text is fed in pieces (parameter cards one after another) and a
// count or a string may run on into the next piece; the scanner reads
// exactly as parse_free_format_values does, so both agree on the end.
class IgesRecordScanner {
public:
    explicit IgesRecordScanner(IgesDelimiters delimiters) : delimiters_(delimiters) {}

    // Scans `piece`, which continues the text fed so far; the byte offset in
    // the piece of the first record delimiter outside strings, if one stands
    // in it. After that the scanner starts a new record.
    std::optional<std::size_t> feed(std::string_view piece);

    void reset() noexcept;

private:
    IgesDelimiters delimiters_;
    std::uint64_t string_left_ = 0;  // characters of a Hollerith string still to skip
    std::string digits_;             // a digit run that may still be a count
    bool after_digits_ = false;      // the run above is still open
};

// The number of characters a Hollerith string runs for, given the digit run in
// front of its H: the run's value when it fits in 64 bits, else the value of
// its longest tail that does (the parser tests each position of the run in
// turn, so a too long count is read from a later digit).
std::uint64_t hollerith_count(std::string_view digits) noexcept;

}  // namespace morvalden
