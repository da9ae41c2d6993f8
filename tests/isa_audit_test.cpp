// Instruction-set audit of the built library: every function belongs to one
// tier (by its namespace) and uses no instruction beyond that tier's set.
// It disassembles the whole library, so code added later is covered as well.
#include "elf_image.h"
#include "tovan_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef TOVAN_OBJDUMP
// Runs the disassembler over the built library and judges its output line by line. A function
// header sets the current function and tier, and the instruction lines after it are parsed into an
// Insn and passed to violation, which looks at encoding bytes, register names and mnemonic lists.
// The tier is carried from line to line, so headers must be handled before the instructions they
// introduce. Problems gather in an Audit, by tier, and the first test reports them. The other two
// tests run the checker and the name attribution on fixed samples, without the disassembler.
#define TOVAN_OBJDUMP "objdump"
#endif

namespace {

using host::Tier;
using host::tier_name;

// ---- forbidden instructions ---------------------------------------------------

struct Forbidden {
    // Must be lower case, because the comparison is exact and parse_insn does not change the case
    // of the mnemonic.
    const char* mnemonic;
    bool prefix;  // matches every mnemonic that starts with it
    // Returned by violation as the reason, so it must not be empty: an empty reason means the
    // instruction is allowed.
    const char* set;
};

// Beyond SSE2: SSE3, SSSE3, SSE4.1.
const Forbidden kBeyondSse2[] = {
    {"addsubps", false, "SSE3"}, {"addsubpd", false, "SSE3"}, {"haddps", false, "SSE3"},
    {"haddpd", false, "SSE3"}, {"hsubps", false, "SSE3"}, {"hsubpd", false, "SSE3"},
    {"lddqu", false, "SSE3"}, {"movddup", false, "SSE3"}, {"movshdup", false, "SSE3"},
    {"movsldup", false, "SSE3"}, {"fisttp", true, "SSE3"}, {"monitor", false, "SSE3"},
    {"mwait", false, "SSE3"},
    {"pabs", true, "SSSE3"}, {"palignr", false, "SSSE3"}, {"phadd", true, "SSSE3"},
    {"phsub", true, "SSSE3"}, {"pmaddubsw", false, "SSSE3"}, {"pmulhrsw", false, "SSSE3"},
    {"pshufb", false, "SSSE3"}, {"psign", true, "SSSE3"},
    {"blendps", false, "SSE4.1"}, {"blendpd", false, "SSE4.1"}, {"blendvps", false, "SSE4.1"},
    {"blendvpd", false, "SSE4.1"}, {"pblendvb", false, "SSE4.1"}, {"pblendw", false, "SSE4.1"},
    {"dpps", false, "SSE4.1"}, {"dppd", false, "SSE4.1"}, {"extractps", false, "SSE4.1"},
    {"insertps", false, "SSE4.1"}, {"movntdqa", false, "SSE4.1"}, {"mpsadbw", false, "SSE4.1"},
    {"packusdw", false, "SSE4.1"}, {"pcmpeqq", false, "SSE4.1"}, {"pextrb", false, "SSE4.1"},
    {"pextrd", false, "SSE4.1"}, {"pextrq", false, "SSE4.1"}, {"pinsrb", false, "SSE4.1"},
    {"pinsrd", false, "SSE4.1"}, {"pinsrq", false, "SSE4.1"}, {"pmaxsb", false, "SSE4.1"},
    {"pmaxsd", false, "SSE4.1"}, {"pmaxuw", false, "SSE4.1"}, {"pmaxud", false, "SSE4.1"},
    {"pminsb", false, "SSE4.1"}, {"pminsd", false, "SSE4.1"}, {"pminuw", false, "SSE4.1"},
    {"pminud", false, "SSE4.1"}, {"pmovsx", true, "SSE4.1"}, {"pmovzx", true, "SSE4.1"},
    {"pmuldq", false, "SSE4.1"}, {"pmulld", false, "SSE4.1"}, {"ptest", false, "SSE4.1"},
    {"phminposuw", false, "SSE4.1"}, {"roundps", false, "SSE4.1"}, {"roundpd", false, "SSE4.1"},
    {"roundss", false, "SSE4.1"}, {"roundsd", false, "SSE4.1"},
};

// Beyond SSE4.1 with SSSE3 (every AVX processor has these, so the AVX10 tier
// may use them).
const Forbidden kBeyondSse41[] = {
    {"pcmpgtq", false, "SSE4.2"}, {"pcmpestri", false, "SSE4.2"}, {"pcmpestrm", false, "SSE4.2"},
    {"pcmpistri", false, "SSE4.2"}, {"pcmpistrm", false, "SSE4.2"}, {"crc32", true, "SSE4.2"},
    {"popcnt", false, "POPCNT"},
};

// Beyond every tier.  tzcnt is allowed: compilers emit `rep bsf`, which older
// processors run as bsf; lzcnt has no such fallback.  Nor may any tier change
// the floating-point control state, not even for a while (compilers set the
// x87 rounding mode around some conversions).
const Forbidden kBeyondAll[] = {
    {"fldcw", false, "a change of the x87 control word"}, {"fldenv", false, "a change of the x87 control word"},
    {"frstor", false, "a change of the x87 control word"}, {"ldmxcsr", false, "a change of MXCSR"},
    {"vldmxcsr", false, "a change of MXCSR"}, {"fxrstor", true, "a change of MXCSR"},
    {"lzcnt", false, "LZCNT"}, {"andn", false, "BMI"}, {"bextr", false, "BMI"},
    {"blsi", false, "BMI"}, {"blsmsk", false, "BMI"}, {"blsr", false, "BMI"},
    {"bzhi", false, "BMI2"}, {"mulx", false, "BMI2"}, {"pdep", false, "BMI2"},
    {"pext", false, "BMI2"}, {"rorx", false, "BMI2"}, {"sarx", false, "BMI2"},
    {"shlx", false, "BMI2"}, {"shrx", false, "BMI2"}, {"movbe", false, "MOVBE"},
    {"adcx", false, "ADX"}, {"adox", false, "ADX"}, {"aes", true, "AES"},
    {"vaes", true, "AES"}, {"pclmul", true, "PCLMUL"}, {"vpclmul", true, "PCLMUL"},
    {"sha1", true, "SHA"}, {"sha256", true, "SHA"}, {"gf2p8", true, "GFNI"},
    {"vgf2p8", true, "GFNI"},
};

// Beyond the first AVX generation: AVX2, FMA, F16C, AVX-512 mask operations
// and later VEX extensions.  (Any EVEX encoding, zmm and mask registers are
// refused separately.)
const Forbidden kBeyondAvx[] = {
    {"vpbroadcast", true, "AVX2"}, {"vbroadcasti128", false, "AVX2"}, {"vinserti128", false, "AVX2"},
    {"vextracti128", false, "AVX2"}, {"vperm2i128", false, "AVX2"}, {"vpermd", false, "AVX2"},
    {"vpermq", false, "AVX2"}, {"vpermps", false, "AVX2"}, {"vpermpd", false, "AVX2"},
    {"vgather", true, "AVX2"}, {"vpgather", true, "AVX2"}, {"vpsllv", true, "AVX2"},
    {"vpsrlv", true, "AVX2"}, {"vpsrav", true, "AVX2"}, {"vpmaskmov", true, "AVX2"},
    {"vpblendd", false, "AVX2"},
    {"vfmadd", true, "FMA"}, {"vfmsub", true, "FMA"}, {"vfnmadd", true, "FMA"},
    {"vfnmsub", true, "FMA"},
    {"vcvtph2ps", false, "F16C"}, {"vcvtps2ph", false, "F16C"},
    {"kmov", true, "AVX-512"}, {"kand", true, "AVX-512"}, {"kor", true, "AVX-512"},
    {"kxor", true, "AVX-512"}, {"kxnor", true, "AVX-512"}, {"knot", true, "AVX-512"},
    {"kshift", true, "AVX-512"}, {"ktest", true, "AVX-512"}, {"kadd", true, "AVX-512"},
    {"kunpck", true, "AVX-512"},
    {"vpdpbusd", true, "AVX-VNNI"}, {"vpdpwssd", true, "AVX-VNNI"}, {"vpmadd52", true, "AVX-IFMA"},
    {"vcvtneps2bf16", false, "AVX-NE-CONVERT"},
};

// AVX (first generation) has 256-bit forms only for float operations; these
// vp... instructions are the float-domain exceptions.
const char* const kAvxVpOnYmm[] = {"vpermilps", "vpermilpd", "vperm2f128", "vptest"};

// ---- disassembly ----------------------------------------------------------------

struct Insn {
    std::string function;
    // In encoding order, prefixes included; encoding() depends on finding them at the front.
    std::vector<unsigned> bytes;
    std::string mnemonic;
    std::string operands;  // lower case, without symbol annotations
    std::string text;      // the line as disassembled
};

// The disassembler prints these as separate words before the mnemonic. Without skipping them,
// "lock xadd" would be looked up as "lock" and its real mnemonic would go unchecked.
const char* const kPrefixes[] = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "data32", "addr16",
                                 "addr32", "cs", "ds", "es", "ss", "fs", "gs", "notrack", "bnd", "xacquire",
                                 "xrelease", "{vex}", "{vex3}", "{evex}"};

