#include "child.hpp"
#include "program.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

const std::string input_data = "left for the next reader\n";

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor closed when it goes out of scope; every one is close-on-exec,
// so the child gets only what the file actions hand it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

Fd temp_file()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/marvolen-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("mkostemp");
    }
    ::unlink(path.c_str());
    return Fd(fd);
}

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Pipe make_pipe()
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

Fd duplicate(const Fd& fd)
{
    Fd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (copy.get() < 0) {
        fail("fcntl");
    }
    return copy;
}

void write_all(int fd, const std::string& data)
{
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        fail("write");
    }
}

// Reads from the descriptor's current position to its end; a terminal's
// master side ends with EIO once the last slave descriptor is closed.
std::string read_rest(int fd)
{
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno == EIO || errno == EAGAIN) {
            return data;
        } else if (errno != EINTR) {
            fail("read");
        }
    }
}

std::string read_from_start(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    return read_rest(fd);
}

// What fills a full pipe ahead of the program's output.
const char filler = '.';

// The descriptor the child gets as standard input, invalid for none. For
// input with data, reading it again after the run shows what is left.
Fd make_input(Input in)
{
    switch (in) {
    case Input::empty:
    case Input::at_end:
    case Input::file_data: {
        Fd file = temp_file();
        if (in != Input::empty) {
            write_all(file.get(), input_data);
        }
        if (::lseek(file.get(), 0, in == Input::at_end ? SEEK_END : SEEK_SET) < 0) {
            fail("lseek");
        }
        return file;
    }
    case Input::pipe_data: {
        Pipe pipe = make_pipe();
        write_all(pipe.write_end.get(), input_data);
        return std::move(pipe.read_end);
    }
    case Input::closed:
        break;
    }
    return {};
}

// What the child writes to, and where the test reads it back; either may be invalid.
struct OutputEnds {
    Fd child;
    Fd reader;
    std::size_t filled = 0;  // the filler bytes ahead of what the child writes
};

OutputEnds make_output(Output out)
{
    switch (out) {
    case Output::file: {
        Fd file = temp_file();
        Fd copy = duplicate(file);
        return {std::move(copy), std::move(file)};
    }
    case Output::pipe:
    case Output::broken_pipe: {
        Pipe pipe = make_pipe();
        if (out == Output::broken_pipe) {
            pipe.read_end.reset();
        }
        return {std::move(pipe.write_end), std::move(pipe.read_end)};
    }
    case Output::full_pipe: {
        Pipe pipe = make_pipe();
        const int size = ::fcntl(pipe.write_end.get(), F_GETPIPE_SZ);
        if (size <= 0) {
            fail("fcntl F_GETPIPE_SZ");
        }
        const auto filled = static_cast<std::size_t>(size);
        write_all(pipe.write_end.get(), std::string(filled, filler));
        return {std::move(pipe.write_end), std::move(pipe.read_end), filled};
    }
    case Output::raw_terminal:
    case Output::terminal:
    case Output::hung_up_terminal: {
        Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
            fail("posix_openpt");
        }
        Fd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (slave.get() < 0) {
            fail("open pseudo-terminal");
        }
        if (out == Output::raw_terminal) {
            termios mode{};
            if (::tcgetattr(slave.get(), &mode) != 0) {
                fail("tcgetattr");
            }
            ::cfmakeraw(&mode);
            if (::tcsetattr(slave.get(), TCSANOW, &mode) != 0) {
                fail("tcsetattr");
            }
        }
        if (out == Output::hung_up_terminal) {
            master.reset();  // the other side hangs up: writes fail with EIO
        }
        return {std::move(slave), std::move(master)};
    }
    case Output::full_device: {
        Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (full.get() < 0) {
            fail("open /dev/full");
        }
        return {std::move(full), Fd()};
    }
    case Output::closed:
        break;
    }
    return {};
}

// What the forked child reports, through a close-on-exec pipe, when a step
// before its exec fails; a successful exec closes the pipe with nothing in it.
enum class Step : std::uint8_t { hand_over, signal_mask, sigpipe, limit, seccomp, exec };

struct ChildFailure {
    Step step;
    int error;
};

const char* step_name(Step step)
{
    switch (step) {
    case Step::hand_over:
        return "handing over a descriptor";
    case Step::signal_mask:
        return "setting the signal mask";
    case Step::sigpipe:
        return "setting SIGPIPE";
    case Step::limit:
        return "setrlimit";
    case Step::seccomp:
        return "installing the seccomp filter";
    case Step::exec:
        return "execve";
    }
    return "an unknown step";
}

// In the forked child, before exec: only what is async-signal-safe.
[[noreturn]] void child_failed(int report, Step step)
{
    const ChildFailure failure{step, errno};
    if (::write(report, &failure, sizeof failure) < 0) {
        ::_exit(126);  // the test then sees no report, and says so
    }
    ::_exit(127);
}

// The descriptor fd, or none when it is negative, becomes target.
bool hand_over(int fd, int target)
{
    if (fd < 0) {
        return ::close(target) == 0 || errno == EBADF;
    }
    if (fd == target) {
        return ::fcntl(target, F_SETFD, 0) == 0;  // dup2 would keep its close-on-exec
    }
    return ::dup2(fd, target) == target;
}

// Only open(2) and its kin are refused, so that a run that opens any file is
// killed by SIGSYS and nothing else changes. The filter is made before the
// fork; the child only installs it.
struct OpenFilter {
    std::array<sock_filter, 9> code{};
    sock_fprog program{};
};

sock_filter statement(unsigned code, std::uint32_t k)
{
    return {static_cast<std::uint16_t>(code), 0, 0, k};
}

