/*
 * Turns a parsed request into an Answer: a status, headers and a body made of pieces, which are
 * either ready bytes or stretches of an open file. Responder::answer checks the host and then the
 * method, splits path from query, and hands over to events(), the worker script or page(). page()
 * works from one snapshot of the site and picks a built page, a copied file, or a failure,
 * building or not-found page. The helpers above it work out validators, byte ranges and which file
 * may be opened. A copied file's descriptor travels in the Answer, so its stretches can be read
 * with read_piece after page() has returned.
 */
#include "respond.hpp"

#include "messages.hpp"
#include "pages.hpp"
#include "routes.hpp"
#include "site/fs.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "unicode/ascii.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::serve {
namespace {

// 64-bit FNV-1a: the xor comes before the multiplication, which wraps modulo 2^64. Page ETags are
// made from it, so the same bytes must keep giving the same value.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Fills the digits from the right, four bits at a time, and keeps leading zeros: 255 gives
// fourteen zeros and then "ff".
std::string hex(std::uint64_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) {
        out[i] = digits[value & 15];
    }
    return out;
}

// HTTP dates are in GMT, hence gmtime_r. strftime takes the day and month names from the current
// locale, so the English names HTTP wants depend on the C locale being in force.
std::string http_date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    std::array<char, 64> buffer{};
    std::size_t n = std::strftime(buffer.data(), buffer.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(buffer.data(), n);
}

// Text left over after "GMT" makes the date unusable, as does another date form; not_modified then
// treats the client's copy as out of date. timegm reads the fields as UTC, where mktime would
// apply the local time zone.
std::optional<std::time_t> parse_http_date(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return timegm(&tm);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether an If-None-Match list names `etag`; weak tags compare by their value.
bool etag_listed(std::string_view list, std::string_view etag) {
    // Splitting at commas works because the tags built here hold only digits, letters, hyphens and
    // dots between their quotes. For the list W/"a", "b" the items compared are "a" and "b",
    // quotes included.
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item.starts_with("W/")) {
            item.remove_prefix(2);
        }
        if (item == "*" || item == etag) {
            return true;
        }
    }
    return false;
}

// Gives the validators to `answer`; true when the client's copy is still
// this one, and `answer` is then a 304.
bool not_modified(const Request& request, Answer& answer, const std::string& etag,
                  std::optional<std::time_t> modified) {
    // The validators go in before the comparison, so a 304 carries them as well as a full answer.
    answer.headers.emplace_back("ETag", etag);
    if (modified) {
        answer.headers.emplace_back("Last-Modified", http_date(*modified));
    }
    bool same = false;
    // If-None-Match decides alone when it is present: a list without the tag means a full answer,
    // even if If-Modified-Since would have matched.
    if (!request.if_none_match.empty()) {
        same = etag_listed(request.if_none_match, etag);
    } else if (modified && !request.if_modified_since.empty()) {
        auto since = parse_http_date(request.if_modified_since);
        // Both sides are whole seconds, as an HTTP date holds no fractions, so an equal time
        // counts as unchanged.
        same = since && *modified <= *since;
    }
    if (same) {
        answer.status = 304;
    }
    return same;
}

Answer typed_answer(int status, std::string type, std::string text) {
    Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", std::move(type));
    answer.body.push_back(Piece{std::move(text)});
    return answer;
}

Answer html_answer(int status, std::string html) {
    return typed_answer(status, html_type, std::move(html));
}

// A copied file is sent from the disk a piece at a time, however large it
// is; only an HTML file that gets the reload script is held whole, and one
// larger than this is sent as it is, without the script.
constexpr std::size_t most_injected_bytes = 16 * 1024 * 1024;

std::string whole_file(int fd, std::size_t size) {
    std::string bytes;
    read_piece(fd, 0, size, bytes);
    return bytes;
}

// Accepts decimal digits and nothing else: an empty text, a sign, a space or a value beyond 64
// bits gives nullopt. Hosts::allows and byte_ranges rely on this to reject malformed fields.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A Range field listing more than this is not looked at further.
constexpr std::size_t most_range_items = 64;

