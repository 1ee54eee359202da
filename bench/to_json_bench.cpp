// The compact writer on parsed corpora, beside the peers' compact writers on
// their own parsed documents (when found) and memcpy, in one run. Every case
// writes a document parsed once beforehand and reports input bytes per
// second, so the figures compare directly.
//
//   to_json/tarnwick/<corpus>          to_json(element), a new string each time
//   to_json/tarnwick_reuse/<corpus>    to_json(element, out) into one cleared string
//   to_json/rapidjson_writer/<corpus>  Writer into a new StringBuffer
//   to_json/boost_serialize/<corpus>   boost::json::serialize
//   to_json/memcpy/<corpus>            copying the input once

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"

#if defined(TARNWICK_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
#include <boost/json.hpp>
#endif

namespace {

using tarnwick_bench::parsed_corpus;
using tarnwick_bench::short_name;

// Parsed once per process with the active kernel and kept: the element
// points into its parser.
parsed_corpus& corpus(const std::string& name) {
  // A map never moves its entries, so references handed out earlier survive the insertion of
  // another corpus.
  static std::map<std::string, parsed_corpus> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  // The entry is created in its final place and filled there, because moving it later could leave
  // the element pointing at the wrong parser. A corpus that fails is cached too, with ok false, so
  // later cases skip it without another attempt.
  parsed_corpus& entry = cache[name];
  tarnwick_bench::parse_corpus(entry, tarnwick_bench::load_corpus(name), false);
  return entry;
}

// The rate uses the input size even though writers may produce different lengths. Dividing by each
// writer's own output would reward longer text; the output size is shown as a separate counter
// instead.
void finish(benchmark::State& state, size_t input, size_t output) {
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input));
}

void bench_tarnwick(benchmark::State& state, std::string name) {
  parsed_corpus& doc = corpus(name);
  // The test stands before the loop because a skipped case must return without iterating.
  if (!doc.ok) {
    state.SkipWithError("the corpus is missing or does not parse (set TARNWICK_TEST_DATA)");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    // The string is created and destroyed inside the loop, so allocation, growth and release are
    // part of the measured cost.
    std::string text = tarnwick::to_json(doc.root);
    output = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The label records which kernel was active, since the case name does not say it.
  state.SetLabel(tarnwick::get_active_implementation().load()->name());
  finish(state, doc.text.size(), output);
}

void bench_tarnwick_reuse(benchmark::State& state, std::string name) {
  parsed_corpus& doc = corpus(name);
  if (!doc.ok) {
    state.SkipWithError("the corpus is missing or does not parse (set TARNWICK_TEST_DATA)");
    return;
  }
  // The string lives outside the loop and clear() keeps its capacity in practice, so the first
  // iteration pays for growth and later ones mostly measure writing. Comparing this case with
  // bench_tarnwick shows the cost of allocation.
  std::string out;
  for (auto _ : state) {
    out.clear();
    tarnwick::to_json(doc.root, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(tarnwick::get_active_implementation().load()->name());
  // The string still holds the text of the last iteration, so its size needs no separate variable.
  finish(state, doc.text.size(), out.size());
}

void bench_memcpy(benchmark::State& state, std::string name) {
  // Copying needs just the raw text, so this case loads it directly and works even for a corpus
  // that does not parse.
  const std::string text = tarnwick_bench::load_corpus(name);
  if (text.empty()) {
    state.SkipWithError("corpus not found (set TARNWICK_TEST_DATA)");
    return;
  }
  tarnwick_bench::measure_memcpy(state, text.data(), text.size());
}

#if defined(TARNWICK_BENCH_RAPIDJSON)
// Parsing happens once before the loop; the timing covers the walk over the finished document.
void bench_rapidjson(benchmark::State& state, std::string name) {
  const std::string text = tarnwick_bench::load_corpus(name);
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  if (text.empty() || d.HasParseError()) {
    state.SkipWithError("the corpus is missing or does not parse");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    // A new buffer for each iteration matches the new string in bench_tarnwick. The writer holds a
    // reference to the buffer, so the buffer must be declared first.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    output = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  finish(state, text.size(), output);
}
#endif

#if defined(TARNWICK_BENCH_BOOST_JSON)
void bench_boost(benchmark::State& state, std::string name) {
  const std::string text = tarnwick_bench::load_corpus(name);
  boost::json::error_code ec;
  // With an error code argument, a syntax error is reported through ec instead of an exception,
  // and the case can be skipped.
  const boost::json::value v = boost::json::parse(text, ec);
  if (text.empty() || ec) {
    state.SkipWithError("the corpus is missing or does not parse");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    // As in bench_tarnwick, each iteration pays for a new string.
    std::string out = boost::json::serialize(v);
    output = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, text.size(), output);
}
#endif

// Registers the cases corpus by corpus, so the writers for one input stand next to each other in
// the report. Peers take part only when their macro was defined at build time.
void register_all() {
  for (const char* file : tarnwick_bench::corpus_names) {
    // The full file name is needed for loading; the tag without its extension is used only in the
    // case name.
    const std::string name = file;
    const std::string tag = short_name(name);
    benchmark::RegisterBenchmark(("to_json/tarnwick/" + tag).c_str(), bench_tarnwick, name);
    benchmark::RegisterBenchmark(("to_json/tarnwick_reuse/" + tag).c_str(), bench_tarnwick_reuse, name);
#if defined(TARNWICK_BENCH_RAPIDJSON)
    benchmark::RegisterBenchmark(("to_json/rapidjson_writer/" + tag).c_str(), bench_rapidjson, name);
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
    benchmark::RegisterBenchmark(("to_json/boost_serialize/" + tag).c_str(), bench_boost, name);
#endif
    benchmark::RegisterBenchmark(("to_json/memcpy/" + tag).c_str(), bench_memcpy, name);
  }
}

[[maybe_unused]] const int registered = (register_all(), 0);

}  // namespace