sock_filter jump_if_equal(std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false)
{
    return {static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), if_true, if_false, k};
}

void make_open_filter(OpenFilter& f)
{
    f.code = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump_if_equal(AUDIT_ARCH_X86_64, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump_if_equal(SYS_open, 3, 0),
        jump_if_equal(SYS_openat, 2, 0),
        jump_if_equal(SYS_openat2, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    f.program = {static_cast<unsigned short>(f.code.size()), f.code.data()};
}

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// All the child needs, made before the fork: after it, only async-signal-safe calls.
struct ChildSetUp {
    int in;  // each -1 for none
    int out;
    int err;
    int report;
    bool ignore_sigpipe;
    std::optional<rlimit> stack;
    std::optional<rlimit> file_size;
    const sock_fprog* filter;  // null: no filter
    char* const* argv;
    char* const* env;
};

[[noreturn]] void run_child(const ChildSetUp& set_up)
{
    if (!hand_over(set_up.in, 0) || !hand_over(set_up.out, 1) || !hand_over(set_up.err, 2)) {
        child_failed(set_up.report, Step::hand_over);
    }
    sigset_t none;
    if (sigemptyset(&none) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        child_failed(set_up.report, Step::signal_mask);
    }
    if (::signal(SIGPIPE, set_up.ignore_sigpipe ? SIG_IGN : SIG_DFL) == SIG_ERR) {
        child_failed(set_up.report, Step::sigpipe);
    }
    if ((set_up.stack && ::setrlimit(RLIMIT_STACK, &*set_up.stack) != 0) ||
        (set_up.file_size && ::setrlimit(RLIMIT_FSIZE, &*set_up.file_size) != 0)) {
        child_failed(set_up.report, Step::limit);
    }
    if (set_up.filter != nullptr && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                     ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, set_up.filter) != 0)) {
        child_failed(set_up.report, Step::seccomp);
    }
    ::execve(set_up.argv[0], set_up.argv, set_up.env);
    child_failed(set_up.report, Step::exec);
}

// Throws when the child reported a failed step, or its report cannot be read.
void check_child_report(const Fd& report)
{
    ChildFailure failure{};
    const ssize_t got = ::read(report.get(), &failure, sizeof failure);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        errno = failure.error;
        fail(std::string("in the child, before it ran the program: ") + step_name(failure.step));
    }
    if (got != 0) {
        fail("reading the child's report");
    }
}

// The process's limit of that kind with its soft value set, for the child to take.
std::optional<rlimit> soft_limit(int resource, std::optional<rlim_t> soft)
{
    if (!soft) {
        return std::nullopt;
    }
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) {
        fail("getrlimit");
    }
    limit.rlim_cur = *soft;
    return limit;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    return status;
}

}  // namespace

Outcome run_program(const Launch& launch)
{
    // See child.hpp: the test process ignores SIGPIPE from the first run on.
    static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    if (!sigpipe_ignored) {
        fail("signal");
    }
    const Fd in = make_input(launch.in);
    OutputEnds out = make_output(launch.out);
    const Fd err = temp_file();

    std::vector<std::string> argv = {program_under_test()};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env.value_or(std::vector<std::string>{});
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);
    const std::optional<rlimit> stack = soft_limit(RLIMIT_STACK, launch.stack_limit);
    const std::optional<rlimit> file_size = soft_limit(RLIMIT_FSIZE, launch.file_size_limit);
    OpenFilter filter;
    make_open_filter(filter);
    Pipe report = make_pipe();
    const ChildSetUp set_up{in.get(),
                            out.child.get(),
                            err.get(),
                            report.write_end.get(),
                            launch.ignore_sigpipe,
                            stack,
                            file_size,
                            launch.forbid_open ? &filter.program : nullptr,
                            c_argv.data(),
                            launch.env ? c_env.data() : environ};

    // fork rather than posix_spawn, which cannot set a limit: the kernel sizes
    // the room for arguments from the stack limit of the process that execs.
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        run_child(set_up);
    }
    // Without the test's copy of the child's end, reading sees the end of a
    // pipe, or EIO on a terminal, once the child is done.
    out.child.reset();
    report.write_end.reset();

    Outcome result;
    if (launch.out == Output::full_pipe) {
        // Once the exec has closed the report, the program can only wait on
        // its write: it is still there to be asked which file it runs.
        check_child_report(report.read_end);
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        struct stat ran = {};
        std::error_code error;
        result.ran = std::filesystem::read_symlink(exe, error).string();
        if (error || ::stat(exe.c_str(), &ran) != 0) {
            fail("the program ended before it wrote: " + exe);
        }
        result.ran_device = ran.st_dev;
        result.ran_inode = ran.st_ino;
    }
    if (launch.out == Output::pipe || launch.out == Output::full_pipe) {
        result.out = read_rest(out.reader.get());  // before waiting: a full pipe would block the child
    }
    if (launch.out == Output::full_pipe) {
        if (result.out.compare(0, out.filled, std::string(out.filled, filler)) != 0) {
            throw std::runtime_error("the full pipe did not give back its filler");
        }
        result.out.erase(0, out.filled);
    }
    const int status = wait_for(pid);
    check_child_report(report.read_end);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }

    if (launch.out == Output::file) {
        result.out = read_from_start(out.reader.get());
    } else if (launch.out == Output::terminal || launch.out == Output::raw_terminal) {
        result.out = read_rest(out.reader.get());
    }
    result.err = read_from_start(err.get());
    if (launch.in != Input::closed && launch.in != Input::empty) {
        result.input_left = read_rest(in.get());
    }
    return result;
}
