#pragma once

// What the preview answers to a request, apart from how requests arrive and
// answers leave: the site of a LiveSite at the urls it will have, refusals
// of foreign names, conditional and range requests, the event stream.

#include "live_site.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::serve {

// The names a request may give as its Host. A page of any web site can have
// the browser ask a name of its own that it has pointed at this machine, so
// only this machine's names are answered: localhost, 127.0.0.1, [::1], the
// address listened on and the names added. On an address other than
// loopback, a Host that is an address is answered too: an address cannot be
// pointed elsewhere, a name can.
class Hosts {
public:
    Hosts(std::string_view listening, const std::vector<std::string>& added);
    // `host` as the Host field gives it, with or without a port.
    bool allows(std::string_view host) const;

private:
    std::vector<std::string> names_;
    bool any_address_ = false;
};

// The parts of a request the answer depends on; fields left empty when the
// request has none.
struct Request {
    std::string method;
    std::string target; // path and query, as sent
    std::optional<std::string> host;
    std::string range;
    std::string if_none_match;
    std::string if_modified_since;
};

struct FileHandle {
    int fd;
    explicit FileHandle(int f) : fd(f) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

// A piece of an answer's body: its text, or when that is empty, `length`
// bytes of the answer's file from `offset`.
struct Piece {
    std::string text;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t size() const { return text.empty() ? length : text.size(); }
};

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Piece> body;
    std::shared_ptr<FileHandle> file;
    // HEAD: the head alone, which still gives the body's length.
    bool head_only = false;
    // Set for an event stream: the place it holds among the streams, kept
    // for as long as the stream is open.
    std::shared_ptr<void> stream;
    std::uint64_t length() const;
};

// An answer of plain text: a refusal and why.
Answer text_answer(int status, std::string text);

// Up to `size` bytes of `fd` from `offset` into `out`; fewer when the file
// has shrunk since it was opened.
void read_piece(int fd, std::uint64_t offset, std::size_t size, std::string& out);

// A byte range, its ends included.
struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// More ranges than this, once merged, are answered with the whole file:
// they save nothing and cost a part each.
inline constexpr std::size_t most_ranges = 4;

// The ranges of a Range field for a file of `size` bytes, sorted, with those
// that overlap or touch merged. Nothing: the field is not understood, or
// asks for too many pieces, and the whole file is sent. Empty: nothing of
// it lies in the file (416).
std::optional<std::vector<ByteRange>> byte_ranges(std::string_view field, std::uint64_t size);

// A copied file opened for reading, or -1 when it may not be served. An
// item named inside the project is served only from inside it; a folder
// named outside it, from inside that folder (followed as named); a single
// file named outside it, from wherever it leads, as the build copies it. The
// source is looked up once by name, to where it leads, and that place is
// then opened below the directory's descriptor with no link followed, so
// that a link swapped in on the way is refused rather than followed.
int open_copied(const std::string& project, const CopiedFile& file);

class Responder {
public:
    Responder(LiveSite& site, std::string project, Hosts hosts)
        : site_(site), project_(std::move(project)), hosts_(std::move(hosts)) {}

    Answer answer(const Request& request);

private:
    Answer page(const Request& request, std::string_view path, bool raw);
    Answer events();

    LiveSite& site_;
    std::string project_;
    Hosts hosts_;
};

// How long a page waits before it asks again for a stream refused for load.
inline constexpr std::chrono::milliseconds stream_retry{2000};

// A message of the event stream: the number of the latest build, with this
// run's id, and, given, a second line of the pages that build changed (a
// Snapshot's `changed`); without it a page takes any build but its own as
// a change of itself.
std::string stream_message(std::uint64_t generation, const std::string* changed = nullptr);

// `text` with %XX sequences decoded; one that is not two hex digits stays.
std::string percent_decoded(std::string_view text);

} // namespace tarvik::serve
