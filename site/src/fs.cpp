#include "site/fs.hpp"

#include "site/messages.hpp"
#include "site/paths.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tarvik {
namespace {

using messages::not_utf8;
using messages::nul_in_name;
using messages::short_write;

// Read size beyond what a file's size promised: for files that grew, and
// those under /proc, which tell no size; others are read in one request of
// their size.
constexpr std::size_t unsized_read_chunk = 64 * 1024;

// Buffer of a file copy: large enough that a typical asset goes in a few requests.
constexpr std::size_t copy_chunk = 128 * 1024;

TarvikError not_read(const std::string& path) {
    return bare(messages::read_refused(path));
}

TarvikError not_written(const std::string& path) {
    return bare(messages::write_refused(path));
}

TarvikError not_below(const std::string& path) {
    return bare(messages::outside_output(path));
}

SystemFailure last_error() {
    return SystemFailure{errno, {}};
}

SystemFailure own(std::string_view text) {
    return SystemFailure{0, std::string(text)};
}

// The system takes names as C strings; a NUL inside would silently cut the path.
bool has_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

FileType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileType::Directory;
    }
    if (S_ISLNK(mode)) {
        return FileType::Symlink;
    }
    return FileType::Other;
}

FileType type_of_dirent(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return FileType::Regular;
    case DT_DIR:
        return FileType::Directory;
    case DT_LNK:
        return FileType::Symlink;
    case DT_UNKNOWN:
        return FileType::Unknown;
    default:
        return FileType::Other;
    }
}

