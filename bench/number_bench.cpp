// Number parsing throughput per kernel, beside glibc strtod, std::from_chars
// and (when found) the double-conversion library on the same texts, plus
// memcpy of the same bytes, all in one run. Cases:
//   numbers/<kernel>/<set>, numbers/strtod/<set>, numbers/std_from_chars/<set>,
//   numbers/double_conversion/<set>, numbers/memcpy/<set>
// Sets: canada (every number of canada.json, read in place) and random17
// (100,000 random finite doubles printed with %.17g, comma-separated).
// Bytes processed are the bytes of the number texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "foundation/kernels.h"
#include "generic/number_parsing_test_hooks.h"
#include "tarnwick/implementation.h"

#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
#include <double-conversion/double-conversion.h>
#endif

namespace {

// Numbers are recorded as positions, not pointers, so they stay valid when the text is moved into
// the set and when the padding makes it reallocate. offsets and lengths run in parallel, and
// number_bytes is the sum of lengths. The 32-bit entries limit a text to under 4 GiB.
struct number_set {
  std::string text;  // the numbers in their surroundings, then 64 spaces
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> lengths;
  size_t number_bytes{0};
};

bool is_number_start(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Every number of a JSON text: a '-' or digit right after '[', ',', ':' or
// whitespace, outside strings.
number_set find_numbers(std::string text) {
  number_set s;
  bool in_string = false;
  char previous = ' ';
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so the quote in \" does not end the string.
        i++;
      } else if (c == '"') {
        in_string = false;
      }
      previous = c;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (is_number_start(c) && std::strchr("[,: \t\r\n", previous) != nullptr) {
      // Takes the longest run of characters that can occur in a number, without checking its
      // grammar. In "[1,-2.5]" this records offset 1 with length 1 and offset 3 with length 4,
      // making number_bytes 5.
      size_t end = i;
      while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) != nullptr) end++;
      s.offsets.push_back(uint32_t(i));
      s.lengths.push_back(uint32_t(end - i));
      s.number_bytes += end - i;
      // The loop's own increment then lands on the first character after the number. previous
      // becomes the number's last character, so no digit inside it can start another.
      i = end - 1;
    }
    previous = text[i];
  }
  s.text = std::move(text);
  // Added after the scan, so the offsets are unaffected. It leaves 64 readable bytes behind the
  // last number for a parser that loads more than one character at a time.
  s.text.append(64, ' ');
  return s;
}

// Built on first use and kept for the process, which lets the benchmarks hold plain pointers to
// it. Without the corpus the set has no offsets.
const number_set& canada() {
  static const number_set s = find_numbers(tarnwick_bench::load_corpus("canada.json"));
  return s;
}

// The seed is fixed, so every run parses the same texts. Seventeen significant digits are enough
// to identify any double exactly, which makes these long inputs compared with typical hand-written
// numbers.
const number_set& random17() {
  static const number_set s = [] {
    std::string text = "[";
    uint64_t state = 0x0123456789ABCDEFull;
    char buf[40];
    for (int n = 0; n < 100000;) {
      // Unsigned arithmetic wraps modulo 2^64, as the generator needs. The shift and xor on the
      // next line mix high bits into the low ones before the word is reinterpreted as a double.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      uint64_t bits = state ^ (state >> 29);
      double d;
      std::memcpy(&d, &bits, 8);
      // Infinities and NaNs have no JSON form. n is not advanced for them, so the set still ends
      // with exactly 100,000 numbers.
      if (!std::isfinite(d)) continue;
      snprintf(buf, sizeof(buf), "%.17g", d);
      if (n++) text += ',';
      text += buf;
    }
    text += "]";
    return find_numbers(text);
  }();
  return s;
}

using parse_fn = tarnwick::error_code (*)(const uint8_t*, bool, uint64_t*&, uint8_t*,
                                          uint8_t*&) noexcept;

// Parses every number of the set once per iteration, writing each result over the last.
void bench_kernel(benchmark::State& state, parse_fn parse, const number_set* set) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(set->text.data());
  uint64_t tape[2];
  uint8_t strings[64];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t off : set->offsets) {
      // The parser takes both cursors by reference and may advance them, so each number starts
      // with fresh ones; otherwise the two-word tape would soon be overrun.
      uint64_t* t = tape;
      uint8_t* sp = strings;
      tarnwick::error_code e = parse(base + off, false, t, strings, sp);
      sum += tape[1] + uint64_t(e);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * set->number_bytes));
}

