// Runs each command in turn, round after round, with standard output on
// /dev/null and the same small environment, and prints for each the medians
// over its runs of:
//
//     marvolen_time_runs ROUNDS COUNT WORD... [COUNT WORD...]...
//     -> one line per command: "WALL_NS MINOR_FAULTS PEAK_RSS_KIB PRIVATE_KIB TUNABLES"
//     -> then one line for the timer itself: "timer PEAK_RSS_KIB"
//
// Each command is its word count, then its words, so that a word may hold
// spaces or look like anything at all.
//
// Wall time comes from untraced runs. The other figures are read in the
// program's own process: each memory run is traced, stopped once right after
// its exec and once as it exits, and its faults are the difference of its
// own counter between the two stops; its peak resident set (VmHWM) and its
// private memory (Anonymous: the pages it wrote or made, which no other
// process shares; Private_Dirty would also count the pages of a program file
// on a tmpfs, which are the file itself) are read
// from /proc at the exit stop, while its memory is still there. The kernel's
// rusage peak would not do: a child started with vfork, as posix_spawn does,
// begins in the parent's memory, and is charged the parent's resident set.
// TUNABLES is the GLIBC_TUNABLES that the traced runs had, read from
// /proc/PID/environ at the exec stop, or "-" for none: what the caller can
// hold to the mask it meant to measure.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The same for every program: glibc's start-up scans the environment, so the
// caller's own would change what is measured. GLIBC_TUNABLES alone is passed
// on when set, to measure the code glibc picks for a CPU with fewer features.
char path_variable[] = "PATH=/usr/bin:/bin";
char* fixed_environment[] = {path_variable, nullptr, nullptr};

struct Command {
    std::vector<char*> argv;
    std::vector<long long> ns;
    std::vector<long long> minor_faults;
    std::vector<long long> peak_kib;
    std::vector<long long> private_kib;
    std::string tunables;  // as every traced run had it; "" before the first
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
    (void)clock_gettime(CLOCK_MONOTONIC, &t);  // cannot fail with this clock and a valid pointer
    return (static_cast<long long>(t.tv_sec) * 1000000000LL) + t.tv_nsec;
}

bool exited_well(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool wait_for(pid_t pid, int& status)
{
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool timed_run(Command& c, const posix_spawn_file_actions_t& to_null)
{
    const long long start = now_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, c.argv[0], &to_null, nullptr, c.argv.data(), fixed_environment) != 0) {
        return false;
    }
    int status = 0;
    if (!wait_for(pid, status)) {
        return false;
    }
    c.ns.push_back(now_ns() - start);
    return exited_well(status);
}

// A "Name:  123 kB" line of a /proc file, in KiB; -1 when it is not there.
long long proc_kib(pid_t pid, const char* file, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::strtoll(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// GLIBC_TUNABLES in the process's environment as its exec left it: the value,
// or "-" when it has none.
std::string tunables_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string name = "GLIBC_TUNABLES=";
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        if (entry.compare(0, name.size(), name) == 0) {
            return entry.substr(name.size());
        }
    }
    return "-";
}

// The process's minor faults so far, the tenth field after its name in /proc/PID/stat.
long long minor_faults(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    long long faults = -1;
    fields >> faults;
    return faults;
}

bool measured_run(Command& c)
{
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(126);
        }
        execve(c.argv[0], c.argv.data(), fixed_environment);
        _exit(127);
    }
    // The first stop is the SIGTRAP right after the exec.
    int status = 0;
    if (!wait_for(pid, status) || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
        kill(pid, SIGKILL);
        wait_for(pid, status);
        return false;
    }
    const long long faults_at_exec = minor_faults(pid);
    const std::string tunables = tunables_of(pid);
    if (!c.tunables.empty() && c.tunables != tunables) {
        (void)std::fprintf(stderr, "marvolen_time_runs: %s ran with GLIBC_TUNABLES %s, then %s\n", c.argv[0],
                           c.tunables.c_str(), tunables.c_str());
        kill(pid, SIGKILL);
        wait_for(pid, status);
        return false;
    }
    c.tunables = tunables;
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    const bool at_exit =
        wait_for(pid, status) && WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8));
    bool read = at_exit;
    if (at_exit) {
        const long long faults = minor_faults(pid);
        const long long peak = proc_kib(pid, "status", "VmHWM");
        const long long own = proc_kib(pid, "smaps_rollup", "Anonymous");
        // A figure that cannot be read must not pass for a measurement.
        for (const auto& [figure, what] : {std::pair{faults, "the minor faults of /proc/PID/stat"},
                                           std::pair{peak, "VmHWM of /proc/PID/status"},
                                           std::pair{own, "Anonymous of /proc/PID/smaps_rollup"}}) {
            if (figure < 0) {
                (void)std::fprintf(stderr, "marvolen_time_runs: cannot read %s for %s\n", what, c.argv[0]);
                read = false;
            }
        }
        c.minor_faults.push_back(faults - faults_at_exec);
        c.peak_kib.push_back(peak);
        c.private_kib.push_back(own);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        wait_for(pid, status);
    }
    return read && faults_at_exec >= 0 && exited_well(status);
}

// A whole number from 1 up, or 0 when the text is not one.
int positive(const char* text)
{
    const std::string_view digits(text);
    long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 1000000000L) {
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
        const int count = positive(argv[at]);
        if (count == 0 || count > argc - at - 1) {
            rounds = 0;
            break;
        }
        Command& c = commands.emplace_back();
        for (int w = at + 1; w <= at + count; ++w) {
            c.argv.push_back(argv[w]);
        }
        c.argv.push_back(nullptr);
        for (auto* values : {&c.ns, &c.minor_faults, &c.peak_kib, &c.private_kib}) {
            values->reserve(static_cast<std::size_t>(rounds));
        }
        at += count + 1;
    }
    if (rounds == 0 || commands.empty()) {
        (void)std::fputs("usage: marvolen_time_runs ROUNDS COUNT WORD... [COUNT WORD...]...\n", stderr);
        return 2;
    }

    static std::string tunables;
    if (const char* mask = std::getenv("GLIBC_TUNABLES")) {
        tunables = std::string("GLIBC_TUNABLES=") + mask;
        fixed_environment[1] = tunables.data();
    }

    posix_spawn_file_actions_t to_null;
    posix_spawn_file_actions_init(&to_null);
    posix_spawn_file_actions_addopen(&to_null, 1, "/dev/null", O_WRONLY, 0);

    // Memory figures hardly vary from run to run; a few dozen runs give their median.
    const int memory_rounds = std::min(rounds, 50);
    const int warmup = std::max(1, rounds / 10);
    for (int round = 0; round < warmup + rounds; ++round) {
        for (Command& c : commands) {
            const bool ok =
                timed_run(c, to_null) && (round < warmup + rounds - memory_rounds || measured_run(c));
            if (!ok) {
                (void)std::fprintf(stderr, "%s: %s failed\n", argv[0], c.argv[0]);
                return 1;
            }
            if (round < warmup) {
                c.ns.clear();
            }
        }
    }
    for (Command& c : commands) {
        (void)std::printf("%lld %lld %lld %lld %s\n", median(c.ns), median(c.minor_faults),
                          median(c.peak_kib), median(c.private_kib), c.tunables.c_str());
    }
    (void)std::printf("timer %lld\n", proc_kib(getpid(), "status", "VmHWM"));
    return 0;
}
