// The program the tests run and read: the one the build made, whose path
// the build compiles in, or any other marvolen that MARVOLEN_TEST_PROGRAM
// names, such as an installed /usr/bin/marvolen.
#ifndef MARVOLEN_TESTS_PROGRAM_HPP
#define MARVOLEN_TESTS_PROGRAM_HPP

#include <cstdlib>
#include <string>

inline const std::string& program_under_test()
{
    static const std::string path = [] {
        const char* chosen = std::getenv("MARVOLEN_TEST_PROGRAM");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : MARVOLEN_PROGRAM);
    }();
    return path;
}

#endif