FileStatus from_stat(const struct stat& st) {
    return FileStatus{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int open_retrying_at(int directory, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A directory to work below, followed when it is a link; -1 when it cannot
// be opened.
int open_directory(const std::string& path) {
    return open_retrying(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A name that stays where it is: not empty, not "." or "..", no "/" or NUL.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// "a/b/c" as "a/b" and "c"; a path without "/" as "" and itself.
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

bool is_link_at(int directory, const std::string& name) {
    struct stat st {};
    return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Every byte, retrying interrupted writes; a write that takes none fails
// rather than looping.
SystemResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (n == 0) {
            return std::unexpected(own(short_write));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Some file systems report a failed write only when the file is closed.
// An interrupted close has still closed the file on this system.
SystemResult<void> close_written(FdCloser& file) {
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(last_error());
    }
    return {};
}

// All of `bytes` into the open file, which is then closed.
Result<void> fill_and_close(FdCloser& out, std::string_view bytes) {
    if (auto written = write_all(out.fd, bytes); !written) {
        return std::unexpected(io_error(written.error()));
    }
    if (auto closed = close_written(out); !closed) {
        return std::unexpected(io_error(closed.error()));
    }
    return {};
}

// The rest of an open regular file of `size` bytes (as it was when opened),
// appended to nothing. Every byte kept is one read() wrote: the reads happen
// inside resize_and_overwrite, which keeps the count the callback returns.
SystemResult<std::string> read_regular(int fd, std::size_t size) {
    std::string text;
    // One byte beyond the known size, so that a single read both fills the
    // text and shows that the file has not grown.
    std::size_t room = size + 1;
    int error = 0;
    bool done = false;
    while (!done && error == 0) {
        std::size_t kept = text.size();
        text.resize_and_overwrite(kept + room, [&](char* data, std::size_t capacity) {
            std::size_t have = kept;
            while (have < capacity) {
                ssize_t n = ::read(fd, data + have, capacity - have);
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    error = errno;
                    break;
                }
                if (n == 0) {
                    done = true;
                    break;
                }
                have += static_cast<std::size_t>(n);
                // Once the size the file had when opened is in, a short answer
                // means its end, which saves the extra read. A short answer
                // before that (a signal, a network file system) only means
                // "read again".
                if (have >= size && have < capacity) {
                    done = true;
                    break;
                }
            }
            return have;
        });
        // The file grew (or, like those under /proc, tells no size): go on
        // in chunks.
        room = unsized_read_chunk;
    }
    if (error != 0) {
        return std::unexpected(SystemFailure{error, {}});
    }
    return text;
}

} // namespace

std::string SystemFailure::description() const {
    if (code == 0) {
        return own_text;
    }
    return os_error_text(std::error_code(code, std::generic_category()));
}

TarvikError written_through_link(const std::string& path) {
    return bare(messages::written_through_link(path));
}

TarvikError io_error(const SystemFailure& failure) {
    return converted(Source::Io, failure.description());
}

SystemResult<FileStatus> status(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return from_stat(st);
}

std::string_view entry_itself(std::string_view path) {
    for (;;) {
        if (path.size() > 1 && path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path.size() > 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else if (path == "/.") {
            return path.substr(0, 1);
        } else {
            return path;
        }
    }
}

SystemResult<FileStatus> symlink_status(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    struct stat st {};
    if (::lstat(std::string(entry_itself(path)).c_str(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return from_stat(st);
}

bool is_directory(const std::string& path) {
    auto st = status(path);
    return st && st->type == FileType::Directory;
}

bool is_regular_file(const std::string& path) {
    auto st = status(path);
    return st && st->type == FileType::Regular;
}

bool exists(const std::string& path) {
    return status(path).has_value();
}

SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) {
        return std::unexpected(last_error());
    }
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) {
                return std::unexpected(last_error());
            }
            break;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        entries.push_back(
            DirEntry{join_path(path, name), std::string(name), type_of_dirent(e->d_type)});
    }
    return entries;
}

Result<std::vector<DirEntry>> list_directory(const std::string& path) {
    auto entries = read_directory(path);
    if (!entries) {
        return std::unexpected(io_error(entries.error()));
    }
    return std::move(*entries);
}

Result<std::string> read_text_file(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    // Not blocking: a FIFO opened for reading would wait for a writer
    // forever. What is not a regular file (a FIFO, a device that never ends,
    // a socket) is refused once it is open and can be looked at.
    int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(io_error(last_error()));
    }
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(io_error(last_error()));
    }
    // A directory opens and fails at its first read, with the system's own
    // text, as it always has.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return std::unexpected(not_read(path));
    }
    // O_NONBLOCK may stay: it does not change how a regular file is read.
    auto text = read_regular(fd, static_cast<std::size_t>(st.st_size));
    if (!text) {
        return std::unexpected(io_error(text.error()));
    }
    if (std::size_t valid = unicode::valid_prefix(*text); valid != text->size()) {
        // At the first byte that is not UTF-8.
        TarvikError error = io_error(own(not_utf8));
        error.location = Location{path, unicode::position_at(*text, valid)};
        return std::unexpected(std::move(error));
    }
    return std::move(*text);
}

namespace {

// Enters each directory of `below` from `dir`, making those missing, by its
// descriptor and never by a path, so that no link on the way is followed.
// `dir` is left on the last one; `base` is what failures name the way from.
Result<void> enter_below(FdCloser& dir, const std::string& base, std::string_view below) {
    std::string shown_path = base;
    std::size_t at = 0;
    while (at < below.size()) {
        std::size_t end = std::min(below.find('/', at), below.size());
        const std::string part(below.substr(at, end - at));
        at = end + 1;
        if (part.empty()) {
            continue;
        }
        shown_path = join_path(shown_path, part);
        if (part == "." || part == "..") {
            return std::unexpected(not_below(shown_path));
        }
        if (::mkdirat(dir.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(io_error(last_error()));
        }
        int next =
            open_retrying_at(dir.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            if (is_link_at(dir.fd, part)) {
                return std::unexpected(written_through_link(shown_path));
            }
            // Something else is in the way. Making the directories by path
            // would have met it as "exists" when it is the last one to make,
            // and as "not a directory" on the way to a deeper one.
            if (error == ENOTDIR) {
                bool last = below.find_first_not_of('/', std::min(at, below.size())) ==
                            std::string_view::npos;
                error = last ? EEXIST : ENOTDIR;
            }
            return std::unexpected(io_error(SystemFailure{error, {}}));
        }
        ::close(dir.fd);
        dir.fd = next;
    }
    return {};
}

} // namespace

int open_without_links(int directory, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<unsigned int>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
#else
    errno = ENOSYS;
    return -1;
#endif
}

Result<void> write_file_below(const std::string& base, std::string_view below,
                              std::string_view name, std::string_view bytes) {
    const std::string directory = below.empty() ? base : join_path(base, below);
    const std::string file = join_path(directory, name);
    if (has_nul(file)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    // The base is the user's own choice and is followed like any path.
    // When it cannot be opened, the directories are made as any path's
    // would be, so that a missing or blocked base fails as it always has;
    // what that makes is new, so no link can be inside it.
    int base_fd = open_directory(base);
    if (base_fd < 0) {
        if (auto made = create_directories(directory); !made) {
            return made;
        }
        base_fd = open_directory(base);
        if (base_fd < 0) {
            return std::unexpected(io_error(last_error()));
        }
    }
    FdCloser dir{base_fd};
    if (auto entered = enter_below(dir, base, below); !entered) {
        return entered;
    }

    const std::string leaf(name);
    struct stat st {};
    if (::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return std::unexpected(written_through_link(file));
        }
        // A directory fails to open with the system's own text.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return std::unexpected(not_written(file));
        }
    }
    // Not following and not blocking, should a link or a FIFO have taken
    // the name since it was looked at.
    int fd = open_retrying_at(
        dir.fd, leaf.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            return std::unexpected(written_through_link(file));
        }
        return std::unexpected(io_error(last_error()));
    }
    FdCloser out{fd};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(io_error(last_error()));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(not_written(file));
    }
    return fill_and_close(out, bytes);
}

