// Reads the program's headers for what every other test would miss: the
// hardening that packaging/README.md claims, and, for a static program,
// what makes marvolen start fast: a fixed-address executable with no
// dynamic loader to map and no relocations to run. A toolchain default that quietly turned the
// static build into a dynamic PIE would leave every other test passing.
#include "elf_image.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <elf.h>
#include <vector>

namespace {

const ElfImage& program()
{
    static const ElfImage image(program_under_test());
    return image;
}

// The build's own program is linked as the build was asked to link it; any
// other program under test is taken as it is.
TEST(ProgramImage, IsLinkedAsItsBuildAsked)
{
    if (!testing_build_program()) {
        GTEST_SKIP() << "testing " << program_under_test() << ", not this build's program";
    }
    EXPECT_EQ(program_is_static(), MARVOLEN_BUILD_IS_STATIC != 0)
        << build_program() << " is not linked as MARVOLEN_STATIC asked";
}

TEST(StaticProgram, IsAFixedAddressExecutableWithNoInterpreter)
{
    if (!program_is_static()) {
        GTEST_SKIP() << program_under_test() << " is dynamically linked: a MARVOLEN_STATIC=OFF build";
    }
    EXPECT_EQ(program().file_type(), unsigned{ET_EXEC}) << "ET_DYN is a position-independent executable";
    EXPECT_FALSE(program().has_segment(PT_INTERP)) << "it names a dynamic loader";
    EXPECT_FALSE(program().has_segment(PT_DYNAMIC)) << "it has dynamic linking to do";
}

// A build whose linker takes linker/hot-text.ld packs the code a run
// executes into .text.hot; a link line that lost the script still links.
TEST(ProgramImage, PacksCodeAsItsBuildAsked)
{
    if (!testing_build_program()) {
        GTEST_SKIP() << "testing " << program_under_test() << ", not this build's program";
    }
    if (MARVOLEN_BUILD_PACKS_CODE == 0) {
        GTEST_SKIP() << "this build's linker takes no code-packing script, or it is a dynamic build";
    }
    const std::vector<ElfSection> all = program().sections();
    auto hot =
        std::find_if(all.begin(), all.end(), [](const ElfSection& s) { return s.name == ".text.hot"; });
    ASSERT_NE(hot, all.end()) << build_program() << " has no .text.hot: the code packing is not in effect";
    EXPECT_GT(hot->size, 0U) << ".text.hot is empty";
}

// Full RELRO: every slot of the global offset table, libc's ifunc targets
// among them, is made read-only once start-up has filled it. Without -z now
// the linker leaves .got.plt outside the read-only range.
TEST(ProgramImage, HasFullRelro)
{
    std::vector<ElfSegment> relro;
    for (const ElfSegment& s : program().segments()) {
        if (s.type == PT_GNU_RELRO) {
            relro.push_back(s);
        }
    }
    ASSERT_EQ(relro.size(), 1U) << "PT_GNU_RELRO segments";
    const ElfSegment& r = relro.front();
    int got_sections = 0;
    for (const ElfSection& s : program().sections()) {
        if (s.name.rfind(".got", 0) != 0 || s.size == 0) {
            continue;
        }
        ++got_sections;
        EXPECT_TRUE(s.address >= r.address && s.address + s.size <= r.address + r.size)
            << s.name << " at [" << std::hex << s.address << ", " << s.address + s.size
            << ") is not inside GNU_RELRO [" << r.address << ", " << r.address + r.size << ")";
    }
    EXPECT_GT(got_sections, 0) << "no .got section at all";
}

TEST(ProgramImage, StackIsNotExecutable)
{
    const std::vector<ElfSegment> all = program().segments();
    auto stack =
        std::find_if(all.begin(), all.end(), [](const ElfSegment& s) { return s.type == PT_GNU_STACK; });
    ASSERT_NE(stack, all.end()) << "no PT_GNU_STACK: the kernel would make the stack executable";
    EXPECT_EQ(stack->flags & PF_X, 0U);
}

}  // namespace
