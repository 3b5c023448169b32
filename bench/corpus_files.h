#pragma once
// The .brep files a corpus benchmark runs over: the folder named on the
// command line, else the shared corpus beside the source tree, sorted by name.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace morvalden::bench {

// Empty, with a message on standard error, when the folder holds no .brep file.
inline std::vector<std::filesystem::path> brep_corpus_files(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(MORVALDEN_SOURCE_DIR) / ".." / "shared" / "corpus" / "brep";
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".brep") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) std::fprintf(stderr, "no .brep files in %s\n", dir.string().c_str());
    return files;
}

}  // namespace morvalden::bench