BelowWriter::~BelowWriter() {
    if (parent_fd_ >= 0) {
        ::close(parent_fd_);
    }
}

bool BelowWriter::enter_parent(const std::string& base, std::string_view parent) {
    if (parent_fd_ >= 0 && base == base_ && parent == parent_) {
        return true;
    }
    if (parent_fd_ >= 0) {
        ::close(parent_fd_);
        parent_fd_ = -1;
    }
    FdCloser dir{open_directory(base)};
    if (dir.fd < 0 || !enter_below(dir, base, parent)) {
        return false;
    }
    base_ = base;
    parent_ = parent;
    parent_fd_ = std::exchange(dir.fd, -1);
    return true;
}

Result<void> BelowWriter::write(const std::string& base, std::string_view below,
                                std::string_view name, std::string_view bytes, bool fresh) {
    auto [parent, last_name] = split_last(below);
    const std::string last(last_name);
    std::string path = last + '/';
    path += name;
    // The quick way, for a directory that is made here and a name that
    // cannot step out of it: the directory is new, so the file cannot be
    // there yet, and it is created exclusively to be sure of that. What
    // fails the quick way is done the careful way, which then meets it as
    // it always would.
    bool plain =
        plain_name(last) && plain_name(name) && parent.find('\0') == std::string_view::npos;
    int fd = -1;
    if (plain && enter_parent(base, parent) &&
        (fresh || ::mkdirat(parent_fd_, last.c_str(), 0777) == 0)) {
        fd = open_without_links(parent_fd_, path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                0666);
    }
    if (fd < 0) {
        return write_file_below(base, below, name, bytes);
    }
    FdCloser out{fd};
    return fill_and_close(out, bytes);
}

namespace {

// Opens the directory `below` of the open directory `from`, following no link
// on the way; each missing directory is made first when `made` is given, and
// named there (its parent below the base, and its name). -1 when anything
// is in the way.
int open_below(int from, std::string_view below, std::vector<DirectoriesAhead::Made>* made) {
    int dir = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
    std::size_t at = 0;
    while (dir >= 0 && at < below.size()) {
        std::size_t end = std::min(below.find('/', at), below.size());
        const std::string part(below.substr(at, end - at));
        if (!plain_name(part)) {
            ::close(dir);
            return -1;
        }
        if (made != nullptr && ::mkdirat(dir, part.c_str(), 0777) == 0) {
            made->push_back({std::string(below.substr(0, at == 0 ? 0 : at - 1)), part});
        }
        int next =
            open_retrying_at(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
        at = end + 1;
    }
    return dir;
}

} // namespace

DirectoriesAhead::~DirectoriesAhead() {
    finish();
}

void DirectoriesAhead::start(std::string base, std::vector<std::string> items,
                             std::function<std::optional<std::string>(const std::string&)> place) {
    base_ = std::move(base);
    items_ = std::move(items);
    place_ = std::move(place);
    made_.assign(items_.size(), 0);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a thread every directory is left to its writer.
    }
}

void DirectoriesAhead::finish() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool DirectoriesAhead::made(std::size_t index) const {
    return index < made_.size() && made_[index] != 0;
}

// Opens the base, making it when it is missing and its parent is there.
int DirectoriesAhead::open_base() {
    int fd = open_directory(base_);
    if (fd < 0 && errno == ENOENT && !has_nul(base_) && ::mkdir(base_.c_str(), 0777) == 0) {
        base_made_ = true;
        fd = open_directory(base_);
    }
    return fd;
}

