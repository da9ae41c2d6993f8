// A small reader of the plug-in's ELF file (32- or 64-bit): program headers,
// the dynamic section, the dynamic symbols and the full symbol table.
#pragma once

#include <cxxabi.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace elf_image {

// Reads an ELF file whole into memory and turns it into plain vectors that can be queried. load
// checks the magic bytes and picks the 32- or 64-bit instantiation of parse from the class byte;
// parse then copies headers, dynamic entries and symbols out through the bounds-checked readers at
// and string_at. Names are copied into strings, so the result does not depend on the byte buffer.
// A file that cannot be opened or is cut short ends in std::runtime_error. The name helpers work
// on strings alone and need no file.
struct Symbol {
    std::string name;  // as stored (mangled)
    uint64_t value = 0, size = 0;
    unsigned type = 0, bind = 0;
    uint16_t section = 0;
    bool defined() const { return section != SHN_UNDEF; }
};

struct Segment {
    uint32_t type = 0, flags = 0;
    uint64_t vaddr = 0, memsz = 0;
    // The range is half-open: with vaddr 0x1000 and memsz 0x200, 0x1000 to 0x1200 is inside and
    // 0x1000 to 0x1201 is not.
    bool contains(uint64_t begin, uint64_t end) const {
        return begin >= vaddr && end <= vaddr + memsz;
    }
};

struct File {
    bool is64 = false;
    std::vector<Segment> segments;
    // Kept in file order with duplicates; the lookups below return the first match.
    std::vector<std::pair<int64_t, uint64_t>> dynamic;  // tag, value (DT_NULL excluded)
    std::vector<Symbol> dynamic_symbols;
    std::vector<Symbol> symbols;  // .symtab; empty when stripped

    const Segment* segment(uint32_t type) const {
        for (const Segment& s : segments)
            if (s.type == type) return &s;
        return nullptr;
    }
    bool has_tag(int64_t tag) const {
        for (const auto& d : dynamic)
            if (d.first == tag) return true;
        return false;
    }
    // An absent tag and a stored 0 look the same with the default, which suits bit tests on flags;
    // has_tag tells them apart.
    uint64_t tag_value(int64_t tag, uint64_t absent = 0) const {
        for (const auto& d : dynamic)
            if (d.first == tag) return d.second;
        return absent;
    }
    // function symbols by address
    std::map<uint64_t, const Symbol*> functions() const {
        // The pointers refer into symbols and last only as long as that vector is unchanged. When
        // two names share an address, the later symbol replaces the earlier one.
        std::map<uint64_t, const Symbol*> out;
        for (const Symbol& s : symbols)
            if (s.type == STT_FUNC && s.defined()) out[s.value] = &s;
        return out;
    }
};

inline std::string demangle(const std::string& name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !d) return name;
    std::string out(d);
    // __cxa_demangle allocates the result with malloc, so it must go back through free.
    std::free(d);
    return out;
}

// The qualified name in a demangled function signature, without return type,
// template-free scope parts kept: "float __vector(4) ns::f<1u>(int) const"
// gives "ns::f<1u>".  Names without a parameter list come back unchanged.
inline std::string function_name(const std::string& signature) {
    // the parameter list: the last '(' outside every bracket
    size_t params = std::string::npos;
    // In the example above, the '(' of __vector(4) at index 14 is taken first and then replaced by
    // the one at index 27. Brackets inside template arguments or parameters are not candidates.
    int angle = 0, paren = 0;
    for (size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') ++angle;
        else if (c == '>') --angle;
        else if (c == '(') { if (angle == 0 && paren == 0) params = i; ++paren; }
        else if (c == ')') --paren;
    }
    if (params == std::string::npos || params == 0) return signature;
    // back to the space that ends the return type, skipping template arguments
    size_t begin = 0;
    // Walking backwards, '>' opens a template list and '<' closes it, so the space in "f<1, 2>"
    // does not end the name. Without a return type begin stays 0.
    angle = 0;
    for (size_t i = params; i-- > 0;) {
        const char c = signature[i];
        if (c == '>') ++angle;
        else if (c == '<') --angle;
        else if (c == ' ' && angle == 0) { begin = i + 1; break; }
    }
    return signature.substr(begin, params - begin);
}

