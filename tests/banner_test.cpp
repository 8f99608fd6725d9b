// Runs the built program the way its callers do and checks every byte it
// writes and how it ends.
#include "child.hpp"
#include "program.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string banner = "Marvolen - Start\n";

struct Case {
    std::string name;
    Launch launch;
    std::string out = banner;
    int exit_status = 0;
    int signal = 0;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

Launch with_args(std::vector<std::string> args)
{
    Launch l;
    l.args = std::move(args);
    return l;
}

Launch with_env(std::vector<std::string> env)
{
    Launch l;
    l.env = std::move(env);
    return l;
}

Launch with_input(Input in)
{
    Launch l;
    l.in = in;
    return l;
}

Launch opening_nothing(std::vector<std::string> env)
{
    Launch l = with_env(std::move(env));
    l.forbid_open = true;
    return l;
}

Launch with_output(Output out, bool ignore_sigpipe = false)
{
    Launch l;
    l.out = out;
    l.ignore_sigpipe = ignore_sigpipe;
    return l;
}

Launch with_file_size_limit(rlim_t bytes)
{
    Launch l;
    l.file_size_limit = bytes;
    return l;
}

std::vector<std::string> numbered(int count)
{
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        args.push_back("arg" + std::to_string(i));
    }
    return args;
}

// The kernel takes one argument of at most 32 pages, its terminating zero included.
const std::string longest_arg((32 * 4096) - 1, 'x');

// As many of the longest arguments as fit in what the kernel allows for the
// argument and environment strings and their pointers together: a quarter of
// the stack limit of the process that execs. A page is left for the program's path.
std::vector<std::string> filling_long_args(std::size_t room)
{
    std::size_t used = 4096;
    for (char* const* e = environ; *e != nullptr; ++e) {
        used += std::strlen(*e) + 1 + sizeof(char*);
    }
    const std::size_t each = longest_arg.size() + 1 + sizeof(char*);
    const std::size_t count = room > used ? (room - used) / each : 0;
    std::vector<std::string> args(count, longest_arg);
    return args;
}

// Under the test's own stack limit, which sysconf reports a quarter of.
Launch filling_long_args()
{
    const long limit = ::sysconf(_SC_ARG_MAX);
    return with_args(filling_long_args(limit > 0 ? static_cast<std::size_t>(limit) : 0));
}

// Under a smaller stack limit, set in the child alone, which allows fewer bytes.
Launch filling_long_args_small_stack()
{
    const rlim_t stack = 4 << 20;
    Launch l = with_args(filling_long_args(stack / 4));
    l.stack_limit = stack;
    return l;
}

const std::vector<Case> cases = {
    {"output_file", with_output(Output::file)},
    {"output_pipe", with_output(Output::pipe)},
    {"output_pipe_full_at_start", with_output(Output::full_pipe)},
    {"output_raw_terminal", with_output(Output::raw_terminal)},
    {"output_terminal_maps_newline", with_output(Output::terminal), "Marvolen - Start\r\n"},

    {"no_args", with_args({})},
    {"one_arg", with_args({"hello"})},
    {"option_like_args", with_args({"--help", "--version", "-x", "--"})},
    {"many_args", with_args(numbered(10000))},
    {"empty_args", with_args({"", "", ""})},
    {"longest_arg", with_args({longest_arg})},
    {"many_long_args", filling_long_args()},
    {"many_long_args_small_stack", filling_long_args_small_stack()},

    {"input_empty", with_input(Input::empty)},
    {"input_at_end", with_input(Input::at_end)},
    {"input_file_unread", with_input(Input::file_data)},
    {"input_pipe_unread", with_input(Input::pipe_data)},
    {"input_closed", with_input(Input::closed)},

    {"env_empty", with_env({})},
    {"lc_all_c", with_env({"LC_ALL=C"})},
    {"lc_all_c_utf8", with_env({"LC_ALL=C.UTF-8"})},
    {"lang_posix", with_env({"LANG=POSIX"})},
    {"lc_all_not_installed", with_env({"LC_ALL=tr_TR.UTF-8"})},
    {"lang_malformed", with_env({"LANG=xx_XX.no-such-charset@nothing"})},
    {"lc_all_empty_lang_set", with_env({"LC_ALL=", "LANG=de_DE.UTF-8", "LC_CTYPE=ja_JP.eucJP"})},

    {"output_closed", with_output(Output::closed), ""},
    {"output_device_full", with_output(Output::full_device), ""},
    {"output_broken_pipe_killed", with_output(Output::broken_pipe), "", -1, SIGPIPE},
    {"output_broken_pipe_sigpipe_ignored", with_output(Output::broken_pipe, true), ""},
    {"output_file_at_size_limit_killed", with_file_size_limit(0), "", -1, SIGXFSZ},
    // A terminal writes at once, during the insertion, so this failure is
    // the one main itself could see.
    {"output_terminal_hung_up", with_output(Output::hung_up_terminal), ""},

    // Killed by SIGSYS if it opens any file, locale files included. A
    // dynamic program's loader opens its libraries, so only the static one.
    {"opens_no_file", opening_nothing({"LC_ALL=de_DE.UTF-8", "LANG=fr_FR.UTF-8", "LANGUAGE=de"})},
};

class Run : public testing::TestWithParam<Case> {};

TEST_P(Run, WritesBannerAndEndsAsExpected)
{
    const Case& c = GetParam();
    if (c.launch.forbid_open && !program_is_static()) {
        GTEST_SKIP() << program_under_test()
                     << " is dynamically linked: its loader opens the libraries it needs";
    }
    const Outcome r = run_program(c.launch);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.signal, c.signal);
    const bool input_has_data = c.launch.in == Input::file_data || c.launch.in == Input::pipe_data;
    EXPECT_EQ(r.input_left, input_has_data ? input_data : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Run, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(Runs, TwoInARowAreByteIdentical)
{
    for (const Output out : {Output::file, Output::pipe}) {
        const Outcome first = run_program(with_output(out));
        const Outcome second = run_program(with_output(out));
        EXPECT_EQ(first.out, banner);
        EXPECT_EQ(second.out, first.out);
    }
}

// The program that ran is the one the tests say they test: the one
// MARVOLEN_TEST_PROGRAM names, read here on its own, or the build's.
TEST(ProgramUnderTest, IsTheOneThatRan)
{
    const char* named = std::getenv("MARVOLEN_TEST_PROGRAM");
    const std::string expected = named != nullptr && *named != '\0' ? named : build_program();
    const Outcome r = run_program(with_output(Output::full_pipe));
    EXPECT_EQ(r.out, banner);
    struct stat file = {};
    ASSERT_EQ(::stat(expected.c_str(), &file), 0) << expected << ": " << std::strerror(errno);
    EXPECT_TRUE(file.st_dev == r.ran_device && file.st_ino == r.ran_inode)
        << "the child ran " << r.ran << ", not " << expected;
}

}  // namespace
