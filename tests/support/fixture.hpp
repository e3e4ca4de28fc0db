#pragma once

// End-to-end support: a temporary directory to build a project in, and a way
// to run the built binary there and capture what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the process ended by a signal
};

class Fixture {
public:
    Fixture();
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Writes a file (parents created) below the root.
    void write(const std::string& relative, const std::string& content) const;
    void mkdir(const std::string& relative) const;
    void symlink(const std::string& relative, const std::string& target) const;
    // Contents of a file below the root; fails the test when it cannot be read.
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

    // Runs the binary with the root as working directory. `wrapper` goes
    // before the binary (for example a command that drops privileges).
    RunResult run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& wrapper = {}) const;

private:
    std::filesystem::path root_;
};

// Runs a program with its arguments in a directory and captures its output.
RunResult run_process(const std::filesystem::path& cwd, const std::vector<std::string>& argv);

} // namespace e2e
