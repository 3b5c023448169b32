/*
 * Maps a ZipError to its host text; only the invalid and unsupported kinds append their detail.
 */
#include "zip_archive/zip_error.h"

namespace morvalden {

std::string zip_error_text(const ZipError& error)
{
    switch (error.kind) {
    case ZipErrorKind::Io: return "i/o error";
    case ZipErrorKind::InvalidArchive: return "invalid Zip archive: " + error.detail;
    case ZipErrorKind::UnsupportedArchive: return "unsupported Zip archive: " + error.detail;
    case ZipErrorKind::FileNotFound: return "specified file not found in archive";
    case ZipErrorKind::InvalidPassword: return "provided password is incorrect";
    }
    // Reached only if kind holds a value that is none of the enumerators.
    return "i/o error";
}

}  // namespace morvalden
