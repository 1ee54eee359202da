// Full parses of the benchmark corpora with a reused parser, per kernel, with
// stage 1 and stage 2 measured apart; beside memcpy and, when found, the
// peers, in the same run. Bytes processed are input bytes.
//
// The peers as measured: RapidJSON's Parse with its default flags into a
// fresh Document, and Boost.JSON's parse into a fresh monotonic_resource,
// each iteration (our parser keeps its buffers from one parse to the next,
// as a host that parses many documents would).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "foundation/kernels.h"
#include "tarnwick/dom.h"
#include "tarnwick/implementation.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

#if defined(TARNWICK_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#endif
#if defined(TARNWICK_BENCH_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
#include <boost/json.hpp>
#endif

namespace {

// Drops everything from the first dot on: "canada.json" gives the tag "canada" used in the case
// names.
std::string short_name(const std::string& file) { return file.substr(0, file.find('.')); }

// One padded copy per corpus, loaded on first use and shared by our parser and the peers. Callers
// hold the reference across later loads, so the string is kept behind a pointer that the vector
// can move freely. A failed load stays cached as an empty string.
const tarnwick::padded_string& corpus(const std::string& name) {
  static std::vector<std::pair<std::string, std::unique_ptr<tarnwick::padded_string>>> cache;
  for (auto& entry : cache) {
    if (entry.first == name) return *entry.second;
  }
  cache.emplace_back(name, std::make_unique<tarnwick::padded_string>(tarnwick_bench::load_corpus(name)));
  return *cache.back().second;
}

// True means the case has been marked as skipped and the caller has to return before its loop.
// Registration does not look at the files, so this is where an absent corpus shows up.
bool missing(benchmark::State& state, const tarnwick::padded_string& input) {
  if (input.size() != 0) return false;
  state.SkipWithError("corpus not found (set TARNWICK_TEST_DATA)");
  return true;
}

void bench_memcpy(benchmark::State& state, std::string name) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  tarnwick_bench::measure_memcpy(state, input.data(), input.size());
}

