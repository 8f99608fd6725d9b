// Starts each command in turn, round after round, with standard output on
// /dev/null, and prints for each its median wall time per run and the largest
// resident set any of its runs reached:
//
//     marvolen_time_runs ROUNDS COMMAND...    (a COMMAND's words split on spaces)
//     -> one line per COMMAND: "MEDIAN_NS PEAK_RSS_KIB"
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
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Command {
    std::vector<std::string> words;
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s ROUNDS COMMAND...\n", argv[0]);
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    std::vector<Command> commands(static_cast<std::size_t>(argc - 2));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Command& c = commands[i];
        std::string line = argv[i + 2];
        for (std::size_t at = 0; at < line.size();) {
            std::size_t end = std::min(line.find(' ', at), line.size());
            if (end > at) {
                c.words.push_back(line.substr(at, end - at));
            }
            at = end + 1;
        }
        for (std::string& w : c.words) {
            c.argv.push_back(w.data());
        }
        c.argv.push_back(nullptr);
        c.ns.reserve(static_cast<std::size_t>(rounds));
    }

    posix_spawn_file_actions_t to_null;
    posix_spawn_file_actions_init(&to_null);
    posix_spawn_file_actions_addopen(&to_null, 1, "/dev/null", O_WRONLY, 0);

    int warmup = std::max(1, rounds / 10);
    for (int round = 0; round < warmup + rounds; ++round) {
        for (Command& c : commands) {
            if (!run_once(c, to_null)) {
                std::fprintf(stderr, "%s: %s failed\n", argv[0], c.words[0].c_str());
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
