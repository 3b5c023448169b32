/*
 * Opens a model from a path or from bytes in memory and returns a new document handle. Both entry
 * points parse the options and work out a lower-case format name, then branch: "zip" goes to
 * open_archive_bytes, which sets its own errors, and other names go to open_bytes. That step
 * checks the name, builds a registry with the host's schemas, loads the scene and builds the
 * document.
 */
#include "capi/lib/open_model.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "capi/lib/boundary.h"
#include "capi/lib/open_archive.h"
#include "capi/lib/open_options.h"
#include "capi/utils/directory_source.h"
#include "core/file_bytes.h"
#include "capi/utils/path_text.h"
#include "document/registry/load_scene.h"
#include "codec/unicode_text.h"
#include "codec/utf8_text.h"

namespace morvalden {
namespace {

MorvaldenDocument* fail_open(std::string_view message)
{
    set_last_error(message);
    return nullptr;
}

MorvaldenDocument* open_bytes(ByteSpan bytes, const std::string& format, const OpenSettings& settings,
                              const FileSource& files, const FormatCatalog& catalog)
{
    // The shared listing is asked before a registry is built, so an unknown format fails without
    // touching the host's schemas. A path without an extension arrives here with an empty name.
    if (!catalog.listing().known_formats.contains(format)) return fail_open("no reader for '" + format + "'");
    auto registry = catalog.build_registry(schema_sources_of(settings));
    if (auto* problem = std::get_if<std::string>(&registry)) return fail_open(*problem);
    ReadResult result = load_scene(std::get<FormatRegistry>(registry), bytes, format, settings.convention,
                                   settings.read, nullptr, files);
    if (auto* error = std::get_if<LoadError>(&result)) return fail_open(load_error_debug(*error));
    // No archive member is involved, so no member path is passed; release() gives the document up
    // to the handle.
    return handle_of(build_document(std::move(std::get<LoadedScene>(result)), settings.convention, std::nullopt).release());
}

// Every registered extension, sorted, quoted and joined with ", ".
std::string quoted_extensions(const FormatCatalog& catalog)
{
    std::string out;
    for (const std::string& name : catalog.listing().known_formats) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += name;
        out += '"';
    }
    return out;
}

}  // namespace

MorvaldenDocument* open_path(const char* path, const MorvaldenOpenOptions* options, const FormatCatalog& catalog)
{
    if (!path || !is_valid_utf8(path)) return fail_open("no path given");
    // Options are parsed before the file is read, so a bad record fails without reading it.
    auto parsed = parse_open_options(options);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_open(*problem);
    // Refers into parsed, which therefore has to live until the open is done.
    const OpenSettings& settings = std::get<OpenSettings>(parsed);

    const std::string path_text(path);
    const std::optional<std::string_view> extension = file_extension(path_text);
    // Reader keys are lower-case, so "STEP" has to become "step" to match.
    const std::string format = ascii_lowercase(extension.value_or(std::string_view{}));

    FileBytes bytes = read_whole_file(path_text);
    if (const auto* error = std::get_if<std::error_code>(&bytes)) return fail_open(path_text + ": " + error->message());
    const std::vector<std::uint8_t>& content = std::get<std::vector<std::uint8_t>>(bytes);
    if (format == "zip") return open_archive_bytes(content, settings, catalog);
    // Gives the reader the model's own directory for other files; bytes in memory have no
    // directory and get an empty source.
    const DirectoryFileSource files{std::string(parent_directory(path_text))};
    return open_bytes(content, format, settings, files, catalog);
}

MorvaldenDocument* open_memory(const std::uint8_t* data, std::size_t length, const char* format,
                               const MorvaldenOpenOptions* options, const FormatCatalog& catalog)
{
    if (!data) return fail_open("no bytes given");
    auto parsed = parse_open_options(options);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_open(*problem);
    const OpenSettings& settings = std::get<OpenSettings>(parsed);

    std::string_view name;
    // A format that is not valid UTF-8 leaves the name empty and is answered like a missing one.
    if (format && is_valid_utf8(format)) name = trim_unicode_white_space(format);
    if (name.empty()) {
        return fail_open(
            "no format given: bytes in memory carry no file name, so the format has to be named -- " +
            quoted_extensions(catalog));
    }
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    // A format of " .STEP " has by now lost its spaces and its dot and becomes "step". A lone "."
    // passes the empty check above, ends up empty here and fails in open_bytes as an unknown
    // format.
    const std::string format_name = ascii_lowercase(name);
    if (format_name == "zip") return open_archive_bytes(ByteSpan(data, length), settings, catalog);
    const EmptyFileSource files;
    return open_bytes(ByteSpan(data, length), format_name, settings, files, catalog);
}

}  // namespace morvalden
