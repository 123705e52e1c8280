#pragma once

// The one temporary folder of tests and benchmarks: made with mkdtemp under
// the system's temporary folder, removed with everything in it afterwards.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace vandrel::testing {

class TemporaryFolder {
public:
    /// Makes <tmp>/vandrel-<what>-XXXXXX; throws std::runtime_error, saying
    /// why, when it cannot be made.
    explicit TemporaryFolder(const std::string& what = "test")
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / ("vandrel-" + what + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(
                "cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        }
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ec;
        // A test may have taken the owner's rights away to see a refusal.
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    /// The path of `name` inside the folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace vandrel::testing
