// Starts the built program as a child process with its descriptors set up
// for one case, and reports what came out and how it ended.
#ifndef MARVOLEN_TESTS_CHILD_HPP
#define MARVOLEN_TESTS_CHILD_HPP

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Output : std::uint8_t {
    file,              // a fresh regular file
    pipe,              // a pipe read to its end
    full_pipe,         // a pipe already full: a write waits until the test reads
    raw_terminal,      // a pseudo-terminal with no output processing
    terminal,          // a pseudo-terminal as it comes, which maps "\n" to "\r\n"
    hung_up_terminal,  // a pseudo-terminal whose other side has closed: writes fail with EIO
    closed,            // descriptor 1 not open at all
    full_device,       // /dev/full: every write fails with ENOSPC
    broken_pipe,       // a pipe whose read end is already closed
};

enum class Input : std::uint8_t {
    empty,      // an empty regular file
    at_end,     // a regular file with data, read up to its end
    file_data,  // a regular file with data, at its start
    pipe_data,  // a pipe holding data, its write end closed
    closed,     // descriptor 0 not open at all
};

struct Launch {
    std::vector<std::string> args;                // after argv[0]
    std::optional<std::vector<std::string>> env;  // unset: the test's own environment
    Output out = Output::file;
    Input in = Input::empty;
    bool ignore_sigpipe = false;            // the child inherits SIGPIPE ignored, else at its default
    std::optional<rlim_t> stack_limit;      // the child's soft RLIMIT_STACK, set before it execs
    std::optional<rlim_t> file_size_limit;  // the child's soft RLIMIT_FSIZE, likewise
    bool forbid_open = false;               // a seccomp filter kills the child if it opens any file
};

struct Outcome {
    std::string out;         // the bytes that reached standard output
    std::string err;         // the bytes that reached standard error
    std::string input_left;  // what the next reader of standard input still finds
    int exit_status = -1;    // set when the child exited
    int signal = 0;          // set when a signal ended it
    std::string ran;         // full_pipe only: the file the child ran, from /proc/PID/exe
    dev_t ran_device = 0;    // and its device and inode, to compare with another path's
    ino_t ran_inode = 0;
};

// The input data that Input::at_end, file_data and pipe_data hold.
extern const std::string input_data;

// Runs the program under test. Throws, with
// the reason, when a case cannot be set up, in the test or in the child.
//
// The first call sets SIGPIPE to ignored in the test process, for good: the
// helper writes to pipes whose reader may be gone, and must see EPIPE there
// instead of dying. The child still gets SIGPIPE at its default, or ignored
// when the case sets ignore_sigpipe.
Outcome run_program(const Launch& launch);

#endif
