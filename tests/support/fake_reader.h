#pragma once
// A reader made of a function, and a catalog holding it, for driving the open
// pipeline of the C interface without a real format.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capi/document/document.h"
#include "capi/lib/format_catalog.h"
#include "capi/lib/boundary.h"
#include "morvalden/morvalden.h"

namespace morvalden::test {

class FunctionReader final : public Reader {
public:
    using Read = std::function<ReadResult(ByteSpan bytes, const ReadSettings& settings, const FileSource& files)>;
    FunctionReader(std::string name, Read read) : name_(std::move(name)), read_(std::move(read)) {}

    ReadResult read(ByteSpan bytes) const override { return read_(bytes, {}, EmptyFileSource{}); }
    ReadResult read_full(ByteSpan bytes, const ReadSettings& settings, const CancelHandle*,
                         const FileSource& files) const override
    {
        return read_(bytes, settings, files);
    }
    std::string_view format_name() const override { return name_; }

private:
    std::string name_;
    Read read_;
};

inline FormatCatalog catalog_of(std::vector<std::string_view> keys, std::string name, FunctionReader::Read read)
{
    std::vector<ReaderEntry> entries;
    entries.push_back({std::move(keys), [name, read](const ReaderContext&) {
                           return std::make_unique<FunctionReader>(name, read);
                       }});
    return FormatCatalog(std::move(entries));
}

// Owns a host handle and closes it.
class OpenDocument {
public:
    explicit OpenDocument(MorvaldenDocument* handle = nullptr) : handle_(handle) {}
    explicit OpenDocument(std::unique_ptr<Document> doc) : handle_(handle_of(doc.release())) {}
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;
    ~OpenDocument() { morvalden_close(handle_); }
    MorvaldenDocument* get() const noexcept { return handle_; }
    Document& doc() const noexcept { return *document_of(handle_); }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    MorvaldenDocument* handle_;
};

// The document of a loaded scene as a host handle, in the native convention.
inline OpenDocument document_from(LoadedScene loaded, std::optional<std::string_view> source = std::nullopt)
{
    return OpenDocument(build_document(std::move(loaded), *preset_convention(0, true), source));
}

}  // namespace morvalden::test
