// The floor: the least work any build of a project can do on this machine.
//
// For every content document of the project it reads the document whole and
// writes one index.html into the directory the build would write it to, and
// nothing else: no parsing, no layouts, no copying of static files. Its time is
// the physical limit that the benchmark holds Tarvik's build against.
//
// Page sizes. A page is written with exactly as many bytes as the build writes
// for it, taken from the manifest that bench/gen-site leaves in the project
// (.bench/pages.tsv: output path, byte count, checksum). For a project without
// a manifest the size is approximated by the document's size plus the size of
// the largest layout, which is close for layouts that insert the body once.
// The bytes are the document's own, repeated to the page's length, so that the
// written data comes from the read data as it does in a real build.
//
// The parallel floor (--jobs N, or --jobs 0 for every core the process may run
// on) does the same work with the documents shared among N threads, each
// taking the next document in walk order when it is done with one: the least
// a build on that many threads can do.
//
// Usage: bench_floor [--jobs N] <project> [<dist_dir>]   (dist_dir defaults to "dist")

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Status = std::expected<void, std::string>;

constexpr std::string_view document_extension = ".etolmi";
constexpr std::string_view manifest_path = ".bench/pages.tsv";

std::string system_failure(std::string_view what, const std::string& path) {
    std::string message(what);
    message += " ";
    message += path;
    message += ": ";
    message += std::strerror(errno);
    return message;
}

std::string join(std::string_view base, std::string_view name) {
    std::string path(base);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::expected<std::string, std::string> read_whole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(system_failure("cannot open", path));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        std::string message = system_failure("cannot stat", path);
        ::close(fd);
        return std::unexpected(message);
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::string message = system_failure("cannot read", path);
            ::close(fd);
            return std::unexpected(message);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return text;
}

Status write_whole(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(system_failure("cannot create", path));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::string message = system_failure("cannot write", path);
            ::close(fd);
            return std::unexpected(message);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return std::unexpected(system_failure("cannot close", path));
    }
    return {};
}

// One mkdir per page in the common case; parents only when the first try says
// they are missing.
Status make_directories(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        return {};
    }
    if (errno != ENOENT) {
        return std::unexpected(system_failure("cannot create directory", path));
    }
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return std::unexpected(system_failure("cannot create directory", path));
    }
    if (auto parent = make_directories(path.substr(0, slash)); !parent) {
        return parent;
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(system_failure("cannot create directory", path));
    }
    return {};
}

// Every document below the project, depth first in listing order. Links to
// directories are not followed, as in the build's walk.
Status find_documents(const std::string& dir, std::vector<std::string>& documents) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return std::unexpected(system_failure("cannot list", dir));
    }
    std::vector<std::string> subdirs;
    while (dirent* entry = ::readdir(stream)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = join(dir, name);
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0) {
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
        }
        if (type == DT_DIR) {
            subdirs.push_back(std::move(path));
        } else if (name.size() > document_extension.size() && name.ends_with(document_extension)) {
            documents.push_back(std::move(path));
        }
    }
    ::closedir(stream);
    for (const std::string& sub : subdirs) {
        if (auto found = find_documents(sub, documents); !found) {
            return found;
        }
    }
    return {};
}

struct Sizes {
    std::unordered_map<std::string, std::size_t> by_output; // relative to the project
    std::size_t layout_allowance = 0;                       // used when a page is not listed
};

