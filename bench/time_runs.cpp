// Starts each command in turn, round after round, with standard output on
// /dev/null, and prints for each its median wall time per run and the largest
// resident set any of its runs reached:
//
//     marvolen_time_runs ROUNDS COUNT WORD... [COUNT WORD...]...
//     -> one line per command: "MEDIAN_NS PEAK_RSS_KIB"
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
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Command {
    std::vector<char*> argv;
    std::vector<long long> ns;
    long peak_kib = 0;
};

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
    c.peak_kib = std::max(c.peak_kib, usage.ru_maxrss);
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
        c.ns.reserve(static_cast<std::size_t>(rounds));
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
            }
        }
    }
    for (Command& c : commands) {
        auto middle = c.ns.begin() + static_cast<std::ptrdiff_t>(c.ns.size() / 2);
        std::nth_element(c.ns.begin(), middle, c.ns.end());
        std::printf("%lld %ld\n", *middle, c.peak_kib);
    }
    return 0;
}
