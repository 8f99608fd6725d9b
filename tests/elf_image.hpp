// Reads an ELF64 executable's segments, sections and named objects, as the
// loader would find them in the file.
#ifndef MARVOLEN_TESTS_ELF_IMAGE_HPP
#define MARVOLEN_TESTS_ELF_IMAGE_HPP

#include <cstdint>
#include <elf.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ElfObject {
    unsigned binding = 0;              // STB_*
    unsigned type = 0;                 // STT_*
    std::uint64_t address = 0;         // st_value
    std::uint64_t size = 0;            // st_size
    std::string section;               // the name of the section that holds it
    std::uint32_t section_type = 0;    // SHT_*
    std::uint64_t section_flags = 0;   // SHF_*
    std::vector<unsigned char> bytes;  // its initial contents, when the file holds them
};

struct ElfSegment {
    std::uint32_t type = 0;       // PT_*
    std::uint32_t flags = 0;      // PF_*
    std::uint64_t address = 0;    // p_vaddr
    std::uint64_t size = 0;       // p_memsz
    std::uint64_t offset = 0;     // p_offset
    std::uint64_t file_size = 0;  // p_filesz: past it, the loader fills zeros
};

struct ElfSection {
    std::string name;
    std::uint32_t type = 0;   // SHT_*
    std::uint64_t flags = 0;  // SHF_*
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // sh_offset
};

class ElfImage {
public:
    // Throws, naming the file and the reason, when it cannot be read or is
    // no little-endian ELF64 file.
    explicit ElfImage(const std::string& path);

    [[nodiscard]] unsigned file_type() const;             // e_type: ET_EXEC, ET_DYN, ...
    [[nodiscard]] bool has_segment(unsigned type) const;  // a program header of that PT_* type
    [[nodiscard]] std::vector<ElfSegment> segments() const;
    [[nodiscard]] std::vector<ElfSection> sections() const;

    // A section's bytes in the file: none for one that takes no room there.
    [[nodiscard]] std::vector<unsigned char> contents(const ElfSection& section) const;
    // The bytes the loader puts at [address, address + size), from the
    // PT_LOAD segment that holds them all; throws when none does.
    [[nodiscard]] std::vector<unsigned char> loaded(std::uint64_t address, std::uint64_t size) const;

    // Every symbol-table entry of that name: more than one means a name is
    // defined twice, none means the build lost it.
    [[nodiscard]] std::vector<ElfObject> find(const std::string& name) const;

    // The names of the symbols of data or code that hold a byte of
    // [begin, end): markers of no size and no type hold none.
    [[nodiscard]] std::vector<std::string> symbols_within(std::uint64_t begin, std::uint64_t end) const;

    [[nodiscard]] bool has_symbol_table() const;                // false once stripped
    [[nodiscard]] std::optional<std::string> build_id() const;  // in hex, as under /usr/lib/debug/.build-id

    // Sets the object's section and its initial bytes from this file's
    // sections, by its address: a debug file names an object whose bytes
    // only the program holds.
    void place(ElfObject& object) const;

private:
    [[nodiscard]] Elf64_Shdr section_header(std::uint64_t index) const;
    // Each entry of every symbol table, with its name.
    void for_each_symbol(const std::function<void(const Elf64_Sym&, const std::string&)>& visit) const;
    [[nodiscard]] std::string section_name(const Elf64_Shdr& section) const;

    std::vector<unsigned char> file_;
};

#endif
