#pragma once

// End-to-end support: a temporary directory to build a project in, and a way
// to run the built binary there and capture what it printed.

#include <cstdint>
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
    // Runs the binary with its address space limited to `bytes`, so that
    // running out of memory happens for real and quickly.
    RunResult run_with_memory_limit(const std::vector<std::string>& arguments,
                                    std::uint64_t bytes) const;

private:
    std::filesystem::path root_;
};

// Runs a program with its arguments in a directory and captures its output;
// a non-zero `address_space_limit` is set on the child before it starts.
RunResult run_process(const std::filesystem::path& cwd, const std::vector<std::string>& argv,
                      std::uint64_t address_space_limit = 0);

// Under AddressSanitizer, whose shadow memory does not fit under an
// address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

// Under ThreadSanitizer, whose shadow memory does not fit under one either.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool thread_sanitizer = true;
#else
inline constexpr bool thread_sanitizer = false;
#endif
#else
inline constexpr bool thread_sanitizer = false;
#endif

// The front matter of a page through `layout`.
std::string front_matter(const std::string& layout = "plain");

// A project "site" with one layout, "plain", printing the page's url, and
// `extra_config` added to its configuration.
void write_plain_project(const Fixture& fx, const std::string& extra_config = "");

// A project "site" whose three pages each render 100 x 100 copies of a 20 kB
// title: 200 MB, within the layout's own output bound, so that under a limit
// of 192 MiB only memory can run out.
void write_memory_hungry_project(const Fixture& fx);

} // namespace e2e
