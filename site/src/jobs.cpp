/*
 * Decides how many threads to run, from an environment variable, the CPUs this process may use and
 * its memory limits, and caps the allocator's arenas by those same limits. job_count() joins these
 * sources, and the smaller helpers give nothing where the system sets no limit or does not answer.
 * A process-wide flag and a list of held objects serve a process that leaves its memory to be
 * reclaimed at exit.
 */
#include "site/jobs.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

namespace tarvik {
namespace {

constexpr const char* jobs_variable = "TARVIK_JOBS";

// The affinity mask is asked for in sets of this many CPUs at first, and in
// larger ones while the system says the set is too small for its CPUs.
constexpr int first_cpu_set_size = 1024;
constexpr int largest_cpu_set_size = 1 << 20;

std::optional<std::size_t> affinity_threads() {
    // Doubles from 1024 up to and including 1 << 20, going round again only on EINVAL; another
    // failure ends the search.
    for (int cpus = first_cpu_set_size; cpus <= largest_cpu_set_size; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
        if (set == nullptr) {
            return std::nullopt;
        }
        std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
        CPU_ZERO_S(size, set);
        if (::sched_getaffinity(0, size, set) == 0) {
            int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            if (count <= 0) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(count);
        }
        // Saved first, as freeing the set may change errno.
        int failure = errno;
        CPU_FREE(set);
        if (failure != EINVAL) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> soft_limit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// What a thread's stack reserves: the stack limit, or the usual 8 MiB when
// that is unlimited.
std::size_t stack_reservation() {
    constexpr std::size_t usual = std::size_t{8} << 20;
    return soft_limit(RLIMIT_STACK).value_or(usual);
}

} // namespace

// Linux counts private writable mappings, thread stacks among them, against the data limit too, so
// the smaller of the two limits is the one that binds.
std::optional<std::size_t> address_space_limit() {
    std::optional<std::size_t> space = soft_limit(RLIMIT_AS);
    std::optional<std::size_t> data = soft_limit(RLIMIT_DATA);
    if (space && data) {
        return std::min(*space, *data);
    }
    return space ? space : data;
}

// Were the share 4, a limit of 1 GiB with stacks of 8 MiB would give 256 MiB / 8 MiB = 32 threads.
// A stack size of 0 counts as 1 to avoid dividing by zero, and the result is at least 1.
std::size_t threads_within(std::size_t limit, std::size_t stack_bytes) {
    return std::max<std::size_t>(
        limit / thread_share_of_limit / std::max<std::size_t>(stack_bytes, 1), 1);
}

std::size_t arenas_within(std::size_t limit) {
    return std::max<std::size_t>(limit / thread_share_of_limit / arena_reservation, 1);
}

void fit_allocator_to_limits() {
    if (std::optional<std::size_t> limit = address_space_limit()) {
        // mallopt takes an int, so a huge limit is clamped before the cast.
        constexpr std::size_t most = std::numeric_limits<int>::max();
        mallopt(M_ARENA_MAX, static_cast<int>(std::min(arenas_within(*limit), most)));
    }
}

std::optional<std::size_t> parse_job_count(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t value = 0;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::size_t>(c - '0');
        // Tested before multiplying, so the value cannot wrap. With a largest value of 255, 25
        // followed by 5 passes, as (255 - 5) / 10 = 25, while 25 followed by 6 is refused, as 249
        // / 10 = 24.
        if (value > (most - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

std::size_t available_threads() {
    if (std::optional<std::size_t> mask = affinity_threads()) {
        return *mask;
    }
    // hardware_concurrency() may return 0 when the count is not known.
    return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

namespace {

// Relaxed order is enough, since the flag publishes no other data; nothing here sets it back.
std::atomic<bool> leaving_to_exit{false};

} // namespace

void leave_to_exit() {
    leaving_to_exit.store(true, std::memory_order_relaxed);
}

bool left_to_exit() {
    return leaving_to_exit.load(std::memory_order_relaxed);
}

void detail::hold_to_exit(std::shared_ptr<void> held) {
    static std::mutex mutex;
    // Never destroyed, and so never freed before the process ends.
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    std::scoped_lock lock(mutex);
    kept->push_back(std::move(held));
}

std::size_t job_count() {
    // A valid count wins over both the CPUs and the limits; `0`, `4x` or an empty value is
    // ignored.
    if (const char* value = std::getenv(jobs_variable)) {
        if (std::optional<std::size_t> jobs = parse_job_count(value)) {
            return *jobs;
        }
    }
    std::size_t threads = available_threads();
    if (std::optional<std::size_t> limit = address_space_limit()) {
        threads = std::min(threads, threads_within(*limit, stack_reservation()));
    }
    return threads;
}

} // namespace tarvik
