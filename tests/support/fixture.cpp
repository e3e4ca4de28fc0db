/*
 * Gives each test a temporary directory, fills it with project files and runs the binary there as
 * a child process. The run methods of Fixture only assemble an argument list and hand it to
 * run_process, which forks, redirects output to temporary files, waits and reads them back. The
 * project writers go through Fixture::write, so their paths are relative to that directory. The
 * directory lives as long as its Fixture.
 */
#include "support/fixture.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Fixture::Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tarvik-e2e-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so afterwards it holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    root_ = pattern;
}

Fixture::~Fixture() {
    std::error_code ignored;
    // Tests may leave unreadable directories behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows symbolic links, so a link to a directory is passed over;
        // its target may lie outside the root.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(root_, ignored);
}

void Fixture::write(const std::string& relative, const std::string& content) const {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void Fixture::mkdir(const std::string& relative) const {
    fs::create_directories(root_ / relative);
}

void Fixture::symlink(const std::string& relative, const std::string& target) const {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The target is stored as given: it need not exist, and a relative one is resolved from the
    // link's own directory.
    fs::create_symlink(target, path);
}

std::string Fixture::read(const std::string& relative) const {
    fs::path path = root_ / relative;
    EXPECT_TRUE(fs::is_regular_file(path)) << relative << " is not a file";
    return slurp(path);
}

bool Fixture::exists(const std::string& relative) const {
    std::error_code ec;
    // The link itself is looked at, so a dangling one counts as existing. An error, such as a
    // parent that may not be entered, counts as absent.
    return fs::exists(fs::symlink_status(root_ / relative, ec));
}

RunResult Fixture::run(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& wrapper) const {
    std::vector<std::string> argv = wrapper;
    argv.push_back(TARVIK_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_process(root_, argv);
}

RunResult Fixture::run_with_memory_limit(const std::vector<std::string>& arguments,
                                         std::uint64_t bytes) const {
    std::vector<std::string> argv{TARVIK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_process(root_, argv, bytes);
}

std::string front_matter(const std::string& layout) {
    return "\"title\" >~< \"T\"\n\"layout\" >~< \"" + layout + "\"\n\"description\" >~< \"d\"\n";
}

void write_plain_project(const Fixture& fx, const std::string& extra_config) {
    // extra_config starts on a line of its own and has to bring its own final newline.
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n" + extra_config);
    fx.write("site/layouts/plain.layout", "{ page.url }\n");
}

void write_memory_hungry_project(const Fixture& fx) {
    std::string rows;
    for (int i = 0; i < 100; ++i) {
        rows += std::string(i == 0 ? "" : ",") + "| \"n\" >~< \"x\" |";
    }
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/data/t.vok", "\"items\" >~< [" + rows + "]\n");
    fx.write("site/layouts/plain.layout", "{{ for a in data.t.items }}{{ for b in data.t.items }}"
                                          "{ page.data.title }{{ endfor }}{{ endfor }}");
    for (const char* page : {"a", "b", "c"}) {
        fx.write(std::string("site/") + page + ".etolmi",
                 "\"title\" >~< \"" + std::string(20000, 'x') +
                     "\"\n\"layout\" >~< \"plain\"\n\"description\" >~< \"d\"\n");
    }
}

RunResult run_process(const fs::path& cwd, const std::vector<std::string>& argv,
                      std::uint64_t address_space_limit) {
    RunResult result;
    // Output goes to files rather than pipes, so nothing can block.
    auto temporary = [](const char* stem, std::string& path) {
        path = (fs::temp_directory_path() / stem).string();
        int fd = ::mkstemp(path.data());
        if (fd < 0) {
            ADD_FAILURE() << "mkstemp failed for " << stem;
        }
        return fd;
    };
    std::string out_path;
    std::string err_path;
    int out_fd = temporary("tarvik-out-XXXXXX", out_path);
    int err_fd = temporary("tarvik-err-XXXXXX", err_path);
    // Closes and removes whichever of the two files was opened; used on the paths that return
    // early, with status still -1.
    auto discard = [&] {
        for (auto [fd, path] : {std::pair{out_fd, &out_path}, std::pair{err_fd, &err_path}}) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(path->c_str());
            }
        }
    };
    if (out_fd < 0 || err_fd < 0) {
        discard();
        return result;
    }

    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        discard();
        return result;
    }
    if (pid == 0) {
        // The child leaves with _exit so that it neither runs the parent's exit handlers nor
        // flushes its copied stream buffers. Status 127 therefore also stands for a failed setup
        // or a program that could not be started.
        if (::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        // Set after the fork, so the limit binds the child and not the test process. The hard
        // limit is lowered along with the soft one.
        if (address_space_limit != 0) {
            rlimit limit{static_cast<rlim_t>(address_space_limit),
                         static_cast<rlim_t>(address_space_limit)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(127);
            }
        }
        // The pointers refer to the strings in argv, which outlive the exec call; execvp needs the
        // null pointer as end mark.
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            discard();
            return result;
        }
    }
    ::close(out_fd);
    ::close(err_fd);
    // Read by path once the child is gone: the descriptors share their offset with the child's and
    // stand at the end of what it wrote.
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace e2e
