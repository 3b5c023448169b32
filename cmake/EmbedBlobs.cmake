# Writes a C++ source that embeds binary files as byte arrays, one per file, in
# the order given, behind builtin_schema_blob(row).
#   cmake -DOUTPUT=<file.cpp> -DBLOBS=<a;b;...> -P EmbedBlobs.cmake
set(_text "// Generated from the built-in schema blobs by cmake/EmbedBlobs.cmake; do not edit.\n")
string(APPEND _text "#include \"express/registry/builtin_schemas.h\"\n\nnamespace morvalden {\nnamespace {\n\n")
set(_row 0)
set(_table "")
foreach(_blob IN LISTS BLOBS)
  file(READ "${_blob}" _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _bytes "${_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _array "${_hex}")
  # Lines of 24 bytes keep the generated file readable by tools.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" _array "${_array}")
  string(APPEND _text "alignas(8) const std::uint8_t kBlob${_row}[${_bytes}] = {\n${_array}\n};\n\n")
  string(APPEND _table "    {kBlob${_row}, ${_bytes}},\n")
  math(EXPR _row "${_row} + 1")
endforeach()
string(APPEND _text "const std::span<const std::uint8_t> kBlobs[${_row}] = {\n${_table}};\n\n}  // namespace\n\n")
string(APPEND _text "std::span<const std::uint8_t> builtin_schema_blob(std::size_t row) noexcept\n{\n")
string(APPEND _text "    return row < ${_row} ? kBlobs[row] : std::span<const std::uint8_t>{};\n}\n\n}  // namespace morvalden\n")
file(WRITE "${OUTPUT}.tmp" "${_text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
