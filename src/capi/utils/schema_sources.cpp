/*
 * Builds a schema registry from the built-in schemas and the sources the host passes in. An inline
 * text goes straight to the registry, while a path is first expanded into a list of files, by
 * walking the tree when it names a directory. Each file is then read, checked as UTF-8 and entered
 * under the name found in its text. The helpers return an optional message, with none meaning
 * success, and the first message ends the build, so the caller gets either the finished registry
 * or one text.
 */
#include "capi/utils/schema_sources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "capi/utils/path_text.h"
#include "codec/unicode_text.h"
#include "codec/utf8_text.h"
#include "core/file_bytes.h"
#include "express/schema_name.h"

namespace morvalden {
namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The extension is lowered first, so "A.EXP" matches as well; a name for which file_extension
// gives none is passed over.
bool has_exp_extension(std::string_view name)
{
    const std::optional<std::string_view> ext = file_extension(name);
    return ext && ascii_lowercase(*ext) == "exp";
}

// Lets the unique_ptr close the stream on the early error returns of the walk too.
struct DirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

// Every *.exp file below root. Links to directories are followed; the set of
// directories already walked (by device and inode) keeps a link cycle from
// making the walk endless.
std::optional<std::string> collect_exp_files(const std::string& root, const struct stat& root_info,
                                             std::vector<std::string>& out)
{
    // The root's own identity is entered first, so a link back to it is not walked again.
    std::set<std::pair<dev_t, ino_t>> visited{{root_info.st_dev, root_info.st_ino}};
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        const auto fail = [&](int error) { return "schema directory " + dir + ": " + errno_text(error); };
        const std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
        if (!stream) return fail(errno);
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so a value left by an earlier call must be cleared before each read.
            errno = 0;
            const dirent* entry = ::readdir(stream.get());
            if (!entry) {
                if (errno != 0) return fail(errno);
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir;
            // dir is not empty here: the root has passed stat, which fails on an empty path. The
            // test keeps a root such as "/" from gaining a second slash.
            if (path.back() != '/') path += '/';
            path += name;
            struct stat info {};
            // stat follows links, so a link whose target is gone ends the walk with an error,
            // whatever its name; the message gives the directory, not the entry.
            if (::stat(path.c_str(), &info) != 0) return fail(errno);
            if (S_ISDIR(info.st_mode)) {
                if (visited.insert({info.st_dev, info.st_ino}).second) pending.push_back(std::move(path));
            } else if (S_ISREG(info.st_mode) && has_exp_extension(name)) {
                out.push_back(std::move(path));
            }
        }
    }
    return std::nullopt;
}

// Registers a schema file under the name it declares; the entry reads the file
// again when it is first compiled.
std::optional<std::string> register_schema_file(SchemaRegistry& registry, const std::string& path)
{
    FileBytes bytes = read_whole_file(path);
    if (const auto* error = std::get_if<std::error_code>(&bytes)) return "schema " + path + ": I/O error: " + error->message();
    const auto& content = std::get<std::vector<std::uint8_t>>(bytes);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    // Checked before the name is looked for, and worded like a read error.
    if (!is_valid_utf8(text)) return "schema " + path + ": I/O error: stream did not contain valid UTF-8";
    const std::optional<std::string> name = express_schema_name(text);
    if (!name) return "schema " + path + ": " + path + ": no SCHEMA declaration";
    registry_insert(registry, *name, std::make_shared<SchemaSource>(FileSchemaSource{path}));
    return std::nullopt;
}

}  // namespace

std::variant<SchemaRegistry, std::string> build_schema_registry(std::span<const HostSchemaSource> sources)
{
    SchemaRegistry registry = shared_builtin_schema_registry();
    for (const HostSchemaSource& source : sources) {
        if (const auto* inline_text = std::get_if<SchemaText>(&source)) {
            auto registered = register_schema_text(registry, inline_text->text);
            if (const auto* error = std::get_if<SchemaRegistryError>(&registered)) return "schema: " + display_text(*error);
            continue;
        }
        const std::string& path = std::get<SchemaPath>(source).path;
        std::vector<std::string> files;
        struct stat info {};
        // A path that stat cannot resolve is not reported here: it goes on as a single file, and
        // the read in register_schema_file gives the error.
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (std::optional<std::string> problem = collect_exp_files(path, info, files)) return *problem;
            if (files.empty()) return "schema: no .exp files under " + path;
            // readdir gives no fixed order, and a later schema replaces an earlier one of the same
            // name, so sorting decides which wins: of a/x.exp and b/x.exp declaring one name, the
            // second stays.
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        for (const std::string& file : files)
            if (std::optional<std::string> problem = register_schema_file(registry, file)) return std::move(*problem);
    }
    return registry;
}

}  // namespace morvalden
