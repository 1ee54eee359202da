// The aarch64 form of the instruction-leak check. Reads
// `objdump -d --no-show-raw-insn -C <library>` and fails when an instruction
// beyond baseline ARMv8-A (Advanced SIMD included) appears outside
// tarnwick::neon: the crypto extension (PMULL, AES, SHA), SVE, and the
// later additions the compilers know (dot products, SHA-3, SM3/SM4). Inside
// tarnwick::neon only PMULL is expected, behind the run-time switch of the
// prefix XOR.
//
// Usage: tarnwick_isa_leak_check_aarch64 <objdump> <library>. Exit 0 when
// clean, 1 with the offending functions listed, 2 when the disassembly could
// not be read or looks implausible.
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

bool in_neon(const std::string& function) {
  // The function's own qualified name starts the text, after any return type.
  const size_t paren = function.find('(');
  const std::string head = function.substr(0, paren);
  const size_t space = head.rfind(' ');
  const std::string name = space == std::string::npos ? head : head.substr(space + 1);
  return name.rfind("tarnwick::neon::", 0) == 0;
}

const std::vector<std::string> above_baseline_prefixes = {
    "pmull", "aes", "sha1", "sha256", "sha512", "sm3", "sm4", "eor3", "bcax", "rax1", "xar",
    "sdot", "udot", "usdot", "sudot", "bfdot", "bfmmla", "smmla", "ummla", "usmmla"};
// SVE registers and predicates.
const std::regex sve_re("\\bz[0-9]+\\.[bhsdq]\\b|\\bp[0-9]+/[mz]\\b|\\bp[0-9]+\\.[bhsd]\\b");

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <objdump> <library>\n", argv[0]);
    return 2;
  }
  const std::string command =
      std::string("'") + argv[1] + "' -d --no-show-raw-insn -C '" + argv[2] + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::fprintf(stderr, "cannot run: %s\n", command.c_str());
    return 2;
  }
  const std::regex header_re("^([0-9a-f]+) <(.*)>:$");
  std::string function;
  bool neon = false;
  std::map<std::string, std::vector<std::string>> findings;
  size_t instructions = 0, neon_functions = 0, neon_pmull = 0, neon_tbl = 0;
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    line += chunk;
    if (line.back() != '\n') continue;
    line.pop_back();
    std::smatch m;
    if (std::regex_match(line, m, header_re)) {
      function = m[2];
      neon = in_neon(function);
      if (neon) neon_functions++;
      line.clear();
      continue;
    }
    const size_t tab = line.find(":\t");
    if (function.empty() || tab == std::string::npos || line[0] != ' ') {
      line.clear();
      continue;
    }
    const std::string text = line.substr(tab + 2);
    line.clear();
    const std::string mnemonic = text.substr(0, text.find_first_of(" \t"));
    if (mnemonic.empty() || mnemonic[0] == '.') continue;
    instructions++;
    bool above = std::regex_search(text, sve_re);
    for (const std::string& p : above_baseline_prefixes) {
      if (mnemonic.rfind(p, 0) == 0) above = true;
    }
    if (neon) {
      if (mnemonic.rfind("pmull", 0) == 0) neon_pmull++;
      if (mnemonic == "tbl") neon_tbl++;
      // Only PMULL is expected of the crypto extension.
      if (above && mnemonic.rfind("pmull", 0) != 0) findings[function].push_back(text);
    } else if (above) {
      findings[function].push_back(text);
    }
  }
  const int status = ::pclose(pipe);
  if (status != 0 || instructions == 0) {
    std::fprintf(stderr, "objdump failed or printed no instructions (%s)\n", command.c_str());
    return 2;
  }
  if (neon_functions == 0 || neon_pmull == 0 || neon_tbl == 0) {
    std::fprintf(stderr,
                 "implausible disassembly: neon %zu functions, %zu PMULL, %zu TBL instructions\n",
                 neon_functions, neon_pmull, neon_tbl);
    return 2;
  }
  std::printf("%zu instructions, %zu neon functions (%zu PMULL)\n", instructions, neon_functions,
              neon_pmull);
  if (findings.empty()) {
    std::printf("no instruction-set leaks\n");
    return 0;
  }
  for (const auto& entry : findings) {
    std::printf("LEAK in %s\n", entry.first.c_str());
    for (size_t i = 0; i < entry.second.size() && i < 8; i++) {
      std::printf("    %s\n", entry.second[i].c_str());
    }
  }
  std::printf("%zu functions use instructions beyond their kernel\n", findings.size());
  return 1;
}
