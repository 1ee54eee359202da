// Throughput of UTF-8 validation and of stage 1 per kernel, with memcpy of
// the same buffer in the same run as the reference: cases
// memcpy/<corpus>, validate_utf8/<kernel>/<corpus>, stage1/<kernel>/<corpus>.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "foundation/kernels.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser_implementation.h"

namespace {

// Stand-ins of similar shape when the corpora are absent (fixed seeds).
std::string generated(const std::string& corpus) {
  // Each call starts again from the same seed, so repeated runs of one binary measure the same
  // text.
  std::mt19937_64 rng(42);
  std::string out = "[";
  // The size is tested before an element is added, so the result ends slightly above 600000 bytes
  // and never in the middle of an element.
  while (out.size() < 600000) {
    // At the first element the text is just the opening bracket, size 1, so no comma is written
    // before it.
    if (out.size() > 1) out += ",";
    if (corpus == "twitter.json") {
      out += "{\"text\":\"RT @user: caf\xc3\xa9 \xe2\x82\xac \\\"quoted\\\" \\u00e9 \xf0\x9f\x98\x80 ";
      for (int i = 0; i < 8; i++) out += static_cast<char>('a' + rng() % 26);
      out += "\",\"id\":" + std::to_string(rng() % 1000000000) + ",\"user\":{\"name\":\"n\",\"lang\":\"ja\"}}";
    } else if (corpus == "citm_catalog.json") {
      out += "{\"id\":" + std::to_string(rng() % 100000) + ",\"areas\":[" + std::to_string(rng() % 999) +
             "," + std::to_string(rng() % 999) + "],\"prices\":[],\"seatCategoryId\":" +
             std::to_string(rng() % 10000) + "}";
    } else {
      // The pairs run from -70.000000 to -70.999999 and from 40.000000 to 40.999999, since
      // std::to_string writes six decimals.
      out += "[" + std::to_string(-70.0 - (rng() % 1000000) / 1e6) + "," +
             std::to_string(40.0 + (rng() % 1000000) / 1e6) + "]";
    }
  }
  return out + "]";
}

// Loads or generates a corpus at its first use and shares it between cases. Each entry has its own
// heap allocation, so a returned reference stays valid when the vector grows.
const std::string& input(const std::string& corpus) {
  static std::vector<std::unique_ptr<std::pair<std::string, std::string>>> cache;
  for (auto& e : cache) {
    if (e->first == corpus) return e->second;
  }
  std::string text = tarnwick_bench::load_corpus(corpus);
  if (text.empty()) text = generated(corpus);
  cache.push_back(std::make_unique<std::pair<std::string, std::string>>(corpus, std::move(text)));
  return cache.back()->second;
}

// "twitter.json" gives "twitter". A name without a dot is kept whole, because find then returns
// npos.
std::string short_name(const std::string& corpus) { return corpus.substr(0, corpus.find('.')); }

void bench_memcpy(benchmark::State& state, std::string corpus) {
  const std::string& text = input(corpus);
  tarnwick_bench::measure_memcpy(state, text.data(), text.size());
}

// Calls the given kernel directly, so the cases of one run can compare kernels. The text is
// fetched before the loop and its loading is not timed.
void bench_validate_utf8(benchmark::State& state, const tarnwick::implementation* impl, std::string corpus) {
  const std::string& text = input(corpus);
  for (auto _ : state) {
    bool ok = impl->validate_utf8(text.data(), text.size());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The parser is made once, outside the loop, with room for the whole text, so the timing covers
// indexing without allocation.
void bench_stage1(benchmark::State& state, const tarnwick::implementation* impl, std::string corpus) {
  const std::string& text = input(corpus);
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
  if (impl->create_dom_parser_implementation(text.size(), 1024, parser) != tarnwick::SUCCESS) {
    state.SkipWithError("cannot make a parser");
    return;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (auto _ : state) {
    tarnwick::error_code e = parser->stage1(bytes, text.size(), tarnwick::whole_input);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(parser->structural_positions);
  }
  // This is the count left by the last iteration; each iteration indexes the same text.
  state.counters["structurals"] = parser->structural_count;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The lambda runs while this constant is initialised, which registers the cases without a call
// from main.
const bool registered = [] {
  const char* kernels[] = {"icelake", "haswell", "westmere", "fallback"};
  for (const char* corpus_name : tarnwick_bench::corpus_names) {
    const std::string corpus = corpus_name;
    const std::string tag = short_name(corpus);
    benchmark::RegisterBenchmark(("memcpy/" + tag).c_str(), bench_memcpy, corpus);
    for (const char* k : kernels) {
      const tarnwick::implementation* impl = tarnwick::get_available_implementations()[k];
      // Running a kernel whose instructions the processor lacks would crash the program, so its
      // cases are left out. The null test comes first because the second test dereferences the
      // pointer.
      if (impl == nullptr || !tarnwick::internal::can_run_on_this_processor(*impl)) continue;
      // The library keeps copies of the extra arguments, so the corpus string may go out of scope
      // before the case runs.
      benchmark::RegisterBenchmark(("validate_utf8/" + std::string(k) + "/" + tag).c_str(),
                                   bench_validate_utf8, impl, corpus);
      benchmark::RegisterBenchmark(("stage1/" + std::string(k) + "/" + tag).c_str(), bench_stage1,
                                   impl, corpus);
    }
  }
  return true;
}();

}  // namespace
