#pragma once

// The small pieces of working with descriptors that the file-system layer
// and the page writer share: failures as SystemFailure, descriptors closed
// by scope, calls retried when interrupted, and whole writes.

#include "site/error.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvik::descriptors {

inline TarvikError not_written(const std::string& path) {
    return bare(messages::write_refused(path));
}

inline TarvikError not_below(const std::string& path) {
    return bare(messages::outside_output(path));
}

inline SystemFailure last_error() {
    return SystemFailure{errno, {}};
}

inline SystemFailure own(std::string_view text) {
    return SystemFailure{0, std::string(text)};
}

// The system takes names as C strings; a NUL inside would silently cut the path.
inline bool has_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

inline int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline int open_retrying_at(int directory, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(directory, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A directory to work below, followed when it is a link; -1 when it cannot
// be opened.
inline int open_directory(const std::string& path) {
    return open_retrying(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A name that stays where it is: not empty, not "." or "..", no "/" or NUL.
inline bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// "a/b/c" as "a/b" and "c"; a path without "/" as "" and itself.
inline std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

inline bool is_link_at(int directory, const std::string& name) {
    struct stat st {};
    return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Every byte, retrying interrupted writes; a write that takes none fails
// rather than looping.
inline SystemResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (n == 0) {
            return std::unexpected(own(messages::short_write));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Some file systems report a failed write only when the file is closed.
// An interrupted close has still closed the file on this system.
inline SystemResult<void> close_written(FdCloser& file) {
    int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(last_error());
    }
    return {};
}

// All of `bytes` into the open file, which is then closed.
inline Result<void> fill_and_close(FdCloser& out, std::string_view bytes) {
    if (auto written = write_all(out.fd, bytes); !written) {
        return std::unexpected(io_error(written.error()));
    }
    if (auto closed = close_written(out); !closed) {
        return std::unexpected(io_error(closed.error()));
    }
    return {};
}

} // namespace tarvik::descriptors