bool is_prefix(const std::string& w) {
    for (const char* p : kPrefixes)
        if (w == p) return true;
    // REX prefixes are printed with their set bits, as in "rex.W", so the start of the word is
    // compared instead of a list of spellings.
    return w.rfind("rex", 0) == 0;
}

// One instruction line of `objdump -d -w -M intel`:  "  addr:\tbytes\ttext".
bool parse_insn(const std::string& line, Insn* out) {
    // Both tabs are required, which keeps section titles and function headers from passing as
    // instructions. The first group is the bytes, the second the text.
    static const std::regex re(R"(^\s*[0-9a-f]+:\t([0-9a-f ]+)\t(.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, re)) return false;
    out->bytes.clear();
    std::istringstream bytes(m[1].str());
    for (std::string b; bytes >> b;) out->bytes.push_back(std::stoul(b, nullptr, 16));
    out->text = m[2].str();
    std::string body = out->text;
    // Both cuts come before the words are split, so that text in a symbol name cannot be taken for
    // an operand. "call 15 <tovan::sse3::vfmadd_like_name(...)>" is reduced to "call 15".
    if (size_t c = body.find('#'); c != std::string::npos) body.erase(c);  // comments
    if (size_t c = body.find('<'); c != std::string::npos) body.erase(c);  // symbol names
    std::istringstream words(body);
    std::string w;
    // The loop ends on the first word that is not a prefix. If the line holds nothing but
    // prefixes, the last one stays in w and becomes the mnemonic.
    while (words >> w && is_prefix(w)) {}
    out->mnemonic = w;
    std::string rest;
    std::getline(words, rest);
    // Lower case lets one pattern find "YMMWORD PTR" as well as register names. The cast is needed
    // because tolower is undefined for negative char values.
    for (char& c : rest) c = char(std::tolower(static_cast<unsigned char>(c)));
    out->operands = rest;
    return true;
}

// VEX (c4, c5) or EVEX (62) encoding after the legacy and REX prefixes.  In
// 32-bit code these bytes start LES, LDS or BOUND unless the next byte has
// both top bits set, which is how the processor tells them apart.
enum class Encoding { Legacy, Vex, Evex };
Encoding encoding(const std::vector<unsigned>& b, bool is64) {
    size_t i = 0;
    // Operand size, address size, the two repeat prefixes, lock and the six segment overrides.
    auto legacy_prefix = [](unsigned x) {
        return x == 0x66 || x == 0x67 || x == 0xf2 || x == 0xf3 || x == 0xf0 || x == 0x2e || x == 0x36 ||
               x == 0x3e || x == 0x26 || x == 0x64 || x == 0x65;
    };
    while (i < b.size() && legacy_prefix(b[i])) ++i;
    // Bytes 0x40 to 0x4f are REX prefixes in 64-bit code only; in 32-bit code they are inc and dec
    // instructions and must not be skipped.
    if (is64 && i < b.size() && (b[i] & 0xf0) == 0x40) ++i;
    // A VEX or EVEX encoding needs more than its first byte, and the test below reads b[i + 1].
    if (i + 1 >= b.size()) return Encoding::Legacy;
    // In 32-bit code c5 f8 goes on to the VEX test, since f8 & c0 is c0, while c5 07 is LDS and
    // counts as legacy. 64-bit code has no LES, LDS or BOUND, so it skips this test.
    if (!is64 && (b[i + 1] & 0xc0) != 0xc0) return Encoding::Legacy;
    if (b[i] == 0xc4 || b[i] == 0xc5) return Encoding::Vex;
    if (b[i] == 0x62) return Encoding::Evex;
    return Encoding::Legacy;
}

// Whole-name entries matter where a longer name is a different instruction: "andn" as a prefix
// would also refuse the SSE instruction andnps. A prefix entry such as "pmovsx" covers pmovsxbw
// and its relatives.
bool matches(const std::string& mnemonic, const Forbidden& f) {
    return f.prefix ? mnemonic.rfind(f.mnemonic, 0) == 0 : mnemonic == f.mnemonic;
}

// The array is taken by reference so that its length is deduced and a list can grow without a
// count to update. Returns the first match, or null when the mnemonic is not listed.
template <size_t N>
const Forbidden* find(const std::string& mnemonic, const Forbidden (&list)[N]) {
    for (const Forbidden& f : list)
        if (matches(mnemonic, f)) return &f;
    return nullptr;
}

bool has_register(const std::string& operands, const std::regex& re) { return std::regex_search(operands, re); }

// Why an instruction is beyond tier t; empty when it is within.
std::string violation(Tier t, const Insn& insn, bool is64) {
    // The ymm and zmm patterns match a register or a memory operand size. A brace counts as a mask
    // because EVEX decorations such as {k1} are printed in braces. The last pattern takes xmm and
    // ymm 16 to 31, so xmm15 passes and xmm16 does not.
    static const std::regex ymm(R"(\bymm\d+\b|ymmword)"), zmm(R"(\bzmm\d+\b|zmmword)"),
        mask(R"(\bk[0-7]\b|\{)"), high(R"(\b[xy]mm(1[6-9]|2\d|3[01])\b)");
    const std::string& m = insn.mnemonic;
    if (m == "(bad)") return "undecodable bytes";
    const Encoding enc = encoding(insn.bytes, is64);
    // From here to the tier test the rules hold for all three tiers. Their order decides just
    // which reason is reported, not whether the instruction is refused.
    if (const Forbidden* f = find(m, kBeyondAll)) return f->set;
    if (enc == Encoding::Evex) return "EVEX encoding (AVX-512)";
    if (has_register(insn.operands, zmm)) return "zmm register (AVX-512)";
    // The byte test alone would miss some of these: "kmovw k1,k0" is c5 f8 90 c8, a VEX encoding,
    // and is caught here by its operands.
    if (has_register(insn.operands, mask)) return "mask register or EVEX decoration (AVX-512)";
    if (has_register(insn.operands, high)) return "register 16-31 (AVX-512)";
    // This branch returns by itself, so the SSE lists further down do not apply: popcnt passes
    // here and is refused in the other two tiers.
    if (t == Tier::AVX10) {
        if (const Forbidden* f = find(m, kBeyondAvx)) return f->set;
        // "vpaddd xmm0,xmm0,xmm1" passes and the same operation on ymm0 is refused, although
        // neither is in a list. "vpermilps ymm0,ymm1,0x1b" passes through the exception list.
        if (m.rfind("vp", 0) == 0 && has_register(insn.operands, ymm)) {
            bool float_domain = false;
            for (const char* ok : kAvxVpOnYmm) float_domain |= m == ok;
            if (!float_domain) return "integer operation on ymm (AVX2)";
        }
        // These two are integer operations whose names do not begin with "vp", so the rule above
        // does not reach them.
        if ((m == "vmovntdqa" || m == "vmpsadbw") && has_register(insn.operands, ymm)) return "AVX2";
        // AVX broadcasts only from memory
        if ((m == "vbroadcastss" || m == "vbroadcastsd") && insn.operands.find('[') == std::string::npos)
            return "broadcast from a register (AVX2)";
        return "";
    }
    // The name test backs up the byte test and refuses whatever mnemonic begins with v.
    if (enc == Encoding::Vex || m.rfind("v", 0) == 0) return "VEX encoding (AVX)";
    if (has_register(insn.operands, ymm)) return "ymm register (AVX)";
    if (const Forbidden* f = find(m, kBeyondSse41)) return f->set;
    // Despite its name, this tier is held to SSE2: haddps, an SSE3 instruction, is refused here.
    // The SSE4.1 tier skips this list and keeps the one above.
    if (t == Tier::SSE3)
        if (const Forbidden* f = find(m, kBeyondSse2)) return f->set;
    return "";
}

// Which tier a function belongs to, by the namespace of its demangled name.
// Compiler helpers without a tier (the 32-bit PC thunks, PLT stubs) must stay
// within SSE2.
bool tier_of(const std::string& function, Tier* out) {
    // The return type has to go first: "tovan::sse41::Quad tovan::sse41::gather(int)" becomes
    // "tovan::sse41::gather". What remains must begin with the namespace, so a std::array member
    // with a tier type as template argument belongs to no tier.
    const std::string name = elf_image::function_name(function);
    for (Tier t : {Tier::AVX10, Tier::SSE41, Tier::SSE3})
        if (name.rfind(elf_image::tier_namespace(tier_name(t)), 0) == 0) { *out = t; return true; }
    *out = Tier::SSE3;
    // The output is set on this path too, so the tier of the previous function does not carry over
    // to this one.
    return false;
}

bool tierless_helper(const std::string& function) {
    // The length test keeps size() - 4 from wrapping around on short names, which would make
    // compare throw.
    return function.rfind("__x86.get_pc_thunk.", 0) == 0 || function.rfind(".plt", 0) == 0 ||
           (function.size() > 4 && function.compare(function.size() - 4, 4, "@plt") == 0);
}

// ---- the checks ----------------------------------------------------------------

struct Audit {
    // Counts function headers, not instructions, by tier_name. A tier without functions has no
    // entry.
    std::map<std::string, int> functions_per_tier;
    int instructions = 0;
    std::map<std::string, std::vector<std::string>> failures;  // by tier, "" for the rest
};

Audit audit_library() {
    Audit a;
    const std::string path = host::Library::default_path();
    // -w keeps an instruction on one line, -C gives the names tier_of needs, and -M intel gives
    // the operand forms the patterns expect. Error output joins the same pipe, where lines that
    // fit no pattern are passed over.
    const std::string cmd = std::string(TOVAN_OBJDUMP) + " -d -w -C -M intel '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        a.failures[""].push_back("cannot run " + cmd);
        return a;
    }
    // The greedy group runs to the final ">:", so a name that itself contains '>' is taken whole.
    static const std::regex header(R"(^[0-9a-f]+ <(.*)>:$)"), format(R"(file format (elf\S+))");
    std::string function, line, file_format;
    Tier tier = Tier::SSE3;
    // A starting value from the test's own pointer size, replaced once the "file format" line is
    // read: elf64-x86-64 gives true and elf32-i386 gives false.
    bool is64 = sizeof(void*) == 8;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        line.assign(buf);
        // The header and instruction patterns must match the whole line, and '.' does not match a
        // newline.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::smatch m;
        Insn insn;
        if (std::regex_search(line, m, format)) {
            file_format = m[1].str();
            is64 = file_format.find("64") != std::string::npos;
        } else if (std::regex_match(line, m, header)) {
            function = m[1].str();
            // tier is overwritten even when this returns false. The instructions of such a
            // function are still checked, at the SSE2 level, and their failures are filed under
            // the SSE3 tier's name.
            if (tier_of(function, &tier)) {
                ++a.functions_per_tier[tier_name(tier)];
            } else if (!tierless_helper(function)) {
                a.failures[""].push_back("code outside every tier: " + function);
            }
        } else if (parse_insn(line, &insn)) {
            ++a.instructions;
            const std::string why = violation(tier, insn, is64);
            if (!why.empty())
                a.failures[tier_name(tier)].push_back(function + ": " + insn.text + "  [" + why + "]");
        }
    }
    // pclose waits for the command and returns its wait status, not the plain exit code; on Linux
    // an exit code of 1 shows up as 256.
    const int status = pclose(p);
    if (status != 0) a.failures[""].push_back(cmd + " failed with status " + std::to_string(status));
    // A command that succeeds but prints nothing recognisable must not count as a clean audit.
    if (file_format.empty()) a.failures[""].push_back("no disassembly from " + cmd);
    return a;
}

