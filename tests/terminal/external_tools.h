#pragma once
// Files and folders for the tests that run the real decoders (pngcheck,
// sixel2png). A test that needs a missing tool skips with a message naming it.

#include <stdlib.h>

#include <fstream>
#include <string>

#include "support/external_tool.h"

namespace morvalden::terminal::testing {

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory for one test's files.
inline std::string make_temp_dir()
{
    std::string pattern = "/tmp/morvalden-terminal-test-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string("/tmp");
}

}  // namespace morvalden::terminal::testing

#define MORVALDEN_REQUIRE_TOOL(name)                                                         \
    do {                                                                                     \
        if (!::morvalden::testing_tools::tool_on_path(name)) {                               \
            GTEST_SKIP() << name << " is not installed (Debian: scripts/setup installs it)"; \
        }                                                                                    \
    } while (false)
