#pragma once
// The one failure of the file writers: the output could not be written.

#include <string>
#include <system_error>

namespace morvalden {

struct WriteError {
    std::error_code error;
    // The file being written; writers that see only a byte sink leave it empty and
    // the caller that opened the file fills it in.
    std::string path;
};

// "I/O error (<error>) occurred while writing <path>", without the path part when
// there is none.
std::string write_error_text(const WriteError& error);

// A count or length that the format's fixed-width fields cannot hold: refused
// rather than written as a file that reads back wrong.
WriteError too_large_for_format();

}  // namespace morvalden
