// Reads `objdump -d --no-show-raw-insn -C <library>` and checks, function by
// function, that no instruction runs outside the kernel whose instruction
// sets it belongs to:
//   - VEX encodings (v-mnemonics, ymm registers, BMI1/BMI2) only in
//     tarnwick::haswell and tarnwick::icelake;
//   - EVEX encodings (zmm, mask registers, xmm/ymm16-31, masking, AVX-512-only
//     mnemonics) only in tarnwick::icelake;
//   - anything beyond baseline x86-64 (SSE3 and later, pclmulqdq, popcnt,
//     lzcnt, crc32, ...) only in the three vector kernels.
// tzcnt is allowed everywhere: its encoding is what compilers emit for a
// baseline bit scan (rep bsf), and the disassembler cannot tell them apart.
//
// Usage: tarnwick_isa_leak_check <objdump> <library>. Exit 0 when clean, 1
// with the offending functions and instructions listed, 2 when the
// disassembly could not be read or looks implausible.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

enum class home { other, westmere, haswell, icelake };

const char* home_name(home h) {
  switch (h) {
    case home::westmere: return "westmere";
    case home::haswell: return "haswell";
    case home::icelake: return "icelake";
    default: return "baseline";
  }
}

// The namespace of the function itself (not of a template argument): the
// qualified name just before the first top-level '(' or, failing that, the
// whole text, with any leading return type dropped.
home function_home(const std::string& name) {
  int depth = 0;
  size_t end = name.size();
  for (size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    if (c == '<') depth++;
    if (c == '>' && depth > 0) depth--;
    if (c == '(' && depth == 0) {
      end = i;
      break;
    }
  }
  std::string head = name.substr(0, end);
  depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); i++) {
    const char c = head[i];
    if (c == '<') depth++;
    if (c == '>' && depth > 0) depth--;
    if (c == ' ' && depth == 0) start = i + 1;
  }
  head = head.substr(start);
  auto starts = [&](const char* prefix) { return head.rfind(prefix, 0) == 0; };
  if (starts("tarnwick::icelake::")) return home::icelake;
  if (starts("tarnwick::haswell::")) return home::haswell;
  if (starts("tarnwick::westmere::")) return home::westmere;
  return home::other;
}

// Mnemonic without a one-letter operand-size suffix, for list lookups.
bool in_list(const std::string& m, const std::set<std::string>& list) {
  if (list.count(m)) return true;
  if (m.size() > 1 && std::strchr("bwlq", m.back()) != nullptr) return list.count(m.substr(0, m.size() - 1)) > 0;
  return false;
}

bool starts_with_any(const std::string& m, const std::vector<std::string>& prefixes) {
  for (const std::string& p : prefixes) {
    if (m.rfind(p, 0) == 0) return true;
  }
  return false;
}

const std::set<std::string> bmi = {"andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx",
                                   "pdep", "pext", "rorx", "sarx", "shlx", "shrx"};

const std::set<std::string> vmx = {"vmcall", "vmlaunch", "vmresume", "vmxoff", "vmxon", "vmread",
                                   "vmwrite", "vmptrld", "vmptrst", "vmclear", "vmfunc", "vmrun",
                                   "vmload", "vmsave", "vmmcall", "verr", "verw"};

// Mnemonics that exist only as EVEX (AVX-512) instructions.
const std::vector<std::string> evex_only_prefixes = {
    "vpternlog", "vpcompress", "vpexpand", "vcompress", "vexpand", "vpermt2", "vpermi2",
    "vpermb", "vpermw", "vpmovm2", "vpmovb2m", "vpmovw2m", "vpmovd2m", "vpmovq2m", "vpcmpub",
    "vpcmpuw", "vpcmpud", "vpcmpuq", "vpcmpb", "vpcmpw", "vpcmpd", "vpcmpq", "vptestm",
    "vptestnm", "vpconflict", "vplzcnt", "valign", "vpshufbitqmb", "vprol", "vpror",
    "vextracti32x", "vextracti64x", "vextractf32x", "vextractf64x", "vinserti32x",
    "vinserti64x", "vinsertf32x", "vinsertf64x", "vbroadcasti32x", "vbroadcasti64x",
    "vbroadcastf32x", "vbroadcastf64x", "vshufi32x4", "vshufi64x2", "vshuff32x4",
    "vshuff64x2", "vmovdqu8", "vmovdqu16", "vmovdqu32", "vmovdqu64", "vmovdqa32",
    "vmovdqa64", "vpandd", "vpandq", "vpandnd", "vpandnq", "vpord", "vporq", "vpxord",
    "vpxorq", "vpabsq", "vpmaxsq", "vpmaxuq", "vpminsq", "vpminuq", "vpmullq", "vpopcnt",
    "vpshld", "vpshrd", "vpmultishiftqb", "vpsravq", "vpsravw", "vpsllvw", "vpsrlvw",
    "vpmovqb", "vpmovqw", "vpmovqd", "vpmovdb", "vpmovdw", "vpmovwb", "vpmovsq", "vpmovsd",
    "vpmovsw", "vpmovusq", "vpmovusd", "vpmovusw", "vfixupimm", "vgetexp", "vgetmant",
    "vrndscale", "vscalef", "vrcp14", "vrsqrt14", "vreduce", "vrange", "vfpclass", "kmov",
    "kand", "kor", "kxor", "kxnor", "knot", "kshift", "kunpck", "kortest", "ktest", "kadd"};

