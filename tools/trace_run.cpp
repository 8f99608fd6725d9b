// Runs a program under ptrace one instruction at a time, on this CPU, with
// this process's environment and standard output on /dev/null, and prints
// the address of every instruction it executed, once each, in address order:
//
//     marvolen_trace_run PROGRAM [ARG...]
//
// tools/hot_text.py reads this to learn which code a run touches. A native
// run is what counts: glibc picks its string functions by the CPU, which an
// emulator such as valgrind shows otherwise.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fputs("usage: marvolen_trace_run PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(126);
        }
        execv(argv[1], argv + 1);
        _exit(127);
    }
    std::vector<unsigned long long> executed;
    executed.reserve(1 << 20);
    int status = 0;
    // Stopped first right after the exec; then after every instruction.
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) {
            executed.push_back(regs.rip);
        }
        if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) {
            std::perror("ptrace");
            return 1;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        (void)std::fprintf(stderr, "marvolen_trace_run: %s did not exit with status 0\n", argv[1]);
        return 1;
    }
    std::sort(executed.begin(), executed.end());
    executed.erase(std::unique(executed.begin(), executed.end()), executed.end());
    for (const unsigned long long address : executed) {
        (void)std::printf("%llx\n", address);
    }
    return 0;
}