// The body of a range answer: the one range, or a part for each.
void range_body(Answer& answer, const std::vector<ByteRange>& ranges, std::uint64_t size,
                std::string type) {
    // Expects at least one range, each with its last byte below `size`, as byte_ranges returns
    // them.
    answer.status = 206;
    auto content_range = [&](const ByteRange& r) {
        return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
               std::to_string(size);
    };
    if (ranges.size() == 1) {
        answer.headers.emplace_back("Content-Type", std::move(type));
        answer.headers.emplace_back("Content-Range", content_range(ranges[0]));
        // Both ends of a range are inclusive, hence the + 1: bytes 0-99 are a piece of 100 bytes.
        // The empty text marks a piece that comes from the answer's file.
        answer.body.push_back(Piece{{}, ranges[0].first, ranges[0].last - ranges[0].first + 1});
        return;
    }
    constexpr std::string_view boundary = "tarvik-byteranges";
    answer.headers.emplace_back("Content-Type",
                                "multipart/byteranges; boundary=" + std::string(boundary));
    for (const ByteRange& r : ranges) {
        // In a multipart answer the file's own type moves into each part, since the outer
        // Content-Type names the multipart format. These part headers are pieces too, so
        // Answer::length counts them.
        answer.body.push_back(Piece{"\r\n--" + std::string(boundary) + "\r\nContent-Type: " + type +
                                    "\r\nContent-Range: " + content_range(r) + "\r\n\r\n"});
        answer.body.push_back(Piece{{}, r.first, r.last - r.first + 1});
    }
    answer.body.push_back(Piece{"\r\n--" + std::string(boundary) + "--\r\n"});
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), unicode::ascii_lower);
    return out;
}

// A Host name or address as compared: lower case, an IPv6 address in brackets.
std::string host_spelling(std::string_view name) {
    // A colon is taken as the sign of an IPv6 address, so "::1" becomes "[::1]". The name must
    // therefore come without a port: "localhost:8000" would be bracketed too.
    std::string spelled = lowercase(name);
    if (spelled.find(':') != std::string::npos && !spelled.starts_with('[')) {
        spelled = "[" + spelled + "]";
    }
    return spelled;
}

// Expects the spelling host_spelling gives: an IPv6 address without its brackets is tried as IPv4
// and fails. The 16 bytes have room for either family.
bool is_address(std::string_view spelled) {
    std::array<unsigned char, 16> bytes{};
    if (spelled.starts_with('[') && spelled.ends_with(']')) {
        std::string inner(spelled.substr(1, spelled.size() - 2));
        return ::inet_pton(AF_INET6, inner.c_str(), bytes.data()) == 1;
    }
    return ::inet_pton(AF_INET, std::string(spelled).c_str(), bytes.data()) == 1;
}

