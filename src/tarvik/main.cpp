#include "driver.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Writes the whole text and a line feed; false when the stream refuses it.
bool write_line(std::FILE* stream, std::string_view text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    ok = std::fputc('\n', stream) != EOF && ok;
    return std::fflush(stream) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe must end the program with status 1, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Heaps grow in large steps. By default a thread's heap grows a page at
    // a time, each step a change to the address space that waits for every
    // other thread's page faults, and with every core allocating at once the
    // build spends more time waiting there than working. What is reserved
    // and never touched costs no memory.
    mallopt(M_TOP_PAD, 64 << 20);
    tarvik::fit_allocator_to_limits();
    // The program ends once its one command is done, and the end of the
    // process takes a build's memory back faster than freeing it would.
    tarvik::leave_to_exit();

    // Running out of memory anywhere ends the run like any other failure:
    // one message and status 1, rather than an abort. The message is written
    // from a constant, as nothing may be left to allocate.
    try {
        std::vector<std::string> arguments(argv, argv + argc);
        auto outcome = tarvik::run(arguments);
        if (outcome) {
            return write_line(stdout, *outcome) ? 0 : 1;
        }
        write_line(stderr, outcome.error().message);
        return 1;
    } catch (const std::bad_alloc&) {
        write_line(stderr, tarvik::messages::out_of_memory);
        return 1;
    }
}
