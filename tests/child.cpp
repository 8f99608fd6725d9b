#include "child.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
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
        ::lseek(file.get(), 0, in == Input::at_end ? SEEK_END : SEEK_SET);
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
    case Output::raw_terminal:
    case Output::terminal: {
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
            ::tcgetattr(slave.get(), &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(slave.get(), TCSANOW, &mode);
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

// In the forked child, before exec: only what is async-signal-safe.
void hand_over(const Fd& fd, int target)
{
    if (fd.get() < 0) {
        ::close(target);
    } else if (fd.get() == target) {
        ::fcntl(target, F_SETFD, 0);  // dup2 would keep its close-on-exec
    } else {
        ::dup2(fd.get(), target);
    }
}

// An empty signal mask, and SIGPIPE at its default unless the case has it ignored.
void set_signals(bool ignore_sigpipe)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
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

    std::vector<std::string> argv = {MARVOLEN_PROGRAM};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env.value_or(std::vector<std::string>{});
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);
    char* const* child_env = launch.env ? c_env.data() : environ;
    rlimit stack{};
    if (launch.stack_limit && ::getrlimit(RLIMIT_STACK, &stack) != 0) {
        fail("getrlimit");
    }

    // fork rather than posix_spawn, which cannot set a limit: the kernel sizes
    // the room for arguments from the stack limit of the process that execs.
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        hand_over(in, 0);
        hand_over(out.child, 1);
        hand_over(err, 2);
        set_signals(launch.ignore_sigpipe);
        if (launch.stack_limit) {
            stack.rlim_cur = *launch.stack_limit;
            ::setrlimit(RLIMIT_STACK, &stack);
        }
        ::execve(c_argv[0], c_argv.data(), child_env);
        ::_exit(127);
    }
    // Without the test's copy of the child's end, reading sees the end of a
    // pipe, or EIO on a terminal, once the child is done.
    out.child.reset();

    Outcome result;
    if (launch.out == Output::pipe) {
        result.out = read_rest(out.reader.get());  // before waiting: a full pipe would block the child
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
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
