#pragma once
// Running the external programs that validate written files (format checkers
// installed by scripts/setup), and scratch folders for the files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace morvalden::testing_tools {

inline std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct ToolRun {
    int status = -1;     // exit status, -1 when the program did not run to an end
    std::string output;  // standard output and standard error together
};

inline ToolRun run_tool(const std::string& command)
{
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> chunk;
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

inline bool tool_on_path(const std::string& name)
{
    return run_tool("command -v " + shell_quote(name)).status == 0;
}

// An empty folder of its own for one test, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("morvalden-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The whole content of a file, empty when it cannot be read.
inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "<label>" on some line of a tool's output, or -1.
inline long long reported_number(const std::string& output, const std::string& label)
{
    const std::regex pattern(label + R"(\s*:?\s*(\d+))");
    std::smatch match;
    if (!std::regex_search(output, match, pattern)) return -1;
    return std::stoll(match[1]);
}

// Where scripts/setup installs the glTF validator (MORVALDEN_GLTF_VALIDATOR overrides it).
inline std::string gltf_validator_folder()
{
    if (const char* folder = std::getenv("MORVALDEN_GLTF_VALIDATOR")) return folder;
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + "/.cache/morvalden/gltf-validator" : std::string();
}

}  // namespace morvalden::testing_tools
