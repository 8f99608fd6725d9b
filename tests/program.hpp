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
