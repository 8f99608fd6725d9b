// Starts each command in turn, round after round, with standard output on
// /dev/null, and prints for each the medians over its runs of the wall time,
// the peak resident set and the minor page faults of one run:
//
//     marvolen_time_runs ROUNDS COUNT WORD... [COUNT WORD...]...
//     -> one line per command: "WALL_NS PEAK_RSS_KIB MINOR_FAULTS"
//
// Each command is its word count, then its words, so that a word may hold
// spaces or look like anything at all.
//
// Taking the commands in turn spreads any drift of the machine over all of
// them alike. The kernel counts the parent's own resident set into a child's
// peak (the child starts in the parent's memory), so this program stays small.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Command {
    std::vector<char*> argv;
    std::vector<long long> ns;
    std::vector<long long> peak_kib;
    std::vector<long long> minor_faults;
};

long long median(std::vector<long long>& values)
{
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool run_once(Command& c, const posix_spawn_file_actions_t& to_null)
{
    long long start = now_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, c.argv[0], &to_null, nullptr, c.argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    c.ns.push_back(now_ns() - start);
    c.peak_kib.push_back(usage.ru_maxrss);
    c.minor_faults.push_back(usage.ru_minflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A whole number from 1 up, or 0 when the text is not one.
int positive(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000000000L) {
        return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? positive(argv[1]) : 0;
    std::vector<Command> commands;
    for (int at = 2; rounds > 0 && at < argc;) {
        int count = positive(argv[at]);
        if (count == 0 || count > argc - at - 1) {
            rounds = 0;
            break;
        }
        Command& c = commands.emplace_back();
        for (int w = at + 1; w <= at + count; ++w) {
            c.argv.push_back(argv[w]);
        }
        c.argv.push_back(nullptr);
        // Reserved up front: the timer's own memory must not grow while it runs.
        for (auto* values : {&c.ns, &c.peak_kib, &c.minor_faults}) {
            values->reserve(static_cast<std::size_t>(rounds));
        }
        at += count + 1;
    }
    if (rounds == 0 || commands.empty()) {
        (void)std::fputs("usage: marvolen_time_runs ROUNDS COUNT WORD... [COUNT WORD...]...\n", stderr);
        return 2;
    }

    posix_spawn_file_actions_t to_null;
    posix_spawn_file_actions_init(&to_null);
    posix_spawn_file_actions_addopen(&to_null, 1, "/dev/null", O_WRONLY, 0);

    int warmup = std::max(1, rounds / 10);
    for (int round = 0; round < warmup + rounds; ++round) {
        for (Command& c : commands) {
            if (!run_once(c, to_null)) {
                (void)std::fprintf(stderr, "%s: %s failed\n", argv[0], c.argv[0]);
                return 1;
            }
            if (round < warmup) {
                c.ns.clear();
                c.peak_kib.clear();
                c.minor_faults.clear();
            }
        }
    }
    for (Command& c : commands) {
        (void)std::printf("%lld %lld %lld\n", median(c.ns), median(c.peak_kib), median(c.minor_faults));
    }
    return 0;
}
