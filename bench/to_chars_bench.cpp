// Doubles to shortest text: tarnwick's to_chars (and to_chars_in_room, the
// writers' entry point) beside snprintf("%.17g"),
// std::to_chars (shortest form) and, when found, double-conversion's shortest
// mode, on the same inputs in the same run. Items processed are doubles.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "generic/to_chars_room.h"
#include "tarnwick/to_chars.h"

#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
#include <double-conversion/double-conversion.h>
#endif

namespace {

// Every number of a JSON text read with strtod: a small scanner that skips
// strings (with their escapes) and reads each token starting with '-' or a
// digit.
std::vector<double> numbers_of(const std::string& json) {
  // The terminating zero of c_str() matters here: it stops strtod when a number is the last thing
  // in the text.
  std::vector<double> out;
  const char* p = json.c_str();
  const char* end = p + json.size();
  while (p < end) {
    const char c = *p;
    // Digits inside strings must not count as numbers. A backslash advances by two, so the quote
    // in \" does not end the string.
    if (c == '"') {
      ++p;
      while (p < end && *p != '"') p += (*p == '\\') ? 2 : 1;
      // Steps over the closing quote, which would otherwise be taken for the start of another
      // string.
      ++p;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      char* after = nullptr;
      out.push_back(std::strtod(p, &after));
      // strtod takes sign, fraction and exponent in one go: for "-65.5," it stops at the comma.
      // When it converts nothing, as for a lone minus, after equals p, and the single step keeps
      // the loop from standing still.
      p = after > p ? after : p + 1;
    } else {
      ++p;
    }
  }
  return out;
}

// The file is read and scanned once, at the first use, and the converters then share the vector.
// It is empty when no numbers were found, which run() reports as a skipped case.
const std::vector<double>& canada_numbers() {
  static const std::vector<double> numbers = numbers_of(tarnwick_bench::load_corpus("canada.json"));
  return numbers;
}

// Finite doubles from uniformly random bit patterns, fixed seed.
const std::vector<double>& random_doubles() {
  static const std::vector<double> numbers = [] {
    std::vector<double> v;
    std::mt19937_64 rng(42);
    while (v.size() < 100000) {
      const uint64_t bits = rng();
      double d;
      // Copying the bytes reinterprets the bits without breaking the aliasing rules. The values
      // therefore spread over the whole exponent range, unlike coordinates.
      std::memcpy(&d, &bits, sizeof d);
      // An exponent field of all ones means infinity or NaN, about one pattern in 2048. Those are
      // drawn again, so the vector still reaches exactly 100000.
      if (std::isfinite(d)) v.push_back(d);
    }
    return v;
  }();
  return numbers;
}

// The index must agree with the order of the names in register_all().
const std::vector<double>& input(int which) { return which == 0 ? canada_numbers() : random_doubles(); }

// Runs `convert(buffer, d)` (returning the text length) over the whole input
// per iteration.
template <typename Convert>
void run(benchmark::State& state, int which, Convert convert) {
  const std::vector<double>& numbers = input(which);
  if (numbers.empty()) {
    state.SkipWithError("canada.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  // The longest "%.17g" output of a double, such as -1.7976931348623157e+308, takes 24 characters
  // and a terminator, so 64 bytes leave ample room.
  char buffer[64];
  size_t total = 0;
  for (auto _ : state) {
    for (double d : numbers) {
      // Summing the lengths uses the result of each conversion, so none can be dropped as dead
      // code.
      total += convert(buffer, d);
      benchmark::DoNotOptimize(buffer);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(total);
  const int64_t count = static_cast<int64_t>(numbers.size()) * static_cast<int64_t>(state.iterations());
  state.SetItemsProcessed(count);
  // Bytes are counted as eight per input double, not as text written, so the rate does not favour
  // a converter with longer output.
  state.SetBytesProcessed(count * static_cast<int64_t>(sizeof(double)));
  state.counters["doubles"] = static_cast<double>(numbers.size());
}

void bm_tarnwick(benchmark::State& state, int which) {
  run(state, which, [](char* buffer, double d) {
    // The returned pointer marks the end of the text, so subtracting the start gives its length.
    return static_cast<size_t>(tarnwick::internal::to_chars(buffer, nullptr, d) - buffer);
  });
}

// The entry point for writers with room after the text (to_json's).
void bm_tarnwick_in_room(benchmark::State& state, int which) {
  run(state, which, [](char* buffer, double d) {
    return static_cast<size_t>(tarnwick::internal::to_chars_in_room(buffer, d) - buffer);
  });
}

void bm_snprintf(benchmark::State& state, int which) {
  run(state, which, [](char* buffer, double d) {
    // Seventeen significant digits always read back to the same double but are often not the
    // shortest: 0.1 becomes 0.10000000000000001.
    return static_cast<size_t>(std::snprintf(buffer, 64, "%.17g", d));
  });
}

void bm_std_to_chars(benchmark::State& state, int which) {
  run(state, which, [](char* buffer, double d) {
    return static_cast<size_t>(std::to_chars(buffer, buffer + 64, d).ptr - buffer);
  });
}

#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
void bm_double_conversion(benchmark::State& state, int which) {
  // The converter is a shared object of the library, fetched before the loop so that its setup is
  // not timed.
  const double_conversion::DoubleToStringConverter& converter =
      double_conversion::DoubleToStringConverter::EcmaScriptConverter();
  run(state, which, [&converter](char* buffer, double d) {
    // Each number gets a new builder over the same buffer, so position() counts the characters of
    // this number alone.
    double_conversion::StringBuilder builder(buffer, 64);
    converter.ToShortest(d, &builder);
    return static_cast<size_t>(builder.position());
  });
}
#endif

void register_all() {
  const char* const inputs[] = {"canada", "random"};
  for (int which = 0; which < 2; ++which) {
    const std::string suffix = std::string("/") + inputs[which];
    benchmark::RegisterBenchmark(("to_chars/tarnwick" + suffix).c_str(), bm_tarnwick, which);
    benchmark::RegisterBenchmark(("to_chars/tarnwick_in_room" + suffix).c_str(), bm_tarnwick_in_room, which);
    benchmark::RegisterBenchmark(("to_chars/snprintf_17g" + suffix).c_str(), bm_snprintf, which);
    benchmark::RegisterBenchmark(("to_chars/std_to_chars" + suffix).c_str(), bm_std_to_chars, which);
#if defined(TARNWICK_BENCH_DOUBLE_CONVERSION)
    benchmark::RegisterBenchmark(("to_chars/double_conversion" + suffix).c_str(),
                                 bm_double_conversion, which);
#endif
  }
}

// The comma expression runs the registration during static initialisation and then yields 0 for
// the constant.
[[maybe_unused]] const int registered = (register_all(), 0);

}  // namespace