void DirectoriesAhead::run() {
    try {
        // The base is opened (and made) for the first directory below it, so
        // that a site without any leaves no trace.
        FdCloser base{-1};
        FdCloser parent{-1};
        std::string parent_below;
        bool entered = false; // parent_below has been tried
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (stop_.load(std::memory_order_relaxed)) {
                return;
            }
            std::optional<std::string> below = place_(items_[i]);
            if (!below || below->empty()) {
                continue;
            }
            auto [parent_part, last_name] = split_last(*below);
            const std::string last(last_name);
            if (!plain_name(last)) {
                continue;
            }
            if (base.fd < 0) {
                base.fd = open_base();
                if (base.fd < 0) {
                    return;
                }
            }
            if (!entered || parent_part != parent_below) {
                if (parent.fd >= 0) {
                    ::close(parent.fd);
                }
                parent.fd = open_below(base.fd, parent_part, &all_made_);
                parent_below = parent_part;
                entered = true;
            }
            if (parent.fd < 0) {
                continue;
            }
            if (::mkdirat(parent.fd, last.c_str(), 0777) == 0) {
                made_[i] = 1;
                all_made_.push_back({std::string(parent_part), last});
            }
        }
    } catch (const std::bad_alloc&) {
        // What is not made yet is left to the writers.
    }
}

void DirectoriesAhead::undo() {
    finish();
    int base_fd = open_directory(base_);
    if (base_fd >= 0) {
        FdCloser base{base_fd};
        for (auto made = all_made_.rbegin(); made != all_made_.rend(); ++made) {
            FdCloser parent{open_below(base.fd, made->parent, nullptr)};
            if (parent.fd >= 0) {
                ::unlinkat(parent.fd, made->name.c_str(), AT_REMOVEDIR);
            }
        }
    }
    all_made_.clear();
    made_.assign(made_.size(), 0);
    if (base_made_) {
        ::rmdir(base_.c_str());
        base_made_ = false;
    }
}

SystemResult<void> copy_new_file(const std::string& source, const std::string& destination) {
    if (has_nul(source) || has_nul(destination)) {
        return std::unexpected(own(nul_in_name));
    }
    int in = open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return std::unexpected(last_error());
    }
    FdCloser in_closer{in};
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        return std::unexpected(last_error());
    }
    mode_t permissions = st.st_mode & 07777;
    int out =
        open_retrying(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (out < 0) {
        return std::unexpected(last_error());
    }
    FdCloser out_closer{out};
    // Unfilled: only what read() wrote is ever looked at.
    const auto buffer = std::make_unique_for_overwrite<char[]>(copy_chunk);
    for (;;) {
        ssize_t got = ::read(in, buffer.get(), copy_chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (got == 0) {
            break;
        }
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
        if (auto written = write_all(out, chunk); !written) {
            return written;
        }
    }
    // The creation mask has trimmed the bits given to open; the copy keeps
    // the source's exactly.
    if (::fchmod(out, permissions) != 0) {
        return std::unexpected(last_error());
    }
    return close_written(out_closer);
}

SystemResult<void> make_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

Result<void> create_directories(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    // Directories still to make, the deepest first; `parent_made` marks one
    // whose parent was just created, so a second "missing" cannot loop.
    struct Pending {
        std::string path;
        bool parent_made;
    };
    std::vector<Pending> pending{{path, false}};
    while (!pending.empty()) {
        Pending& p = pending.back();
        if (::mkdir(p.path.c_str(), 0777) == 0) {
            pending.pop_back();
            if (!pending.empty()) {
                pending.back().parent_made = true;
            }
            continue;
        }
        int error = errno;
        if (error == EEXIST && is_directory(p.path)) {
            pending.pop_back();
            if (!pending.empty()) {
                pending.back().parent_made = true;
            }
            continue;
        }
        if (error == ENOENT && !p.parent_made) {
            std::string_view parent = p.path;
            while (parent.size() > 1 && parent.ends_with('/')) {
                parent.remove_suffix(1);
            }
            std::size_t slash = parent.rfind('/');
            if (slash != std::string_view::npos && slash > 0) {
                parent = parent.substr(0, slash);
                pending.push_back({std::string(parent), false});
                continue;
            }
        }
        return std::unexpected(io_error(SystemFailure{error, {}}));
    }
    return {};
}

SystemResult<void> remove_file(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::unlink(path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SystemResult<void> remove_empty_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::rmdir(path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SystemResult<std::string> canonical_path(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) {
        return std::unexpected(last_error());
    }
    return std::string(resolved.get());
}

} // namespace tarvik
