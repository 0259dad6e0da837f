// Temporary directories for tests, removed with their content when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace velloran::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(std::string_view name) const;
    // Writes a file below the directory (creating subdirectories) and returns its path.
    std::string write(std::string_view name, std::string_view content) const;

private:
    std::string path_;
};

// Makes a directory the current directory for as long as it lives.
class CurrentDir {
public:
    explicit CurrentDir(const std::string& path);
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;
    ~CurrentDir();

private:
    std::string saved_;
};

std::string readFile(const std::string& path);

}  // namespace velloran::test
