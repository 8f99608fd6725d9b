/*
 * Loads a whole ELF64 file into memory once, in the constructor, and answers each later question
 * by decoding headers from that buffer again. Fixed-size structures go through one bounds-checked
 * reader and names through another, so a truncated or inconsistent file mostly ends in a
 * std::runtime_error. Section queries build on section_header and section_name; symbol queries
 * share for_each_symbol, which pairs each entry with its name from the linked string table. Bytes
 * can be fetched by section, by loaded address, or by an object's address through place. The const
 * methods change nothing in the image, so they can be called in any order.
 */
#include "elf_image.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <ios>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies with memcpy because an offset taken from the file need not be aligned for T.
template <typename T> T read_at(const std::vector<unsigned char>& file, std::uint64_t offset)
{
    // Subtracting after the first test avoids the wrap that offset + sizeof(T) could suffer. In a
    // 100-byte file, a 64-byte header at offset 40 has only 60 bytes left and throws.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        throw std::runtime_error("ELF file cut short");
    }
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

std::string string_at(const std::vector<unsigned char>& file, const Elf64_Shdr& table, std::uint64_t index)
{
    const std::uint64_t at = table.sh_offset + index;
    const std::uint64_t end = table.sh_offset + table.sh_size;
    // An index at or past the table's end throws, as does any index into an empty table, so the
    // search below has at least one byte to look at.
    if (end > file.size() || at >= end) {
        throw std::runtime_error("ELF string out of range");
    }
    const auto* start = file.data() + at;
    // The search stops at the table's end, so an unterminated last name throws instead of running
    // on into whatever follows the table.
    const void* nul = std::memchr(start, '\0', end - at);
    if (nul == nullptr) {
        throw std::runtime_error("ELF string not terminated");
    }
    auto length = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - start);
    return {reinterpret_cast<const char*>(start), length};
}

}  // namespace

ElfImage::ElfImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    }
    // Unsigned bytes matter later: build_id shifts them to index its digit table, and a negative
    // char would give a wrong index.
    file_.assign(bytes.begin(), bytes.end());
    // Tested before read_at, whose own message could not name the file.
    if (file_.size() < sizeof(Elf64_Ehdr)) {
        throw std::runtime_error(path + ": too short for an ELF header");
    }
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    // The Elf64 structures are copied without byte swapping or widening, so every other method
    // relies on the class and byte order checked here.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB) {
        throw std::runtime_error(path + ": not a little-endian ELF64 file");
    }
}

unsigned ElfImage::file_type() const
{
    return read_at<Elf64_Ehdr>(file_, 0).e_type;
}

bool ElfImage::has_segment(unsigned type) const
{
    const std::vector<ElfSegment> all = segments();
    return std::any_of(all.begin(), all.end(), [&](const ElfSegment& s) { return s.type == type; });
}

std::vector<ElfSegment> ElfImage::segments() const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    std::vector<ElfSegment> all;
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        auto segment = read_at<Elf64_Phdr>(file_, header.e_phoff + (i * sizeof(Elf64_Phdr)));
        all.push_back({segment.p_type, segment.p_flags, segment.p_vaddr, segment.p_memsz, segment.p_offset,
                       segment.p_filesz});
    }
    return all;
}

Elf64_Shdr ElfImage::section_header(std::uint64_t index) const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    // Indexes that come from the file itself, e_shstrndx and a symbol table's sh_link, are held to
    // this bound too.
    if (index >= header.e_shnum) {
        throw std::runtime_error("ELF section index out of range");
    }
    return read_at<Elf64_Shdr>(file_, header.e_shoff + (index * sizeof(Elf64_Shdr)));
}

std::string ElfImage::section_name(const Elf64_Shdr& section) const
{
    return string_at(file_, section_header(read_at<Elf64_Ehdr>(file_, 0).e_shstrndx), section.sh_name);
}

std::vector<ElfSection> ElfImage::sections() const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    std::vector<ElfSection> all;
    for (std::uint64_t s = 0; s < header.e_shnum; ++s) {
        const Elf64_Shdr section = section_header(s);
        all.push_back({section_name(section), section.sh_type, section.sh_flags, section.sh_addr,
                       section.sh_size, section.sh_offset});
    }
    return all;
}

std::vector<unsigned char> ElfImage::contents(const ElfSection& section) const
{
    // Such a section has a size in memory but no bytes in the file; its offset and size would
    // select unrelated data.
    if (section.type == SHT_NOBITS) {
        return {};
    }
    if (section.offset > file_.size() || file_.size() - section.offset < section.size) {
        throw std::runtime_error("ELF section " + section.name + " lies past the end of the file");
    }
    const auto begin = file_.begin() + static_cast<std::ptrdiff_t>(section.offset);
    return {begin, begin + static_cast<std::ptrdiff_t>(section.size)};
}

std::vector<unsigned char> ElfImage::loaded(std::uint64_t address, std::uint64_t size) const
{
    for (const ElfSegment& s : segments()) {
        // The range must fit in one segment whole. For a segment at 0x1000 of size 0x300, address
        // 0x1200 leaves 0x100 bytes: a request for 0x100 is served, one for 0x101 moves on to the
        // next segment.
        if (s.type != PT_LOAD || address < s.address || address - s.address > s.size ||
            s.size - (address - s.address) < size) {
            continue;
        }
        // Starts as zeros, so whatever lies past the segment's file size keeps the loader's fill.
        // With file size 0x280 in that example, 0x80 bytes are copied and the other 0x80 stay
        // zero.
        std::vector<unsigned char> bytes(size, 0);
        const std::uint64_t from = address - s.address;
        if (from < s.file_size) {
            const std::uint64_t in_file = std::min(size, s.file_size - from);
            if (s.offset + from + in_file > file_.size()) {
                throw std::runtime_error("ELF segment lies past the end of the file");
            }
            std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(s.offset + from), in_file, bytes.begin());
        }
        return bytes;
    }
    throw std::runtime_error("no PT_LOAD segment holds the whole range");
}