TEST(IsaAudit, EveryFunctionStaysWithinItsTier) {
    const Audit a = audit_library();
    for (const auto& [tier, list] : a.failures) {
        std::string report;
        // The listing stops at 20 entries while the count above it stays complete: 35 problems are
        // announced as 35 and the first 20 are shown.
        for (size_t i = 0; i < list.size() && i < 20; ++i) report += "  " + list[i] + "\n";
        ADD_FAILURE() << list.size() << " problems " << (tier.empty() ? "outside the tiers" : "in tier " + tier)
                      << ":\n" << report;
    }
    // the audit saw code of every tier
    for (Tier t : {Tier::SSE3, Tier::SSE41, Tier::AVX10})
        EXPECT_GT(a.functions_per_tier.count(tier_name(t)) ? a.functions_per_tier.at(tier_name(t)) : 0, 0)
            << tier_name(t);
    // The tier counts come from headers alone; this shows that instruction lines were recognised
    // as well.
    EXPECT_GT(a.instructions, 0);
}

// The checker itself, on lines as the disassembler prints them.
TEST(IsaAudit, CheckerRefusesWhatEachTierLacks) {
    struct Case {
        const char* line;
        // True means that violation must return an empty reason for that tier.
        bool ok_sse3, ok_sse41, ok_avx10;
    };
    // Several samples differ in one respect. "vaddps xmm0,xmm0,xmm1" appears with c5 bytes and
    // with 62 bytes; the text is the same, so the refusal of the second rests on the encoding
    // test.
    const Case cases[] = {
        {"  10:\t0f 58 c1             \taddps  xmm0,xmm1", true, true, true},
        {"  10:\t66 0f 38 00 c1       \tpshufb xmm0,xmm1", false, true, true},
        {"  10:\t66 0f 3a 0a c1 01    \troundss xmm0,xmm1,0x1", false, true, true},
        {"  10:\t66 0f 38 39 c1       \tpminsd xmm0,xmm1", false, true, true},
        {"  10:\t66 0f 38 30 c1       \tpmovzxbw xmm0,xmm1", false, true, true},
        {"  10:\tf2 0f 7c c1          \thaddps xmm0,xmm1", false, true, true},
        {"  10:\tf3 0f b8 c0          \tpopcnt eax,eax", false, false, true},
        {"  10:\tf3 0f bc c0          \ttzcnt  eax,eax", true, true, true},
        {"  10:\tf3 0f bd c0          \tlzcnt  eax,eax", false, false, false},
        {"  10:\tc5 f8 58 c1          \tvaddps xmm0,xmm0,xmm1", false, false, true},
        {"  10:\tc5 fc 58 c1          \tvaddps ymm0,ymm0,ymm1", false, false, true},
        {"  10:\tc5 f9 fe c1          \tvpaddd xmm0,xmm0,xmm1", false, false, true},
        {"  10:\tc5 fd fe c1          \tvpaddd ymm0,ymm0,ymm1", false, false, false},
        {"  10:\tc4 e3 7d 04 c1 1b    \tvpermilps ymm0,ymm1,0x1b", false, false, true},
        {"  10:\tc4 e2 7d 18 07       \tvbroadcastss ymm0,DWORD PTR [rdi]", false, false, true},
        {"  10:\tc4 e2 7d 18 c1       \tvbroadcastss ymm0,xmm1", false, false, false},
        {"  10:\tc4 e2 79 58 c1       \tvpbroadcastd xmm0,xmm1", false, false, false},
        {"  10:\tc4 e2 71 a8 c2       \tvfmadd213ps xmm0,xmm1,xmm2", false, false, false},
        {"  10:\t62 f1 7c 48 58 c1    \tvaddps zmm0,zmm0,zmm1", false, false, false},
        {"  10:\t62 f1 7c 08 58 c1    \tvaddps xmm0,xmm0,xmm1", false, false, false},
        {"  10:\t62 f1 7c 09 58 c1    \tvaddps xmm0{k1},xmm0,xmm1", false, false, false},
        {"  10:\tc5 f8 90 c8          \tkmovw  k1,k0", false, false, false},
        {"  10:\t0f 0b                \tud2", true, true, true},
        {"  10:\te8 00 00 00 00       \tcall   15 <tovan::sse3::vfmadd_like_name(float __vector(4))>", true,
         true, true},
    };
    for (const Case& c : cases) {
        Insn insn;
        // Stops the test here, because a line that does not parse leaves nothing meaningful to
        // judge.
        ASSERT_TRUE(parse_insn(c.line, &insn)) << c.line;
        EXPECT_EQ(violation(Tier::SSE3, insn, true).empty(), c.ok_sse3) << c.line;
        EXPECT_EQ(violation(Tier::SSE41, insn, true).empty(), c.ok_sse41) << c.line;
        EXPECT_EQ(violation(Tier::AVX10, insn, true).empty(), c.ok_avx10) << c.line;
    }
}

