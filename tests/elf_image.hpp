// Reads named objects out of an ELF64 executable's symbol table, as the
// loader would find them in the file.
#ifndef MARVOLEN_TESTS_ELF_IMAGE_HPP
#define MARVOLEN_TESTS_ELF_IMAGE_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ElfObject {
    unsigned binding = 0;              // STB_*
    unsigned type = 0;                 // STT_*
    std::uint64_t size = 0;            // st_size
    std::string section;               // the name of the section that holds it
    std::uint32_t section_type = 0;    // SHT_*
    std::uint64_t section_flags = 0;   // SHF_*
    std::vector<unsigned char> bytes;  // its initial contents, when the file holds them
};

class ElfImage {
public:
    // Throws, naming the file and the reason, when it cannot be read or is
    // no little-endian ELF64 file.
    explicit ElfImage(const std::string& path);

    [[nodiscard]] unsigned file_type() const;             // e_type: ET_EXEC, ET_DYN, ...
    [[nodiscard]] bool has_segment(unsigned type) const;  // a program header of that PT_* type

    // Every symbol-table entry of that name: more than one means a name is
    // defined twice, none means the build lost it.
    [[nodiscard]] std::vector<ElfObject> find(const std::string& name) const;

private:
    std::vector<unsigned char> file_;
};

#endif
