// The program the tests run and read: the one the build made, whose path
// the build writes beside the tests, or any other marvolen that
// MARVOLEN_TEST_PROGRAM names, such as an installed /usr/bin/marvolen.
#ifndef MARVOLEN_TESTS_PROGRAM_HPP
#define MARVOLEN_TESTS_PROGRAM_HPP

#include "elf_image.hpp"

#include <cstdlib>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

// The build's own marvolen, from the file "build-program" in the test's
// own folder, read whole: the path may hold any character.
inline const std::string& build_program()
{
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "build-program";
        std::ifstream in(file, std::ios::binary);
        std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            throw std::runtime_error("cannot read " + file.string());
        }
        if (read.empty()) {
            throw std::runtime_error(file.string() + " names no program");
        }
        return read;
    }();
    return path;
}

inline const std::string& program_under_test()
{
    static const std::string path = [] {
        const char* chosen = std::getenv("MARVOLEN_TEST_PROGRAM");
        return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : build_program();
    }();
    return path;
}

// Whether the program under test is the build's own, the same file by any
// path: only then may what the build promises be held against it. Once the
// build's program is gone, as in an installed program's tests, it is not.
inline bool testing_build_program()
{
    static const bool same = [] {
        std::error_code error;
        return std::filesystem::equivalent(program_under_test(), build_program(), error);
    }();
    return same;
}

// The program under test as its ELF file says it is linked, whatever build
// made these tests: static when it names no dynamic loader to map it. A
// static PIE, which relocates itself, is static too, and so is held to
// what a static program must be.
inline bool program_is_static()
{
    static const bool is_static = [] { return !ElfImage(program_under_test()).has_segment(PT_INTERP); }();
    return is_static;
}

// Where debug files are found by build id, as Debian's debug-symbols
// packages put them; MARVOLEN_TEST_DEBUG_DIR names another such folder.
inline std::string debug_directory()
{
    const char* chosen = std::getenv("MARVOLEN_TEST_DEBUG_DIR");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string("/usr/lib/debug");
}

#endif