// The namespace that holds a tier's code ("AVX10" -> "tovan::avx10::").
inline std::string tier_namespace(const char* tier_name) {
    std::string ns = "tovan::";
    for (const char* c = tier_name; *c; ++c) ns += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    // The closing "::" keeps a prefix test for "tovan::sse3::" from accepting "tovan::sse3x::".
    return ns + "::";
}

namespace detail {

template <class T>
T at(const std::vector<char>& bytes, uint64_t offset) {
    if (offset + sizeof(T) > bytes.size()) throw std::runtime_error("truncated ELF file");
    T v;
    // Copying avoids a misaligned access, since file offsets need not suit the alignment of T.
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

inline std::string string_at(const std::vector<char>& bytes, uint64_t offset) {
    if (offset >= bytes.size()) throw std::runtime_error("bad ELF string offset");
    // strnlen stops at the end of the buffer, so a string without a terminator is not read past
    // it.
    return std::string(bytes.data() + offset, strnlen(bytes.data() + offset, bytes.size() - offset));
}

template <class Ehdr, class Phdr, class Shdr, class Sym, class Dyn, unsigned char (*SymType)(unsigned char),
          unsigned char (*SymBind)(unsigned char)>
File parse(const std::vector<char>& bytes) {
    File f;
    f.is64 = sizeof(Ehdr) == sizeof(Elf64_Ehdr);
    const Ehdr eh = at<Ehdr>(bytes, 0);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        // The step is the entry size stored in the header, not sizeof(Phdr).
        const Phdr ph = at<Phdr>(bytes, eh.e_phoff + uint64_t(i) * eh.e_phentsize);
        f.segments.push_back({ph.p_type, ph.p_flags, ph.p_vaddr, ph.p_memsz});
        if (ph.p_type == PT_DYNAMIC)
            for (uint64_t o = ph.p_offset; o + sizeof(Dyn) <= ph.p_offset + ph.p_filesz; o += sizeof(Dyn)) {
                const Dyn d = at<Dyn>(bytes, o);
                // DT_NULL ends the dynamic array, even when the segment has room for more entries.
                if (d.d_tag == DT_NULL) break;
                f.dynamic.emplace_back(int64_t(d.d_tag), uint64_t(d.d_un.d_val));
            }
    }
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Shdr sh = at<Shdr>(bytes, eh.e_shoff + uint64_t(i) * eh.e_shentsize);
        if (sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the section index of its string table.
        const Shdr strtab = at<Shdr>(bytes, eh.e_shoff + uint64_t(sh.sh_link) * eh.e_shentsize);
        std::vector<Symbol>& out = sh.sh_type == SHT_SYMTAB ? f.symbols : f.dynamic_symbols;
        // Entry 0 is the reserved null symbol and is skipped: with 24-byte entries and sh_size 72,
        // the offsets read are 24 and 48.
        for (uint64_t o = sizeof(Sym); o + sizeof(Sym) <= sh.sh_size; o += sizeof(Sym)) {
            const Sym s = at<Sym>(bytes, sh.sh_offset + o);
            out.push_back({string_at(bytes, strtab.sh_offset + s.st_name), uint64_t(s.st_value),
                           uint64_t(s.st_size), SymType(s.st_info), SymBind(s.st_info), s.st_shndx});
        }
    }
    return f;
}

// The ELF macros have no address; these wrappers can be passed to parse as template arguments.
inline unsigned char type32(unsigned char i) { return ELF32_ST_TYPE(i); }
inline unsigned char bind32(unsigned char i) { return ELF32_ST_BIND(i); }
inline unsigned char type64(unsigned char i) { return ELF64_ST_TYPE(i); }
inline unsigned char bind64(unsigned char i) { return ELF64_ST_BIND(i); }

}  // namespace detail

inline File load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first so that the magic comparison and the class byte read below stay
    // inside the buffer.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path + " is not an ELF file");
    switch (bytes[EI_CLASS]) {
    case ELFCLASS32:
        return detail::parse<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn, detail::type32,
                             detail::bind32>(bytes);
    case ELFCLASS64:
        return detail::parse<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn, detail::type64,
                             detail::bind64>(bytes);
    }
    throw std::runtime_error(path + ": unknown ELF class");
}

}  // namespace elf_image
