// Runs one kernel operation on one file a given number of times, for
// instruction counting under an emulator (qemu_counts.sh): the difference
// between two repetition counts is the cost of the operation alone, without
// start-up and file reading.
//
//   tarnwick_kernel_ops KERNEL OPERATION FILE REPETITIONS
//   OPERATION: stage1, utf8, minify or parse
// On aarch64, TARNWICK_COUNTS_PORTABLE_PREFIX_XOR=1 makes the neon kernel
// use its portable prefix XOR instead of PMULL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tarnwick/dom.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser_implementation.h"
#if defined(__aarch64__)
#include "neon/implementation.h"
#endif

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s KERNEL stage1|utf8|minify|parse FILE REPETITIONS\n", argv[0]);
    return 2;
  }
  const tarnwick::implementation* kernel = tarnwick::get_available_implementations()[argv[1]];
  if (kernel == nullptr) {
    std::fprintf(stderr, "no kernel %s\n", argv[1]);
    return 2;
  }
  const std::string op = argv[2];
#if defined(__aarch64__)
  const char* portable = std::getenv("TARNWICK_COUNTS_PORTABLE_PREFIX_XOR");
  if (portable != nullptr && std::strcmp(portable, "1") == 0) {
    tarnwick::neon::prefix_xor_uses_pmull = false;
  }
#endif
  // One read call: the start-up cost that the counts subtract stays small.
  std::FILE* f = std::fopen(argv[3], "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 2;
  }
  std::fseek(f, 0, SEEK_END);
  const size_t len = static_cast<size_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  std::string text(len, '\0');
  const size_t got = std::fread(&text[0], 1, len, f);
  std::fclose(f);
  if (got != len) return 2;
  text.append(TARNWICK_PADDING, '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const long reps = std::atol(argv[4]);

  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
  if (kernel->create_dom_parser_implementation(len, 1024, parser) != tarnwick::SUCCESS) return 2;
  tarnwick::dom::document doc;
  if (doc.allocate(len, len) != tarnwick::SUCCESS) return 2;
  std::string out(len, '\0');
  uint64_t checksum = 0;
  for (long r = 0; r < reps; r++) {
    if (op == "stage1") {
      checksum += parser->stage1(bytes, len, tarnwick::whole_input) + parser->structural_count;
    } else if (op == "utf8") {
      checksum += kernel->validate_utf8(text.data(), len);
    } else if (op == "minify") {
      size_t out_len = 0;
      checksum += kernel->minify(bytes, len, reinterpret_cast<uint8_t*>(&out[0]), out_len) + out_len;
    } else if (op == "parse") {
      checksum += parser->parse(bytes, len, doc) + doc.tape_length();
    } else {
      std::fprintf(stderr, "unknown operation %s\n", op.c_str());
      return 2;
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(checksum));
  return 0;
}
