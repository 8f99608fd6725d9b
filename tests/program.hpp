// The program the tests run and read: the one the build made, whose path
// the build compiles in, or any other marvolen that MARVOLEN_TEST_PROGRAM
// names, such as an installed /usr/bin/marvolen.
#ifndef MARVOLEN_TESTS_PROGRAM_HPP
#define MARVOLEN_TESTS_PROGRAM_HPP

#include "elf_image.hpp"

#include <cstdlib>
#include <elf.h>
#include <string>

inline const std::string& program_under_test()
{
    static const std::string path = [] {
        const char* chosen = std::getenv("MARVOLEN_TEST_PROGRAM");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : MARVOLEN_PROGRAM);
    }();
    return path;
}

// The program under test as its ELF file says it is linked, whatever build
// made these tests: a dynamic loader to map, or none.
inline bool program_is_static()
{
    static const bool is_static = [] {
        const ElfImage image(program_under_test());
        return !image.has_segment(PT_INTERP) && !image.has_segment(PT_DYNAMIC);
    }();
    return is_static;
}

#endif