bool is_loopback(std::string_view listening) {
    std::string spelled = host_spelling(listening);
    if (spelled == "localhost" || spelled == "[::1]") {
        return true;
    }
    in_addr v4{};
    return ::inet_pton(AF_INET, spelled.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// Whether `path`, a `copy_files` item joined onto `project`, names a place
// inside the project.
bool named_in_project(std::string_view path, std::string_view project) {
    auto below = path_below(path, project);
    return below && std::ranges::none_of(path_components(*below),
                                         [](std::string_view part) { return part == ".."; });
}

} // namespace

// Leaves in `out` the bytes that could be read: if only 60 of 100 remain after `offset`, `out`
// ends with 60. Neither an error nor an early end is reported, so a caller that promised a length
// must compare sizes. pread leaves the descriptor's own position alone, so pieces can be read in
// any order.
void read_piece(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t have = 0;
    while (have < size) {
        ssize_t n = ::pread(fd, out.data() + have, size - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
}

Answer text_answer(int status, std::string text) {
    return typed_answer(status, text_type, std::move(text));
}

// Owns the descriptor: nothing else may close it, and it stays open until the last shared_ptr to
// the handle is gone.
FileHandle::~FileHandle() {
    ::close(fd);
}

std::uint64_t Answer::length() const {
    std::uint64_t total = 0;
    for (const Piece& piece : body) {
        total += piece.size();
    }
    return total;
}

Hosts::Hosts(std::string_view listening, const std::vector<std::string>& added)
    : names_{"localhost", "127.0.0.1", "[::1]", host_spelling(listening)},
      any_address_(!is_loopback(listening)) {
    for (const std::string& name : added) {
        names_.push_back(host_spelling(name));
    }
}

bool Hosts::allows(std::string_view host) const {
    std::string_view name = host;
    std::string_view port;
    // An IPv6 address has colons of its own, so the search there is for the closing bracket. For
    // "[::1]:8000" that is index 4, moved on to the colon at 5; for "localhost" it is npos, and
    // the whole text is the name.
    std::size_t colon = host.starts_with('[') ? host.find(']') : host.find(':');
    if (host.starts_with('[')) {
        if (colon == std::string_view::npos) {
            return false;
        }
        ++colon;
        if (colon < host.size() && host[colon] != ':') {
            return false;
        }
    }
    if (colon < host.size()) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        // A colon must be followed by one to five digits, so "localhost:" is refused. The number
        // is not compared with the port listened on. An unbracketed "::1" ends here too, with ":1"
        // as its port.
        if (!number(port) || port.size() > 5) {
            return false;
        }
    }
    std::string spelled = lowercase(name);
    return !spelled.empty() && (std::ranges::find(names_, spelled) != names_.end() ||
                                (any_address_ && is_address(spelled)));
}

// There are two kinds of nothing: nullopt means the field is to be ignored and the whole file
// sent, while an empty list means a well-formed field of which no byte exists, which page()
// answers with 416. Otherwise the ranges come back sorted, apart from each other and inside the
// file.
std::optional<std::vector<ByteRange>> byte_ranges(std::string_view field, std::uint64_t size) {
    constexpr std::string_view unit = "bytes=";
    if (field.size() < unit.size() ||
        !unicode::equal_ignoring_ascii_case(field.substr(0, unit.size()), unit)) {
        return std::nullopt;
    }
    field.remove_prefix(unit.size());
    std::vector<ByteRange> ranges;
    std::size_t items = 0;
    while (!field.empty()) {
        std::size_t comma = field.find(',');
        std::string_view item = trimmed(field.substr(0, comma));
        field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
        if (item.empty()) {
            continue; // "a-b, , c-d" is allowed
        }
        if (++items > most_range_items) {
            return std::nullopt;
        }
        std::size_t dash = item.find('-');
        if (dash == std::string_view::npos) {
            return std::nullopt;
        }
        auto first = number(item.substr(0, dash));
        auto last = number(item.substr(dash + 1));
        if (dash == 0) {
            // The last N bytes.
            if (!last) {
                return std::nullopt;
            }
            // "-0", or any suffix of an empty file, is well formed but selects nothing, so it
            // counts as an item without adding a range.
            if (*last > 0 && size > 0) {
                // The min keeps the unsigned subtraction from wrapping: the last 5000 bytes of a
                // 1000-byte file are 0-999.
                ranges.push_back({size - std::min(*last, size), size - 1});
            }
            continue;
        }
        // A missing end is fine only when nothing follows the dash: "5-" runs to the end of the
        // file, while "5-x" and "5-3" void the whole field.
        if (!first || (dash + 1 < item.size() && (!last || *last < *first))) {
            return std::nullopt;
        }
        // A range starting past the end is dropped, not an error. The test also ensures that size
        // is at least 1 before size - 1 is taken.
        if (*first < size) {
            ranges.push_back({*first, std::min(last.value_or(size - 1), size - 1)});
        }
    }
    // A field of nothing but commas is ignored; returning the empty list would turn it into a 416.
    if (items == 0) {
        return std::nullopt;
    }
    std::ranges::sort(ranges, {}, &ByteRange::first);
    std::vector<ByteRange> merged;
    for (const ByteRange& r : ranges) {
        // The + 1 joins ranges that merely touch, and sorting by first byte means only the latest
        // merged range needs a look. With 1000 bytes, "0-99, 50-149, -100" becomes 0-149 and
        // 900-999.
        if (!merged.empty() && r.first <= merged.back().last + 1) {
            merged.back().last = std::max(merged.back().last, r.last);
        } else {
            merged.push_back(r);
        }
    }
    // The limit applies after merging, so many overlapping ranges that come down to a few are
    // still served.
    if (merged.size() > most_ranges) {
        return std::nullopt;
    }
    return merged;
}

// Returns a descriptor the caller must close, or -1 for any failure. What kind of file was opened
// is not checked here; page() does that with fstat.
int open_copied(const std::string& project, const CopiedFile& file) {
    // The directory the source must lie in: the project, for an item named
    // inside it; the copied folder as named, for one named outside it; and
    // for a single file named outside it, wherever it leads.
    const std::string& item = file.copied_directory.empty() ? file.source : file.copied_directory;
    std::string root = "/";
    if (named_in_project(item, project)) {
        root = project;
    } else if (!file.copied_directory.empty()) {
        root = file.copied_directory;
    }
    // Root and source are both made canonical before they are compared, because path_below has to
    // judge the real places and not the names the project used.
    auto resolved_root = canonical_path(root);
    auto source = canonical_path(file.source);
    if (!resolved_root || !source) {
        return -1;
    }
    std::string below;
    if (*resolved_root == "/") {
        // The path has to be relative to the directory opened below, so the leading slash goes:
        // "/srv/a.txt" becomes "srv/a.txt".
        below = source->substr(1);
    } else if (auto inside = path_below(*source, *resolved_root); inside && !inside->empty()) {
        below = *inside;
    } else {
        return -1;
    }
    // O_PATH is enough, as this descriptor only serves as the starting point for the next open and
    // is never read.
    int directory = ::open(resolved_root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return -1;
    }
    // Opened without waiting for a writer, should a FIFO have come in its place.
    int fd =
        open_without_links(directory, below.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    ::close(directory);
    return fd;
}

// Decodes once, and copies a percent sign without two hex digits after it as it stands: "%41%2"
// gives "A%2", and "%2541" gives "%41". A plus sign stays a plus sign.
std::string percent_decoded(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        c = unicode::ascii_lower(c);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = 0;
        int low = 0;
        if (text[i] == '%' && i + 2 < text.size() && (high = digit(text[i + 1])) >= 0 &&
            (low = digit(text[i + 2])) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Answer Responder::answer(const Request& request) {
    // The host is checked before anything else, so a request under a foreign name learns nothing
    // of the site, not even through the event stream.
    if (!request.host || !hosts_.allows(*request.host)) {
        return text_answer(403, messages::foreign_host(request.host.value_or("")));
    }
    if (request.method != "GET" && request.method != "HEAD") {
        Answer refused = text_answer(405, messages::not_a_read(request.method));
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    std::string_view target = request.target;
    std::size_t question = target.find('?');
    // The query is cut off before decoding, so an encoded question mark, "%3F", stays part of the
    // path.
    std::string path = percent_decoded(target.substr(0, question));
    // Raw means without the reload script. HEAD counts as raw from the start; otherwise a query
    // item named "raw" asks for it. Only the name matters, so "?x=1&raw" and "?raw=0" both do.
    bool raw = request.method == "HEAD";
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty() && !raw) {
            std::size_t amp = query.find('&');
            std::string_view item = query.substr(0, amp);
            raw = item.substr(0, item.find('=')) == "raw";
            query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        }
    }
    Answer answer;
    if (path == events_path) {
        answer = events();
    } else if (path == worker_path) {
        answer = typed_answer(200, std::string(content_type(worker_path)), worker_script());
    } else {
        answer = page(request, path, raw);
    }
    answer.head_only = request.method == "HEAD";
    if (answer.head_only) {
        // HEAD gets the headers alone, so a stream taken by events() is not kept.
        answer.stream = nullptr;
    }
    return answer;
}

Answer Responder::events() {
    // The stream is opened before the current build is read. The other way round, a build ending
    // between the two steps could be missing from both the first message and the stream. Without a
    // slot the answer is only a retry line, which triggers no event in the page but sets how long
    // the browser waits before it connects again.
    auto slot = site_.open_stream();
    Answer answer = typed_answer(200, "text/event-stream",
                                 slot ? stream_message(site_.current()->generation)
                                      : "retry: " + std::to_string(stream_retry.count()) + "\n\n");
    answer.stream = std::move(slot);
    return answer;
}

Answer Responder::page(const Request& request, std::string_view path, bool raw) {
    // One snapshot serves the whole request, so plan, failure and generation belong together even
    // if a build ends meanwhile. References into the plan below depend on it as well.
    auto now = site_.current();
    auto plain = [&](int status, std::string html) {
        return html_answer(status, raw ? html : with_reload_script(html, now->generation));
    };
    auto not_found = [&]() {
        // The site's own page for what it does not have, where it has one:
        // the 404.html the build writes beside the pages, or the page at /404/.
        if (now->plan) {
            for (const std::string& own :
                 {std::string(not_found_file), "404/" + std::string(page_file)}) {
                if (auto found = now->plan->pages.find(own); found != now->plan->pages.end()) {
                    return plain(404, found->second);
                }
            }
        }
        return plain(404, not_found_page(path));
    };
    // Neither a plan nor a failure means that the first build has not ended. The page brings its
    // own script, for generation 0, so `raw` plays no part.
    if (!now->plan && !now->failure) {
        Answer building = html_answer(503, building_page());
        building.headers.emplace_back("Retry-After", "1");
        return building;
    }
    // This comes before the failure check, so a path that site_path refuses gets a 404 even while
    // the build is failing.
    if (!site_path(path)) {
        return not_found();
    }
    std::optional<Target> target;
    if (now->plan) {
        target = resolve(*now->plan, path);
    }
    // A path without a target counts as HTML, so while a build fails an unknown address shows the
    // failure too. Other files of a plan that is still there, such as a style sheet, go on being
    // served.
    bool html = !target || is_html(target->place);
    if (now->failure && html) {
        return plain(500, failure_page(now->failure->html));
    }
    if (!target) {
        return not_found();
    }
    Answer answer;
    if (target->kind == Target::Kind::Page) {
        // The result of find is not checked: resolve must name a key of `pages` for a Page target,
        // and of `files` otherwise.
        const std::string& built = now->plan->pages.find(target->place)->second;
        std::string etag = "\"" + hex(fnv1a(built));
        // The script holds the build's number, so the tag of a page with the script does too: the
        // hash followed by "-7" for build 7. The raw form depends on the content alone and stays
        // valid across builds that leave it unchanged.
        etag += raw ? "\"" : "-" + std::to_string(now->generation) + "\"";
        if (not_modified(request, answer, etag, std::nullopt)) {
            return answer;
        }
        // Feeds and the sitemap are pages of the plan too, but no HTML.
        if (!html) {
            answer.headers.emplace_back("Content-Type", std::string(written_type(target->place)));
            answer.body.push_back(Piece{built});
            return answer;
        }
        answer.headers.emplace_back("Content-Type", html_type);
        answer.body.push_back(Piece{raw ? built : with_reload_script(built, now->generation)});
        return answer;
    }
    const CopiedFile& copied = now->plan->files.find(target->place)->second;
    int fd = open_copied(project_, copied);
    if (fd < 0) {
        return not_found();
    }
    // The handle takes over the descriptor at once, so each return below closes it or passes it
    // on.
    auto file = std::make_shared<FileHandle>(fd);
    struct stat st {};
    // The place may have changed since the build. A directory, or a FIFO that the non-blocking
    // open let through, ends as a 404 here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return not_found();
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    bool inject = html && !raw && size <= most_injected_bytes;
    // Inode, size and modification time to the nanosecond stand in for the content, so even a
    // large file needs no reading to get its tag.
    std::string etag = "\"" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    etag += inject ? "-" + std::to_string(now->generation) + "\"" : "\"";
    if (not_modified(request, answer, etag, st.st_mtim.tv_sec)) {
        return answer;
    }
    std::string type(content_type(target->place));
    if (inject) {
        answer.headers.emplace_back("Content-Type", std::move(type));
        // This body is complete in memory, so the answer takes no file handle. Range requests are
        // not honoured here, and Accept-Ranges is not sent.
        answer.body.push_back(Piece{with_reload_script(whole_file(fd, size), now->generation)});
        return answer;
    }
    // From here on the body's pieces refer to this file, so the answer must keep it open until
    // they are sent.
    answer.file = std::move(file);
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    std::optional<std::vector<ByteRange>> ranges;
    if (!request.range.empty()) {
        ranges = byte_ranges(request.range, size);
    }
    if (ranges && ranges->empty()) {
        Answer refused = text_answer(416, std::string(messages::no_such_range));
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    if (ranges) {
        range_body(answer, *ranges, size, std::move(type));
        return answer;
    }
    answer.headers.emplace_back("Content-Type", std::move(type));
    if (size > 0) {
        answer.body.push_back(Piece{{}, 0, size});
    }
    return answer;
}

std::string stream_message(std::uint64_t generation, const std::string* changed) {
    // A page that reconnects after a restart should not wait long.
    std::string message = "retry: 300\nid: " + run_id() + "\ndata: " + std::to_string(generation);
    if (changed != nullptr) {
        message += "\ndata: ";
        message += *changed;
    }
    // The blank line ends the message; without it the browser would go on collecting and deliver
    // nothing.
    message += "\n\n";
    return message;
}

} // namespace tarvik::serve
