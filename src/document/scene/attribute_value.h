#pragma once
// Typed node and model attributes, with the one text form a host sees for each.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace morvalden {

struct AttributeValue;

// A value the reader keeps as text but that is not a plain string in the file.
struct OtherText {
    std::string text;
    bool operator==(const OtherText&) const = default;
};

// Alternatives in tag order: Text, Integer, Real, Boolean, List, Other.
using AttributeVariant =
    std::variant<std::string, std::int64_t, double, bool, std::vector<AttributeValue>, OtherText>;

struct AttributeValue {
    AttributeVariant value;
    bool operator==(const AttributeValue&) const = default;
};

enum class AttributeKind : std::uint8_t { Text, Integer, Real, Boolean, List, Other };

inline AttributeKind attribute_kind(const AttributeValue& v) noexcept
{
    return static_cast<AttributeKind>(v.value.index());
}

inline AttributeValue text_attribute(std::string text) { return {AttributeVariant(std::in_place_index<0>, std::move(text))}; }
inline AttributeValue integer_attribute(std::int64_t v) { return {AttributeVariant(std::in_place_index<1>, v)}; }
inline AttributeValue real_attribute(double v) { return {AttributeVariant(std::in_place_index<2>, v)}; }
inline AttributeValue boolean_attribute(bool v) { return {AttributeVariant(std::in_place_index<3>, v)}; }
inline AttributeValue list_attribute(std::vector<AttributeValue> items)
{
    return {AttributeVariant(std::in_place_index<4>, std::move(items))};
}
inline AttributeValue other_attribute(std::string text)
{
    return {AttributeVariant(std::in_place_index<5>, OtherText{std::move(text)})};
}

// Texts unchanged; integers in decimal; reals as the shortest plain decimal
// ("2", "1.5", "NaN", "inf"); "true"/"false"; lists as "[a, b, [c]]". Nested
// lists are written without recursion, so a file cannot exhaust the stack.
std::string attribute_text(const AttributeValue& value);

struct Attribute {
    std::string name;
    AttributeValue value;
    bool operator==(const Attribute&) const = default;
};

}  // namespace morvalden
