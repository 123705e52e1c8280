#pragma once

// For the tool's tests: the Paradox fixtures, byte strings in and out, a run's result.

#include <fstream>
#include <sstream>
#include <string>

namespace vandrel::testing {

/// What a subcommand run gave: its exit code and what it wrote.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

inline std::string ParadoxFixture(const std::string& name)
{
    return std::string(VANDREL_FIXTURES_DIR) + "/paradox/" + name;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace vandrel::testing
