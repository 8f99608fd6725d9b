// The static build is what makes marvolen start fast: a fixed-address
// executable with no dynamic loader to map and no relocations to run. A
// toolchain default that quietly turned it into a dynamic PIE would leave
// every other test passing, so this one reads the built program's headers.
#include "elf_image.hpp"

#include <gtest/gtest.h>

#include <elf.h>

namespace {

TEST(StaticProgram, IsAFixedAddressExecutableWithNoInterpreter)
{
    const ElfImage program(MARVOLEN_PROGRAM);
    EXPECT_EQ(program.file_type(), unsigned{ET_EXEC}) << "ET_DYN is a position-independent executable";
    EXPECT_FALSE(program.has_segment(PT_INTERP)) << "it names a dynamic loader";
    EXPECT_FALSE(program.has_segment(PT_DYNAMIC)) << "it has dynamic linking to do";
}

}  // namespace
