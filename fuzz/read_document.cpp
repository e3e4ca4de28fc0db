// A content document on disk: the input is written to a file and read back
// by the program's document reader. The first byte picks where the file lies
// in the project, so that the page location rule meets its special cases.

#include "check.hpp"
#include "site/document.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

struct Place {
    const char* project; // relative to the scratch directory
    const char* document;
};

constexpr std::array<Place, 6> places = {{
    {"site", "site/index.etolmi"},
    {"site/", "site/blog/index.etolmi"},
    {"site", "site/a.b.etolmi"},
    {"site", "site/blog/deep/post.etolmi"},
    {"site/.", "site/./about.etolmi"},
    {"other", "site/outside.etolmi"},
}};

// A plain array, so that it still exists when the exit handler runs. Memory
// backed where the system has it: a disk that stalls under load would show
// up as a one-second timeout inside open().
char scratch_dir[] = "/dev/shm/tarvik-fuzz-XXXXXX";
char fallback_dir[] = "/tmp/tarvik-fuzz-XXXXXX";

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir, ignored);
}

const std::string& scratch() {
    static const std::string dir = [] {
        if (mkdtemp(scratch_dir) == nullptr) {
            if (mkdtemp(fallback_dir) == nullptr) {
                std::abort();
            }
            std::copy(std::begin(fallback_dir), std::end(fallback_dir), scratch_dir);
        }
        std::atexit(remove_scratch);
        for (const char* d : {"site", "site/blog", "site/blog/deep", "other"}) {
            std::string path = std::string(scratch_dir) + "/" + d;
            if (mkdir(path.c_str(), 0777) != 0) {
                std::abort();
            }
        }
        return std::string(scratch_dir);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Place& place = places[size == 0 ? 0 : data[0] % places.size()];
    const char* text = reinterpret_cast<const char*>(data) + (size == 0 ? 0 : 1);
    const size_t length = size == 0 ? 0 : size - 1;

    // The fuzzer's own paths are relative to the working directory, so the
    // scratch directory is named in full rather than entered.
    const std::string document = scratch() + "/" + place.document;
    const std::string project = scratch() + "/" + place.project;
    std::FILE* file = std::fopen(document.c_str(), "wb");
    if (file == nullptr || std::fwrite(text, 1, length, file) != length || std::fclose(file) != 0) {
        std::abort();
    }
    auto result = tarvik::read_document("dist", document, project);
    if (!result) {
        fuzz::require_message(result.error().message);
        return 0;
    }
    const tarvik::Page& page = result->page;
    fuzz::require(page.url.starts_with("/"));
    fuzz::require(unicode::is_valid(page.data.title) && unicode::is_valid(page.data.layout) &&
                  unicode::is_valid(page.data.description));
    return 0;
}
