/*
 * Words a WriteError as one sentence and makes the file_too_large error that stands for an
 * oversized count or length.
 */
#include "mesh_export/write_error.h"

namespace morvalden {

std::string write_error_text(const WriteError& error)
{
    std::string text = "I/O error (" + error.error.message() + ") occurred while writing";
    if (!error.path.empty()) text += " " + error.path;
    return text;
}

WriteError too_large_for_format() { return {std::make_error_code(std::errc::file_too_large), {}}; }

}  // namespace morvalden
