#pragma once
// The files a corpus benchmark runs over: the folder named on the command
// line, else the shared corpus folder of the format beside the source tree,
// sorted by name.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace morvalden::bench {

// Empty, with a message on standard error, when the folder holds no file with
// one of the extensions (".brep", compared as written).
inline std::vector<std::filesystem::path> corpus_files(int argc, char** argv, std::string_view corpus_folder,
                                                       std::initializer_list<std::string_view> extensions)
{
    namespace fs = std::filesystem;
    const fs::path dir =
        argc > 1 ? fs::path(argv[1]) : fs::path(MORVALDEN_SOURCE_DIR) / ".." / "shared" / "corpus" / corpus_folder;
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string extension = e.path().extension().string();
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) std::fprintf(stderr, "no %.*s files in %s\n", static_cast<int>(corpus_folder.size()),
                                    corpus_folder.data(), dir.string().c_str());
    return files;
}

inline std::vector<std::filesystem::path> brep_corpus_files(int argc, char** argv)
{
    return corpus_files(argc, argv, "brep", {".brep"});
}

inline std::vector<std::filesystem::path> iges_corpus_files(int argc, char** argv)
{
    return corpus_files(argc, argv, "iges", {".iges", ".igs"});
}

// The shared data folder: MORVALDEN_SHARED, else "shared" beside the source tree.
inline std::filesystem::path shared_folder()
{
    if (const char* s = std::getenv("MORVALDEN_SHARED")) return s;
    return std::filesystem::path(MORVALDEN_SOURCE_DIR) / ".." / "shared";
}

// Every .stp and .step file below the shared STEP corpus, sub-folders included,
// sorted; empty when the folder is missing.
inline std::vector<std::filesystem::path> step_corpus_files()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const fs::path dir = shared_folder() / "corpus" / "step";
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string extension = e.path().extension().string();
            if (e.is_regular_file() && (extension == ".stp" || extension == ".step")) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace morvalden::bench
