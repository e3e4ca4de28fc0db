#include "driver.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes the whole text and a line feed; false when the stream refuses it.
bool write_line(std::FILE* stream, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    ok = std::fputc('\n', stream) != EOF && ok;
    return std::fflush(stream) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe must end the program with status 1, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv, argv + argc);
    auto outcome = tarvik::run(arguments);
    if (outcome) {
        return write_line(stdout, *outcome) ? 0 : 1;
    }
    write_line(stderr, outcome.error().message);
    return 1;
}