std::expected<Sizes, std::string> load_sizes(const std::string& project) {
    Sizes sizes;
    std::string layouts = join(project, "layouts");
    if (DIR* stream = ::opendir(layouts.c_str())) {
        while (dirent* entry = ::readdir(stream)) {
            struct stat info {};
            if (::stat(join(layouts, entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                sizes.layout_allowance =
                    std::max(sizes.layout_allowance, static_cast<std::size_t>(info.st_size));
            }
        }
        ::closedir(stream);
    }
    std::string manifest = join(project, manifest_path);
    if (::access(manifest.c_str(), F_OK) != 0) {
        return sizes;
    }
    auto text = read_whole(manifest);
    if (!text) {
        return std::unexpected(text.error());
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            continue;
        }
        std::size_t value = 0;
        for (char c : line.substr(tab + 1)) {
            if (c < '0' || c > '9') {
                break;
            }
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        sizes.by_output.emplace(std::string(line.substr(0, tab)), value);
    }
    return sizes;
}

struct Totals {
    std::size_t pages = 0;
    std::size_t bytes = 0;
    std::size_t unlisted = 0;
};

// One document: read it, write its page of the listed size.
Status write_one(const std::string& project_prefix, const std::string& project,
                 const std::string& dist_dir, const Sizes& sizes, const std::string& document,
                 std::string& page, Totals& totals) {
    auto text = read_whole(document);
    if (!text) {
        return std::unexpected(text.error());
    }
    // Output location: <dist>/<directory below the project>/<stem>, except the
    // project's own index, which is the site root.
    std::string_view below = std::string_view(document).substr(project_prefix.size());
    std::size_t slash = below.find_last_of('/');
    std::string_view rel = slash == std::string_view::npos ? "" : below.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? below : below.substr(slash + 1);
    std::string_view stem = name.substr(0, name.size() - document_extension.size());
    std::string rel_output = dist_dir;
    if (!rel.empty() || stem != "index") {
        rel_output = join(join(rel_output, rel), stem);
    }
    std::string output_dir = join(project, rel_output);
    std::size_t size = text->size() + sizes.layout_allowance;
    if (auto listed = sizes.by_output.find(join(rel_output, "index.html"));
        listed != sizes.by_output.end()) {
        size = listed->second;
    } else {
        ++totals.unlisted;
    }
    page.clear();
    while (page.size() < size) {
        page.append(*text, 0, std::min(text->size(), size - page.size()));
        if (text->empty()) {
            page.resize(size, ' ');
        }
    }
    if (auto made = make_directories(output_dir); !made) {
        return made;
    }
    if (auto written = write_whole(join(output_dir, "index.html"), page); !written) {
        return written;
    }
    ++totals.pages;
    totals.bytes += size;
    return {};
}

std::size_t every_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

Status build_floor(const std::string& project, const std::string& dist_dir, std::size_t jobs,
                   Totals& totals) {
    auto sizes = load_sizes(project);
    if (!sizes) {
        return std::unexpected(sizes.error());
    }
    std::vector<std::string> documents;
    if (auto found = find_documents(project, documents); !found) {
        return found;
    }
    std::string project_prefix = join(project, "");
    if (jobs <= 1) {
        std::string page;
        for (const std::string& document : documents) {
            if (auto done =
                    write_one(project_prefix, project, dist_dir, *sizes, document, page, totals);
                !done) {
                return done;
            }
        }
        return {};
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    Status outcome;
    auto work = [&] {
        std::string page;
        Totals mine;
        while (!failed.load(std::memory_order_relaxed)) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= documents.size()) {
                break;
            }
            if (auto done =
                    write_one(project_prefix, project, dist_dir, *sizes, documents[i], page, mine);
                !done) {
                std::scoped_lock lock(mutex);
                if (outcome) {
                    outcome = done;
                }
                failed = true;
            }
        }
        std::scoped_lock lock(mutex);
        totals.pages += mine.pages;
        totals.bytes += mine.bytes;
        totals.unlisted += mine.unlisted;
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < jobs; ++t) {
            threads.emplace_back(work);
        }
        work();
    }
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t jobs = 1;
    if (args.size() >= 2 && args[0] == "--jobs") {
        jobs = static_cast<std::size_t>(std::strtoul(args[1].c_str(), nullptr, 10));
        if (jobs == 0) {
            jobs = every_core();
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() > 2) {
        std::fputs("usage: bench_floor [--jobs N] <project> [<dist_dir>]\n", stderr);
        return 2;
    }
    std::string project = args[0];
    while (project.size() > 1 && project.back() == '/') {
        project.pop_back();
    }
    std::string dist_dir = args.size() == 2 ? args[1] : "dist";
    Totals totals;
    if (auto done = build_floor(project, dist_dir, jobs, totals); !done) {
        std::fprintf(stderr, "bench_floor: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("%zu pages, %zu bytes written", totals.pages, totals.bytes);
    if (totals.unlisted != 0) {
        std::printf(" (%zu sizes approximated)", totals.unlisted);
    }
    std::printf("\n");
    return 0;
}