// Beyond baseline x86-64 (SSE2): SSE3, SSSE3, SSE4.1, SSE4.2 and the scalar
// extensions the kernels rely on.
const std::set<std::string> above_baseline = {
    // SSE3
    "addsubps", "addsubpd", "haddps", "haddpd", "hsubps", "hsubpd", "lddqu", "movddup",
    "movshdup", "movsldup", "fisttp", "fisttps", "fisttpl", "fisttpll",
    // SSSE3
    "pshufb", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd", "phsubsw", "pmaddubsw",
    "pmulhrsw", "psignb", "psignw", "psignd", "palignr", "pabsb", "pabsw", "pabsd",
    // SSE4.1
    "blendpd", "blendps", "blendvpd", "blendvps", "pblendvb", "pblendw", "dppd", "dpps",
    "extractps", "insertps", "movntdqa", "mpsadbw", "packusdw", "pcmpeqq", "pextrb", "pextrd",
    "pextrq", "pinsrb", "pinsrd", "pinsrq", "phminposuw", "pmaxsb", "pmaxsd", "pmaxud",
    "pmaxuw", "pminsb", "pminsd", "pminud", "pminuw", "pmovsxbw", "pmovsxbd", "pmovsxbq",
    "pmovsxwd", "pmovsxwq", "pmovsxdq", "pmovzxbw", "pmovzxbd", "pmovzxbq", "pmovzxwd",
    "pmovzxwq", "pmovzxdq", "pmuldq", "pmulld", "ptest", "roundps", "roundpd", "roundss",
    "roundsd",
    // SSE4.2
    "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "pcmpgtq", "crc32",
    // scalar extensions
    "popcnt", "lzcnt", "movbe", "adcx", "adox"};
const std::vector<std::string> above_baseline_prefixes = {"pclmul", "aes", "sha1", "sha256"};

const std::regex ymm_re("%ymm[0-9]+");
const std::regex zmm_re("%zmm[0-9]+|%k[0-7]\\b|%[xy]mm(1[6-9]|2[0-9]|3[01])\\b|\\{%k[0-7]\\}|\\{z\\}|\\{1to[0-9]+\\}");

