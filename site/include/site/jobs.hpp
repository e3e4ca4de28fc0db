#pragma once

// Running the steps of a build on several threads with the result a single
// thread would have: the same values in the same places, and the same first
// failure.
//
// A step is a list of tasks, one per index (a page, a document), each a
// function of its index alone. Workers claim indices in ascending order; once
// an index has failed no higher index is started, while every lower one runs
// to its end. The lowest failed index is therefore the one a loop over the
// list in order would have stopped at, and its failure is the one reported.
// Tasks that change nothing but their own result may be claimed from both
// ends of the list instead (Claims::FromBothEnds), with the same outcome.

#include "site/error.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarvik {

// The number of threads a build uses: TARVIK_JOBS when it holds a whole
// number above zero, else as many as the process may run on at once (its CPU
// affinity mask, so `taskset -c 0` gives one), and no more than the address
// space the process may reserve holds stacks for (threads_within).
std::size_t job_count();

// The address space the process may take, when a limit is in force
// (RLIMIT_AS, or RLIMIT_DATA, which counts private mappings too).
std::optional<std::size_t> address_space_limit();

// How much of a limited address space one thread's stack and one allocator
// arena may reserve between them: an eighth, so that the pages themselves
// keep most of it. A stack reserves what RLIMIT_STACK says (8 MiB by
// default), an arena of the allocator up to 64 MiB.
inline constexpr std::size_t thread_share_of_limit = 8;
inline constexpr std::size_t arena_reservation = std::size_t{64} << 20;

// The threads whose stacks of `stack_bytes` fit in a share of `limit`, and
// the allocator arenas that do: at least one each.
std::size_t threads_within(std::size_t limit, std::size_t stack_bytes);
std::size_t arenas_within(std::size_t limit);

// Bounds the allocator's arenas by the address-space limit in force, if
// any. Every thread's arena reserves its own stretch of address space
// ahead of use, which under a small limit runs out while little memory is
// in use. For a program's main, before its first thread.
void fit_allocator_to_limits();

// TARVIK_JOBS as written: decimal digits only, above zero, no larger than a
// std::size_t holds. Anything else is nothing, and the default applies.
std::optional<std::size_t> parse_job_count(std::string_view text);

// The threads the process may run on.
std::size_t available_threads();

// The order in which workers take up the tasks of a step.
enum class Claims {
    Ascending,
    // The first, the last, the second, the one before the last...: a long
    // task at the end of the list (an index page that lists every other,
    // named after them) is not begun last, when every other thread is done.
    FromBothEnds,
};

// The index taken up at `turn` (0 for the first claim) of a list of `count`.
constexpr std::size_t claimed_at(std::size_t turn, std::size_t count, Claims claims) {
    if (claims == Claims::Ascending) {
        return turn;
    }
    return turn % 2 == 0 ? turn / 2 : count - 1 - turn / 2;
}

namespace detail {

// What the workers of one step share: the next index to claim, and the
// lowest failure so far.
class OrderedRun {
public:
    OrderedRun(std::size_t count, Claims claims) : count_(count), claims_(claims), stop_(count) {}

    // The next index to run, or nothing when the list is done or, claimed in
    // ascending order, an index below it has failed.
    std::optional<std::size_t> claim() {
        for (;;) {
            std::size_t turn = next_.fetch_add(1, std::memory_order_relaxed);
            if (turn >= count_) {
                return std::nullopt;
            }
            std::size_t index = claimed_at(turn, count_, claims_);
            if (index <= stop_.load(std::memory_order_acquire)) {
                return index;
            }
            if (claims_ == Claims::Ascending) {
                return std::nullopt; // every later index is higher still
            }
        }
    }

    void fail(std::size_t index, TarvikError error) {
        std::scoped_lock lock(mutex_);
        if (!error_ || index < error_index_) {
            error_ = std::move(error);
            error_index_ = index;
            stop_.store(index, std::memory_order_release);
        }
    }