TEST(IsaAudit, FunctionsAreAttributedByNamespace) {
    struct Case {
        const char* function;
        // The expected results of tier_of and tierless_helper. When in_tier is false, tier still
        // holds the expected fallback, SSE3.
        bool in_tier, helper;
        Tier tier;
    };
    // The Placeholder sample has parentheses and spaces inside its template arguments, which
    // function_name must pass over. The sse3x sample shows that a namespace has to match up to its
    // "::".
    const Case cases[] = {
        {"tovan::avx10::plain::__illegal_sampler_mode__unknown_mip_mode()", true, false, Tier::AVX10},
        {"tovan::sse41::Placeholder<3, float __vector(4) (*)(ImageRecord const*)>::entry()", true, false,
         Tier::SSE41},
        {"void tovan::sse3::write4<true>(ImageRecord const*, float __vector(4))", true, false, Tier::SSE3},
        {"float __vector(4) tovan::avx10::read<3u>(ImageRecord const*, float __vector(4))", true, false,
         Tier::AVX10},
        {"tovan::sse41::Quad tovan::sse41::gather(int)", true, false, Tier::SSE41},
        // library code instantiated for a tier type is still shared between tiers
        {"std::array<tovan::avx10::Slot, 1027u>::fill(tovan::avx10::Slot const&)", false, false, Tier::SSE3},
        {"tovan::sse3x::f()", false, false, Tier::SSE3},
        {"tovan::detail::f()", false, false, Tier::SSE3},
        {"__read_2d_ff_unnormalized_linear_clamp_edge_tovan_rgba_AVX10", false, false, Tier::SSE3},
        {"memcpy", false, false, Tier::SSE3},
        {"__x86.get_pc_thunk.bx", false, true, Tier::SSE3},
        {"memset@plt", false, true, Tier::SSE3},
    };
    for (const Case& c : cases) {
        // May start without a value because tier_of assigns it on both of its return paths.
        Tier t;
        EXPECT_EQ(tier_of(c.function, &t), c.in_tier) << c.function;
        EXPECT_EQ(t, c.tier) << c.function;
        EXPECT_EQ(tierless_helper(c.function), c.helper) << c.function;
    }
}

}  // namespace
