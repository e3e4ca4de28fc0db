#include "fs.hpp"

#include "paths.hpp"
#include "unicode/utf8.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvik {
namespace {

constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";
constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";
constexpr std::string_view short_write = "failed to write whole buffer";

// Read size for files whose size the system does not know in advance (pipes,
// files under /proc); regular files are read in one request of their size.
constexpr std::size_t unsized_read_chunk = 64 * 1024;

// Buffer of a file copy: large enough that a typical asset goes in a few requests.
constexpr std::size_t copy_chunk = 128 * 1024;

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

SystemResult<std::string> read_all(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(last_error());
    }
    bool sized = S_ISREG(st.st_mode);
    // One byte beyond the known size, so that a single read both fills the
    // text and shows that the file has not grown.
    std::size_t want = sized ? static_cast<std::size_t>(st.st_size) + 1 : unsized_read_chunk;
    // Left unfilled: read() writes every byte that is kept, and filling the
    // text first would cost another pass over every file.
    std::string text;
    text.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            text.resize(text.size() + unsized_read_chunk);
        }
        ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
        // Once the size the file had when opened is in, a short answer means
        // its end, which saves the extra read. A short answer before that
        // (a signal, a network file system) only means "read again".
        if (sized && have >= static_cast<std::size_t>(st.st_size) && have < text.size()) {
            break;
        }
    }
    text.resize(have);
    return text;
}

} // namespace

std::string SystemFailure::description() const {
    if (code == 0) {
        return own_text;
    }
    return os_error_text(std::error_code(code, std::generic_category()));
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

SystemResult<FileStatus> symlink_status(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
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
    auto text = read_all(path);
    if (!text) {
        return std::unexpected(io_error(text.error()));
    }
    if (!unicode::is_valid(*text)) {
        return std::unexpected(io_error(own(not_utf8)));
    }
    return std::move(*text);
}

Result<void> write_file(const std::string& path, std::string_view bytes) {
    if (has_nul(path)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(io_error(last_error()));
    }
    FdCloser closer{fd};
    if (auto written = write_all(fd, bytes); !written) {
        return std::unexpected(io_error(written.error()));
    }
    if (auto closed = close_written(closer); !closed) {
        return std::unexpected(io_error(closed.error()));
    }
    return {};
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
    // Unfilled, as in read_all: only what read() wrote is ever looked at.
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