    Result<void> outcome() {
        if (error_) {
            return std::unexpected(std::move(*error_));
        }
        return {};
    }

private:
    const std::size_t count_;
    const Claims claims_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> stop_;
    std::mutex mutex_;
    std::optional<TarvikError> error_;
    std::size_t error_index_ = 0;
};

// Runs one task; running out of memory in it is its failure, so that a
// worker thread never ends the process by an escaping exception.
template <typename Task, typename State>
Result<void> run_task(Task& task, std::size_t index, State& state) {
    try {
        return task(index, state);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

template <typename State, typename Task> void work(OrderedRun& run, Task& task) {
    State state{};
    while (std::optional<std::size_t> index = run.claim()) {
        if (auto done = run_task(task, *index, state); !done) {
            run.fail(*index, std::move(done.error()));
        }
    }
}

// Threads joined when the scope ends, however it ends, unless joined before
// (std::jthread without its stop token, which not every standard library
// has yet).
struct Joined {
    std::vector<std::thread> threads;
    Joined() = default;
    Joined(const Joined&) = delete;
    Joined& operator=(const Joined&) = delete;
    ~Joined() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
};

} // namespace detail

// Calls task(index, state) for every index below `count`, on up to `jobs`
// threads, the calling one among them, and returns the failure of the lowest
// index that failed. Each thread owns one default-made State for its tasks
// (buffers kept from one task to the next). With one job, or one task, no
// thread is started and the tasks run here in order.
template <typename State, typename Task>
Result<void> run_in_order(std::size_t count, std::size_t jobs, Task&& task,
                          Claims claims = Claims::Ascending) {
    std::size_t workers = std::min(jobs, count);
    if (workers <= 1) {
        State state{};
        for (std::size_t index = 0; index < count; ++index) {
            if (auto done = detail::run_task(task, index, state); !done) {
                return done;
            }
        }
        return {};
    }
    detail::OrderedRun run(count, claims);
    {
        detail::Joined workers_started;
        std::vector<std::thread>& threads = workers_started.threads;
        threads.reserve(workers - 1);
        for (std::size_t i = 1; i < workers; ++i) {
            // A system that refuses more threads leaves the work to those
            // already running.
            try {
                threads.emplace_back([&run, &task] { detail::work<State>(run, task); });
            } catch (const std::system_error&) {
                break;
            }
        }
        detail::work<State>(run, task);
    } // joins every worker
    return run.outcome();
}

// Indices a thread takes at once in run_in_blocks.
inline constexpr std::size_t block_size = 128;

// As run_in_order, with each thread taking `block_size` neighbouring indices
// at a time; a failed index ends its block, and the lowest one is still the
// failure reported. What a task allocates comes from its thread's allocator
// arena: freed by the same blocks, each thread mostly frees into one arena,
// where freeing by single indices has every thread waiting on every arena's
// lock.
template <typename State, typename Task>
Result<void> run_in_blocks(std::size_t count, std::size_t jobs, Task&& task) {
    return run_in_order<State>(
        (count + block_size - 1) / block_size, jobs,
        [&task, count](std::size_t block, State& state) -> Result<void> {
            const std::size_t end = std::min(count, (block + 1) * block_size);
            for (std::size_t index = block * block_size; index < end; ++index) {
                if (auto done = task(index, state); !done) {
                    return done;
                }
            }
            return {};
        });
}

// A program that ends as soon as its build is done may leave what the build
// held to the end of the process, which takes all its memory back at once:
// release() then keeps the elements, still reachable, instead of freeing
// them piece by piece. Off unless the program turns it on; a caller that
// goes on working after a build leaves it off.
void leave_to_exit();
bool left_to_exit();

namespace detail {
void hold_to_exit(std::shared_ptr<void> held);
} // namespace detail

// Destroys the elements on up to `jobs` threads and leaves the vector empty:
// freeing a large build's many small allocations one after another would
// otherwise be a step of its own. Elements made by run_in_blocks are freed
// fastest. After leave_to_exit(), they are kept to the end instead.
template <typename T> void release(std::vector<T>& items, std::size_t jobs) {
    if (left_to_exit()) {
        detail::hold_to_exit(std::make_shared<std::vector<T>>(std::move(items)));
        items.clear();
        return;
    }
    struct NoState {};
    // Destroying an element cannot fail.
    (void)run_in_blocks<NoState>(items.size(), jobs, [&items](std::size_t index, NoState&) {
        T gone = std::move(items[index]);
        return Result<void>{};
    });
    items.clear();
}

} // namespace tarvik