struct finding {
  std::string function;
  home where;
  std::vector<std::string> lines;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <objdump> <library>\n", argv[0]);
    return 2;
  }
  const std::string command = std::string("'") + argv[1] + "' -d --no-show-raw-insn -C '" + argv[2] + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::fprintf(stderr, "cannot run: %s\n", command.c_str());
    return 2;
  }
  const std::regex header_re("^([0-9a-f]+) <(.*)>:$");
  std::string function;
  home where = home::other;
  // The function sanitizer puts an eight-byte prologue in front of each
  // function's code: a two-byte jump over six bytes of data (a signature and
  // a relative reference to the function's type, so they change with the
  // layout), which objdump decodes as whatever they happen to spell. Skip to
  // the jump's target when a function starts with one.
  unsigned long long function_start = 0;
  unsigned long long skip_until = 0;
  bool first_instruction = false;
  std::map<std::string, finding> findings;
  std::map<home, size_t> functions_seen;
  std::map<home, size_t> vector_use;  // sanity: the kernels do use their sets
  size_t instructions = 0;

  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, header_re)) {
      function_start = std::strtoull(m[1].str().c_str(), nullptr, 16);
      skip_until = 0;
      first_instruction = true;
      function = m[2];
      where = function_home(function);
      functions_seen[where]++;
      line.clear();
      continue;
    }
    // Instruction lines: "  <address>:\t<mnemonic> <operands>".
    const size_t tab = line.find(":\t");
    if (function.empty() || tab == std::string::npos || line.empty() || line[0] != ' ') {
      line.clear();
      continue;
    }
    const unsigned long long address = std::strtoull(line.c_str(), nullptr, 16);
    std::string text = line.substr(tab + 2);
    line.clear();
    if (first_instruction) {
      first_instruction = false;
      if (text.rfind("jmp ", 0) == 0) {
        const unsigned long long target =
            std::strtoull(text.c_str() + text.find_first_not_of(' ', 4), nullptr, 16);
        if (address == function_start && target == address + 8) {
          skip_until = target;
        }
      }
    }
    if (address < skip_until) continue;
    // Drop prefixes that objdump prints as words.
    for (;;) {
      bool stripped = false;
      for (const char* prefix : {"rep ", "repz ", "repnz ", "repe ", "repne ", "lock ", "notrack ",
                                 "bnd ", "data16 ", "addr32 ", "cs ", "ds ", "es ", "ss ", "fs ", "gs "}) {
        if (text.rfind(prefix, 0) == 0) {
          text = text.substr(std::strlen(prefix));
          stripped = true;
        }
      }
      if (!stripped) break;
    }
    const size_t space = text.find_first_of(" \t");
    const std::string mnemonic = text.substr(0, space);
    if (mnemonic.empty() || mnemonic == "(bad)") continue;
    instructions++;

    const bool is_vex_mnemonic = mnemonic[0] == 'v' && vmx.count(mnemonic) == 0;
    const bool is_bmi = in_list(mnemonic, bmi);
    const bool is_evex = std::regex_search(text, zmm_re) || starts_with_any(mnemonic, evex_only_prefixes);
    const bool is_vex = is_vex_mnemonic || is_bmi || std::regex_search(text, ymm_re);
    const bool is_above = is_vex || is_evex || in_list(mnemonic, above_baseline) ||
                          starts_with_any(mnemonic, above_baseline_prefixes);

    const char* reason = nullptr;
    if (is_evex && where != home::icelake) {
      reason = "EVEX/AVX-512 outside icelake";
    } else if (is_vex && where != home::icelake && where != home::haswell) {
      reason = "VEX outside haswell/icelake";
    } else if (is_above && where == home::other) {
      reason = "beyond baseline x86-64 outside the vector kernels";
    }
    if (where == home::haswell && is_vex) vector_use[home::haswell]++;
    if (where == home::westmere && is_above) vector_use[home::westmere]++;
    if (reason != nullptr) {
      finding& f = findings[function];
      f.function = function;
      f.where = where;
      if (f.lines.size() < 8) f.lines.push_back(std::string(reason) + ": " + text);
    }
  }
  const int status = ::pclose(pipe);
  if (status != 0 || instructions == 0) {
    std::fprintf(stderr, "objdump failed or printed no instructions (%s)\n", command.c_str());
    return 2;
  }
  // A disassembly in which the kernels show none of their own instructions
  // means this check is reading the wrong thing.
  if (functions_seen[home::haswell] == 0 || functions_seen[home::westmere] == 0 ||
      vector_use[home::haswell] == 0 || vector_use[home::westmere] == 0) {
    std::fprintf(stderr,
                 "implausible disassembly: haswell %zu functions / %zu VEX instructions, "
                 "westmere %zu functions / %zu vector instructions\n",
                 functions_seen[home::haswell], vector_use[home::haswell], functions_seen[home::westmere],
                 vector_use[home::westmere]);
    return 2;
  }
  std::printf("%zu instructions in %zu baseline, %zu westmere, %zu haswell, %zu icelake functions\n",
              instructions, functions_seen[home::other], functions_seen[home::westmere],
              functions_seen[home::haswell], functions_seen[home::icelake]);
  if (findings.empty()) {
    std::printf("no instruction-set leaks\n");
    return 0;
  }
  for (const auto& entry : findings) {
    std::printf("LEAK in %s function %s\n", home_name(entry.second.where), entry.first.c_str());
    for (const std::string& l : entry.second.lines) std::printf("    %s\n", l.c_str());
  }
  std::printf("%zu functions use instructions outside their kernel\n", findings.size());
  return 1;
}
