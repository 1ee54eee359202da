// yyjson, the fastest C peer, in the same run as our parser and writers: its
// reader, its compact writer and its indented writer on the benchmark
// corpora, under the names of the cases they compare with, so that one
// filter selects both sides:
//
//   parse/yyjson/<corpus>            yyjson_read of the text, then free (it copies the input)
//   to_json/yyjson_write/<corpus>    yyjson_write(doc, 0) of a document read once
//   fractured/yyjson_pretty/<corpus> yyjson_write(doc, YYJSON_WRITE_PRETTY) of the same
//
// Bytes processed are input bytes, as in the cases of our own. The peer is
// compiled in only when its sources were found at configure time
// (TARNWICK_PEERS, else ../shared/peers); otherwise these cases say so and
// are skipped.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bench_support.h"

#if defined(TARNWICK_BENCH_YYJSON)
extern "C" {
#include "yyjson.h"
}
#endif

namespace {

using tarnwick_bench::short_name;

#if defined(TARNWICK_BENCH_YYJSON)
const std::string& text_of(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  return cache[name] = tarnwick_bench::load_corpus(name);
}

// The peer's document, read once per process.
yyjson_doc* peer_document(const std::string& name) {
  static std::map<std::string, yyjson_doc*> cache;  // kept for the process
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  const std::string& text = text_of(name);
  yyjson_doc* doc = text.empty() ? nullptr : yyjson_read(text.data(), text.size(), 0);
  return cache[name] = doc;
}

void bench_read(benchmark::State& state, std::string name) {
  const std::string& text = text_of(name);
  if (peer_document(name) == nullptr) {
    state.SkipWithError("the corpus is missing or the peer rejects it (set TARNWICK_TEST_DATA)");
    return;
  }
  for (auto _ : state) {
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    benchmark::DoNotOptimize(doc);
    yyjson_doc_free(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void bench_write(benchmark::State& state, std::string name, bool pretty) {
  yyjson_doc* doc = peer_document(name);
  if (doc == nullptr) {
    state.SkipWithError("the corpus is missing or the peer rejects it (set TARNWICK_TEST_DATA)");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    size_t length = 0;
    char* out = yyjson_write(doc, pretty ? YYJSON_WRITE_PRETTY : 0, &length);
    benchmark::DoNotOptimize(out);
    output = length;
    std::free(out);
  }
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_of(name).size()));
}
#else
void bench_absent(benchmark::State& state) {
  state.SkipWithError(
      "yyjson was not found when the build was configured (TARNWICK_PEERS, else "
      "../shared/peers beside the source tree): its cases are left out");
}
#endif

const bool registered = [] {
  for (const char* corpus_name : tarnwick_bench::corpus_names) {
    const std::string file = corpus_name;
    const std::string tag = short_name(file);
#if defined(TARNWICK_BENCH_YYJSON)
    benchmark::RegisterBenchmark(("parse/yyjson/" + tag).c_str(), bench_read, file);
    benchmark::RegisterBenchmark(("to_json/yyjson_write/" + tag).c_str(), bench_write, file, false);
    benchmark::RegisterBenchmark(("fractured/yyjson_pretty/" + tag).c_str(), bench_write, file, true);
#else
    benchmark::RegisterBenchmark(("parse/yyjson/" + tag).c_str(), bench_absent);
    benchmark::RegisterBenchmark(("to_json/yyjson_write/" + tag).c_str(), bench_absent);
    benchmark::RegisterBenchmark(("fractured/yyjson_pretty/" + tag).c_str(), bench_absent);
#endif
  }
  return true;
}();

}  // namespace
