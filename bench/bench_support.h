#ifndef TARNWICK_BENCH_SUPPORT_H
#define TARNWICK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "tarnwick/parser.h"

namespace tarnwick_bench {

// The shared corpora: $TARNWICK_TEST_DATA, else ../shared/data beside the
// source tree. Empty when absent.
inline std::string data_dir() {
  struct stat st;
  if (const char* env = std::getenv("TARNWICK_TEST_DATA")) {
    return ::stat(env, &st) == 0 ? std::string(env) : std::string();
  }
  std::string beside = std::string(TARNWICK_SOURCE_DIR) + "/../shared/data";
  return ::stat(beside.c_str(), &st) == 0 ? beside : std::string();
}

// A corpus file of benchmark-corpus/ by name ("twitter.json"), or empty.
inline std::string load_corpus(const std::string& name) {
  std::string dir = data_dir();
  if (dir.empty()) return "";
  std::ifstream in(dir + "/benchmark-corpus/" + name, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The reference every component's figures are read against: copying the
// same bytes, measured in the same run.
inline void measure_memcpy(benchmark::State& state, const char* data, size_t size) {
  std::vector<char> copy(size);
  for (auto _ : state) {
    std::memcpy(copy.data(), data, size);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

inline const char* const corpus_names[] = {"twitter.json", "citm_catalog.json", "canada.json"};

// A corpus parsed once and kept for the writers' benchmarks: the element
// points into the parser the entry owns. `ok` is false when the text is
// missing or does not parse.
struct parsed_corpus {
  std::string text;
  std::unique_ptr<tarnwick::parser> owner;
  tarnwick::dom::element root;
  bool ok{false};
};

// Fills `entry` from `text` with a parser of its own (the active kernel).
inline void parse_corpus(parsed_corpus& entry, std::string text, bool keep_big_integers) {
  entry.text = std::move(text);
  if (entry.text.empty()) return;
  entry.owner = std::make_unique<tarnwick::parser>();
  if (keep_big_integers) entry.owner->set_keep_big_integers(true);
  const auto parsed = entry.owner->parse(entry.text.data(), entry.text.size());
  entry.ok = parsed.error == tarnwick::SUCCESS;
  entry.root = parsed.value;
}

// "twitter.json" -> "twitter", for benchmark names.
inline std::string short_name(const std::string& file) { return file.substr(0, file.find('.')); }

}  // namespace tarnwick_bench

#endif