// strtod gets no length: it stops at the comma, bracket or space after the number, and the
// string's terminator bounds the text.
void bench_strtod(benchmark::State& state, const number_set* set) {
  const char* base = set->text.data();
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t off : set->offsets) sum += std::strtod(base + off, nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * set->number_bytes));
}

// The end passed is that of the whole text, so the function has to find the end of each number
// itself, as strtod and the kernels do.
void bench_std_from_chars(benchmark::State& state, const number_set* set) {
  const char* base = set->text.data();
  const char* end = base + set->text.size();
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t off : set->offsets) {
      double d = 0;
      std::from_chars(base + off, end, d);
      sum += d;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * set->number_bytes));
}

#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
// This converter is given the exact length of each number. With NO_FLAGS it treats trailing
// characters as junk and would return the junk value, here 0.0, for "1,".
void bench_double_conversion(benchmark::State& state, const number_set* set) {
  const char* base = set->text.data();
  const double_conversion::StringToDoubleConverter converter(
      double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0, 0.0, nullptr, nullptr);
  for (auto _ : state) {
    double sum = 0;
    for (size_t k = 0; k < set->offsets.size(); k++) {
      int processed = 0;
      sum += converter.StringToDouble(base + set->offsets[k], int(set->lengths[k]), &processed);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * set->number_bytes));
}
#endif

// Copies number by number, packing them without the separators, so it moves the same bytes the
// parsers are credited with. The buffer holds number_bytes, the sum of all lengths, and is filled
// exactly.
void bench_memcpy(benchmark::State& state, const number_set* set) {
  std::vector<char> out(set->number_bytes);
  for (auto _ : state) {
    char* dst = out.data();
    for (size_t k = 0; k < set->offsets.size(); k++) {
      std::memcpy(dst, set->text.data() + set->offsets[k], set->lengths[k]);
      dst += set->lengths[k];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * set->number_bytes));
}

// Any name other than the first three selects the fallback, so a kernel added to the list in the
// registration needs a branch here too, or it would be measured under the wrong name.
parse_fn kernel_parser(const std::string& k) {
  if (k == "icelake") return tarnwick::icelake::parse_number_for_test;
  if (k == "haswell") return tarnwick::haswell::parse_number_for_test;
  if (k == "westmere") return tarnwick::westmere::parse_number_for_test;
  return tarnwick::fallback::parse_number_for_test;
}

// Both sets are built here, during static initialisation, even if a filter later selects none of
// these cases. Only canada can be empty; random17 needs no file.
const bool registered = [] {
  struct named_set {
    const char* name;
    const number_set* set;
  };
  const named_set sets[] = {{"canada", &canada()}, {"random17", &random17()}};
  const char* kernels[] = {"icelake", "haswell", "westmere", "fallback"};
  for (const named_set& s : sets) {
    if (s.set->offsets.empty()) continue;  // corpus absent
    const std::string tag = s.name;
    for (const char* k : kernels) {
      const tarnwick::implementation* impl = tarnwick::get_available_implementations()[k];
      if (impl == nullptr || !tarnwick::internal::can_run_on_this_processor(*impl)) continue;
      benchmark::RegisterBenchmark(("numbers/" + std::string(k) + "/" + tag).c_str(),
                                   bench_kernel, kernel_parser(k), s.set);
    }
    benchmark::RegisterBenchmark(("numbers/strtod/" + tag).c_str(), bench_strtod, s.set);
    benchmark::RegisterBenchmark(("numbers/std_from_chars/" + tag).c_str(), bench_std_from_chars,
                                 s.set);
#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
    benchmark::RegisterBenchmark(("numbers/double_conversion/" + tag).c_str(),
                                 bench_double_conversion, s.set);
#endif
    benchmark::RegisterBenchmark(("numbers/memcpy/" + tag).c_str(), bench_memcpy, s.set);
  }
  return true;
}();

}  // namespace