// Times the whole parse with one parser object that lives across all iterations.
void bench_parse(benchmark::State& state, const tarnwick::implementation* kernel, std::string name) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  tarnwick::parser parser(kernel);
  // This untimed parse has two uses: it rejects a corpus that fails, so no error path is timed as
  // a parse, and it lets the parser set up its buffers for this size before the clock starts.
  if (parser.parse(input).error != tarnwick::SUCCESS) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) {
    auto result = parser.parse(input);
    benchmark::DoNotOptimize(result.value.tape_index);
    benchmark::DoNotOptimize(result.error);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The two stages apart, on the kernel's parser object: stage 1 alone, and
// stage 2 alone over the indexes of one stage 1.
void bench_stage(benchmark::State& state, const tarnwick::implementation* kernel, std::string name,
                 int stage) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> impl;
  // The parser object is created for exactly this input length, so the same object cannot be
  // assumed to take a longer text.
  if (kernel->create_dom_parser_implementation(input.size(), 1024, impl) != tarnwick::SUCCESS) {
    state.SkipWithError("no parser object");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  tarnwick::dom::document doc;
  // The order matters and the || keeps it: stage 1 sets structural_count, allocate sizes the
  // document from it, and stage 2 fills that document from the indexes stage 1 left in impl. A
  // failure at any step stops the chain before the next one uses its result.
  if (impl->stage1(bytes, input.size(), tarnwick::whole_input) != tarnwick::SUCCESS ||
      doc.allocate(input.size(), impl->structural_count) != tarnwick::SUCCESS ||
      impl->stage2(doc) != tarnwick::SUCCESS) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) {
    // A stage of 1 selects stage 1; any other value runs stage 2. Repeating stage 2 alone works on
    // the indexes left by the run above, and it writes into the same document each time, so no
    // allocation of the document is timed.
    const tarnwick::error_code e = stage == 1 ? impl->stage1(bytes, input.size(), tarnwick::whole_input)
                                              : impl->stage2(doc);
    benchmark::DoNotOptimize(e);
    // Both stages deliver their results through memory rather than the returned code, so the
    // compiler must treat that memory as observed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

#if defined(TARNWICK_BENCH_RAPIDJSON)
// RapidJSON takes its parse flags as a template argument, so each flag set is a separate
// instantiation; the registration uses one with the defaults and one with full-precision number
// parsing.
template <unsigned flags>
void bench_rapidjson(benchmark::State& state, std::string name) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  // The peer wants a terminated text; the padded string ends in zeros.
  for (auto _ : state) {
    // Declared inside the loop, so building and freeing the tree is part of each measured
    // iteration.
    rapidjson::Document d;
    d.Parse<flags>(input.data(), input.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
#endif

#if defined(TARNWICK_BENCH_NLOHMANN)
// Builds a new value from the pointer range in every iteration and destroys it at the end of that
// iteration, so allocation and release are both timed.
void bench_nlohmann(benchmark::State& state, std::string name) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  for (auto _ : state) {
    auto j = nlohmann::json::parse(input.data(), input.data() + input.size());
    benchmark::DoNotOptimize(j.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
#endif

#if defined(TARNWICK_BENCH_BOOST_JSON)
void bench_boost_json(benchmark::State& state, std::string name) {
  const tarnwick::padded_string& input = corpus(name);
  if (missing(state, input)) return;
  // A view onto the cached corpus, made once; no text is copied inside the loop.
  const boost::json::string_view text(input.data(), input.size());
  for (auto _ : state) {
    // The resource must be declared before the value: v keeps its storage there, and locals are
    // destroyed in reverse order, so v goes first and the memory after it. Swapping the two would
    // leave v pointing at released storage.
    boost::json::monotonic_resource resource;
    boost::system::error_code ec;
    // Passing ec selects the overload that reports a syntax error through it instead of throwing.
    boost::json::value v = boost::json::parse(text, ec, &resource);
    benchmark::DoNotOptimize(ec);
    benchmark::DoNotOptimize(v.kind());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
#endif

// Fills the case list during static initialisation, before the runner reads it. Each usable kernel
// gets three cases per corpus, for example parse/haswell/twitter, parse_stage1/haswell/twitter and
// parse_stage2/haswell/twitter, so the cost of the stages can be set against the full parse.
const bool registered = [] {
  const char* kernels[] = {"icelake", "haswell", "westmere", "fallback"};
  for (const char* corpus_name : tarnwick_bench::corpus_names) {
    const std::string file = corpus_name;
    const std::string tag = short_name(file);
    benchmark::RegisterBenchmark(("parse/memcpy/" + tag).c_str(), bench_memcpy, file);
    for (const char* k : kernels) {
      const tarnwick::implementation* impl = tarnwick::get_available_implementations()[k];
      // Skips kernels that are unavailable or that this processor cannot execute; the remaining
      // ones are still registered.
      if (impl == nullptr || !tarnwick::internal::can_run_on_this_processor(*impl)) continue;
      benchmark::RegisterBenchmark(("parse/" + std::string(k) + "/" + tag).c_str(), bench_parse,
                                   impl, file);
      benchmark::RegisterBenchmark(("parse_stage1/" + std::string(k) + "/" + tag).c_str(),
                                   bench_stage, impl, file, 1);
      benchmark::RegisterBenchmark(("parse_stage2/" + std::string(k) + "/" + tag).c_str(),
                                   bench_stage, impl, file, 2);
    }
#if defined(TARNWICK_BENCH_RAPIDJSON)
    benchmark::RegisterBenchmark(("parse/rapidjson/" + tag).c_str(),
                                 bench_rapidjson<rapidjson::kParseDefaultFlags>, file);
    benchmark::RegisterBenchmark(("parse/rapidjson_full_precision/" + tag).c_str(),
                                 bench_rapidjson<rapidjson::kParseFullPrecisionFlag>, file);
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
    benchmark::RegisterBenchmark(("parse/boost_json/" + tag).c_str(), bench_boost_json, file);
#endif
#if defined(TARNWICK_BENCH_NLOHMANN)
    benchmark::RegisterBenchmark(("parse/nlohmann/" + tag).c_str(), bench_nlohmann, file);
#endif
  }
  return true;
}();

}  // namespace
