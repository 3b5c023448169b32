/*
 * Renders a load error in two forms: a message to read, and a debug form that names the
 * alternative and shows its fields with strings quoted and escaped. Both visit the variant with
 * one lambda per alternative, so an alternative that no lambda accepts is a compile error.
 */
#include "document/scene/load_error.h"

#include <cstdint>

#include "core/number_text.h"

namespace morvalden {
namespace {

// Inherits from every lambda and brings their call operators into one overload set, from which
// std::visit picks by the alternative's type; without the using declaration the call would be
// ambiguous.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void append_quoted(std::string& out, const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // char may be signed: a byte such as 0xC3 would then be negative, pass the test for below
        // 0x20 and be escaped as a control character.
        const auto byte = static_cast<std::uint8_t>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u{";
                if (byte >= 0x10) out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_system_error(std::string& out, const std::error_code& error)
{
    out += "Error { code: ";
    append_number(out, error.value());
    out += ", message: ";
    append_quoted(out, error.message());
    out += " }";
}

}  // namespace

std::string load_error_text(const LoadError& error)
{
    // std::visit needs the same return type from every lambda, which is why the plain literal is
    // wrapped in std::string.
    return std::visit(
        Overloaded{
            [](const IoError& e) { return "I/O error (" + e.error.message() + ") occurred while reading " + e.path; },
            [](const UnknownFormat&) { return std::string("unknown CAD file format"); },
            [](const ParsingError& e) { return "parsing error: " + e.message; },
            [](const WriteError& e) { return write_error_text(e); },
            [](const InvalidConvention& e) { return "invalid convention: " + e.message; },
        },
        error);
}

std::string load_error_debug(const LoadError& error)
{
    std::string out;
    // These lambdas append to the shared string and return nothing, so each can build its text in
    // steps.
    std::visit(Overloaded{
                   [&](const IoError& e) {
                       out += "IoError(";
                       append_system_error(out, e.error);
                       out += ", ";
                       append_quoted(out, e.path);
                       out += ')';
                   },
                   [&](const UnknownFormat&) { out += "UnknownFormat"; },
                   [&](const ParsingError& e) {
                       out += "ParsingError(";
                       append_quoted(out, e.message);
                       out += ')';
                   },
                   [&](const WriteError& e) {
                       out += "WriteError(";
                       append_system_error(out, e.error);
                       // An empty path is left out together with its comma, so the error then
                       // stands alone between the parentheses.
                       if (!e.path.empty()) {
                           out += ", ";
                           append_quoted(out, e.path);
                       }
                       out += ')';
                   },
                   [&](const InvalidConvention& e) {
                       out += "InvalidConvention(";
                       append_quoted(out, e.message);
                       out += ')';
                   },
               },
               error);
    return out;
}

}  // namespace morvalden
