#include "child.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ;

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
    explicit Fd(int fd = -1) : fd_(fd) {}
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
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

Fd temp_file()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/marvolen-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("mkostemp");
    }
    ::unlink(path.c_str());
    return Fd(fd);
}

void pipe_pair(Fd& read_end, Fd& write_end)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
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
        ssize_t n = ::read(fd, buf, sizeof buf);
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

std::vector<std::string> wrapper()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("MARVOLEN_TEST_WRAPPER")) {
        std::istringstream in(w);
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The test process itself must survive writing to pipes nobody reads; the
// child gets SIGPIPE back at its default unless a case asks otherwise.
const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

}  // namespace

Outcome run_program(const Launch& launch)
{
    if (!sigpipe_ignored) {
        fail("signal");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);

    Fd in, in_writer, out, child_out, err = temp_file();
    switch (launch.in) {
    case Input::empty:
    case Input::at_end:
    case Input::file_data:
        in = temp_file();
        if (launch.in != Input::empty) {
            write_all(in.get(), input_data);
        }
        ::lseek(in.get(), 0, launch.in == Input::at_end ? SEEK_END : SEEK_SET);
        posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
        break;
    case Input::pipe_data:
        pipe_pair(in, in_writer);
        write_all(in_writer.get(), input_data);
        in_writer.reset();
        posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
        break;
    case Input::closed:
        posix_spawn_file_actions_addclose(&actions, 0);
        break;
    }

    switch (launch.out) {
    case Output::file:
        out = temp_file();
        posix_spawn_file_actions_adddup2(&actions, out.get(), 1);
        break;
    case Output::pipe:
    case Output::broken_pipe:
        pipe_pair(out, child_out);
        if (launch.out == Output::broken_pipe) {
            out.reset();
        }
        posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
        break;
    case Output::raw_terminal:
    case Output::terminal: {
        out = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (out.get() < 0 || ::grantpt(out.get()) != 0 || ::unlockpt(out.get()) != 0) {
            fail("posix_openpt");
        }
        child_out = Fd(::open(::ptsname(out.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (child_out.get() < 0) {
            fail("open pseudo-terminal");
        }
        if (launch.out == Output::raw_terminal) {
            termios mode{};
            ::tcgetattr(child_out.get(), &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(child_out.get(), TCSANOW, &mode);
        }
        posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
        break;
    }
    case Output::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Output::full_device:
        out = Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (out.get() < 0) {
            fail("open /dev/full");
        }
        posix_spawn_file_actions_adddup2(&actions, out.get(), 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err.get(), 2);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    if (!launch.ignore_sigpipe) {
        sigaddset(&signals, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv = wrapper();
    argv.emplace_back(MARVOLEN_PROGRAM);
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env;
    if (launch.env) {
        env = *launch.env;
    }
    std::vector<char*> c_argv = c_strings(argv);
    std::vector<char*> c_env = c_strings(env);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, c_argv[0], &actions, &attr, c_argv.data(),
                            launch.env ? c_env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        fail("posix_spawn");
    }

    Outcome result;
    if (launch.out == Output::pipe) {
        child_out.reset();  // so that reading sees the end when the child is done
        result.out = read_rest(out.get());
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
        result.out = read_from_start(out.get());
    } else if (launch.out == Output::terminal || launch.out == Output::raw_terminal) {
        child_out.reset();
        result.out = read_rest(out.get());
    }
    result.err = read_from_start(err.get());
    if (launch.in == Input::pipe_data || launch.in == Input::at_end || launch.in == Input::file_data) {
        result.input_left = read_rest(in.get());
    }
    return result;
}
