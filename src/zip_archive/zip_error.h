#pragma once
// The failures of the ZIP reader. Hosts see one fixed text per kind; the detail
// texts of the invalid and unsupported kinds say what was wrong, and the I/O
// kind keeps its reason only for debugging (its text is always "i/o error").

#include <string>
#include <utility>

namespace morvalden {

enum class ZipErrorKind {
    Io,                  // "i/o error": truncated data, CRC-32 mismatch, a poisoned lock
    InvalidArchive,      // "invalid Zip archive: {detail}"
    UnsupportedArchive,  // "unsupported Zip archive: {detail}"
    FileNotFound,        // "specified file not found in archive"
    InvalidPassword,     // "provided password is incorrect"
};

struct ZipError {
    ZipErrorKind kind = ZipErrorKind::Io;
    std::string detail;

    friend bool operator==(const ZipError&, const ZipError&) = default;
};

// The text a host sees.
std::string zip_error_text(const ZipError& error);

inline ZipError zip_io_error(std::string reason) { return {ZipErrorKind::Io, std::move(reason)}; }
inline ZipError zip_invalid(std::string detail) { return {ZipErrorKind::InvalidArchive, std::move(detail)}; }
inline ZipError zip_unsupported(std::string detail) { return {ZipErrorKind::UnsupportedArchive, std::move(detail)}; }

}  // namespace morvalden