bool ElfImage::has_symbol_table() const
{
    const std::vector<ElfSection> all = sections();
    return std::any_of(all.begin(), all.end(), [](const ElfSection& s) { return s.type == SHT_SYMTAB; });
}

std::optional<std::string> ElfImage::build_id() const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr section = section_header(i);
        if (section.sh_type != SHT_NOTE || section_name(section) != ".note.gnu.build-id") {
            continue;
        }
        // One note: its header, its name "GNU" padded to 4 bytes, then the id.
        auto note = read_at<Elf64_Nhdr>(file_, section.sh_offset);
        // Rounds the name size up to a multiple of 4: 4 stays 4, 5 becomes 8. With the 12-byte
        // note header and a name size of 4, the id starts 16 bytes into the section.
        const std::uint64_t id_at = section.sh_offset + sizeof note + ((note.n_namesz + 3U) & ~3U);
        if (note.n_type != NT_GNU_BUILD_ID || id_at + note.n_descsz > file_.size()) {
            throw std::runtime_error("ELF build-id note malformed");
        }
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        for (std::uint64_t b = id_at; b < id_at + note.n_descsz; ++b) {
            hex += digits[file_[b] >> 4U];
            hex += digits[file_[b] & 15U];
        }
        return hex;
    }
    return std::nullopt;
}

// Takes the first section that holds the object's whole address range, going by address and not by
// the symbol's section index, since the object may come from another file. When no section
// matches, the object is left as it was.
void ElfImage::place(ElfObject& object) const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr home = section_header(i);
        // A TLS section's addresses are offsets of each thread's copy, not of the image.
        if ((home.sh_flags & SHF_ALLOC) == 0 || (home.sh_flags & SHF_TLS) != 0 ||
            object.address < home.sh_addr || object.address - home.sh_addr + object.size > home.sh_size) {
            continue;
        }
        object.section = section_name(home);
        object.section_type = home.sh_type;
        object.section_flags = home.sh_flags;
        // Drops bytes from an earlier placement; they stay empty unless the section is
        // SHT_PROGBITS.
        object.bytes.clear();
        if (home.sh_type == SHT_PROGBITS) {
            // Turns an address into a file offset: with the section at address 0x4000 and offset
            // 0x3000, an object at 0x4020 is read from 0x3020.
            const std::uint64_t at = home.sh_offset + (object.address - home.sh_addr);
            if (at + object.size > file_.size()) {
                throw std::runtime_error("ELF object lies past the end of the file");
            }
            object.bytes.assign(file_.begin() + static_cast<std::ptrdiff_t>(at),
                                file_.begin() + static_cast<std::ptrdiff_t>(at + object.size));
        }
        return;
    }
}

void ElfImage::for_each_symbol(const std::function<void(const Elf64_Sym&, const std::string&)>& visit) const
{
    auto header = read_at<Elf64_Ehdr>(file_, 0);
    for (std::uint64_t s = 0; s < header.e_shnum; ++s) {
        const Elf64_Shdr symtab = section_header(s);
        if (symtab.sh_type != SHT_SYMTAB) {
            continue;
        }
        // A symbol table's sh_link is the index of the section holding its names.
        const Elf64_Shdr strtab = section_header(symtab.sh_link);
        for (std::uint64_t i = 0; i < symtab.sh_size / sizeof(Elf64_Sym); ++i) {
            auto sym = read_at<Elf64_Sym>(file_, symtab.sh_offset + (i * sizeof(Elf64_Sym)));
            visit(sym, string_at(file_, strtab, sym.st_name));
        }
    }
}

std::vector<ElfObject> ElfImage::find(const std::string& name) const
{
    std::vector<ElfObject> found;
    for_each_symbol([&](const Elf64_Sym& sym, const std::string& symbol) {
        if (symbol != name) {
            return;
        }
        ElfObject object;
        object.binding = ELF64_ST_BIND(sym.st_info);
        object.type = ELF64_ST_TYPE(sym.st_info);
        object.address = sym.st_value;
        object.size = sym.st_size;
        // Undefined and reserved indexes, such as SHN_ABS, name no section to look in. The symbol
        // is still returned, unplaced, so that callers counting definitions see it.
        if (sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE) {
            place(object);
        }
        found.push_back(object);
    });
    return found;
}

std::vector<std::string> ElfImage::symbols_within(std::uint64_t begin, std::uint64_t end) const
{
    std::vector<std::string> found;
    for_each_symbol([&](const Elf64_Sym& sym, const std::string& symbol) {
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        // Thread-local values are offsets, not image addresses, and section and file symbols stand
        // for no data or code of their own.
        if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE || type == STT_SECTION ||
            type == STT_FILE || type == STT_TLS || (sym.st_size == 0 && type == STT_NOTYPE)) {
            return;
        }
        // A typed symbol of size 0 counts as one byte, so one at begin is reported. Both ranges
        // are half-open: a symbol at 0x4ff0 of size 0x10 ends at 0x5000 and does not touch a range
        // that begins there.
        const std::uint64_t last = sym.st_value + std::max<std::uint64_t>(sym.st_size, 1);
        if (sym.st_value < end && begin < last) {
            found.push_back(symbol);
        }
    });
    return found;
}
