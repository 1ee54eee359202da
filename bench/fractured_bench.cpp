// The layout formatter on parsed corpora, beside the pretty printers of the
// peers (when found) and memcpy, in one run. Every case formats a document
// parsed once beforehand and reports input bytes per second, so the figures
// compare directly.
//
//   fractured/tarnwick/<corpus>            fractured_json, default options
//   fractured/tarnwick_no_tables/<corpus>  the same without tables
//   fractured/analysis_only/<corpus>       the measuring pass alone, as the
//                                          formatter runs it (the plan)
//   fractured/record_tree/<corpus>         the full record tree of the analysis
//   fractured/rapidjson_pretty/<corpus>    PrettyWriter into a StringBuffer
//   fractured/nlohmann_dump4/<corpus>      dump(4)
//   fractured/memcpy/<corpus>              copying the input once

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory_resource>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fractured/structure_analyzer.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"

#if defined(TARNWICK_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif
#if defined(TARNWICK_BENCH_NLOHMANN)
#include <nlohmann/json.hpp>
#endif

namespace {

struct parsed_corpus {
  std::string text;
  std::unique_ptr<tarnwick::parser> owner;
  tarnwick::dom::element root;
  bool ok{false};
};

// Parsed once per process and kept: the element points into its parser.
parsed_corpus& corpus(const std::string& name) {
  static std::map<std::string, parsed_corpus> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  parsed_corpus& entry = cache[name];
  entry.text = tarnwick_bench::load_corpus(name);
  if (entry.text.empty()) return entry;
  entry.owner = std::make_unique<tarnwick::parser>();
  entry.owner->set_keep_big_integers(true);
  const auto parsed = entry.owner->parse(entry.text.data(), entry.text.size());
  entry.ok = parsed.error == tarnwick::SUCCESS;
  entry.root = parsed.value;
  return entry;
}

std::string short_name(const std::string& file) { return file.substr(0, file.find('.')); }

void bench_fractured(benchmark::State& state, std::string name, bool tables) {
  parsed_corpus& doc = corpus(name);
  if (!doc.ok) {
    state.SkipWithError("the corpus does not parse");
    return;
  }
  tarnwick::fractured_json_options options;
  options.use_tables = tables;
  size_t output = 0;
  for (auto _ : state) {
    std::string text = tarnwick::fractured_json(doc.root, options);
    output = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void bench_analysis(benchmark::State& state, std::string name) {
  parsed_corpus& doc = corpus(name);
  if (!doc.ok) {
    state.SkipWithError("the corpus does not parse");
    return;
  }
  const tarnwick::fractured_json_options options;
  for (auto _ : state) {
    // As the formatter does it: a fresh plan per call (node per container,
    // tables measured).
    tarnwick::internal::layout_plan plan;
    const tarnwick::internal::structure_analyzer analyzer(options);
    const uint64_t length = analyzer.plan_layout(doc.root, plan);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(plan.nodes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void bench_record_tree(benchmark::State& state, std::string name) {
  parsed_corpus& doc = corpus(name);
  if (!doc.ok) {
    state.SkipWithError("the corpus does not parse");
    return;
  }
  const tarnwick::fractured_json_options options;
  for (auto _ : state) {
    // The full record tree (a record per value), in a per-call arena.
    std::pmr::monotonic_buffer_resource arena(16384);
    const tarnwick::internal::structure_analyzer analyzer(options, &arena);
    tarnwick::internal::element_metrics record = analyzer.analyze_element(doc.root, 0);
    benchmark::DoNotOptimize(record.inline_length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}

void bench_memcpy(benchmark::State& state, std::string name) {
  const parsed_corpus& doc = corpus(name);
  tarnwick_bench::measure_memcpy(state, doc.text.data(), doc.text.size());
}

#if defined(TARNWICK_BENCH_RAPIDJSON)
void bench_rapidjson_pretty(benchmark::State& state, std::string name) {
  const parsed_corpus& doc = corpus(name);
  rapidjson::Document peer;
  peer.Parse(doc.text.data(), doc.text.size());
  if (peer.HasParseError()) {
    state.SkipWithError("the peer rejects the corpus");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    peer.Accept(writer);
    output = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}
#endif

#if defined(TARNWICK_BENCH_NLOHMANN)
void bench_nlohmann_dump4(benchmark::State& state, std::string name) {
  const parsed_corpus& doc = corpus(name);
  const nlohmann::json peer = nlohmann::json::parse(doc.text, nullptr, false);
  if (peer.is_discarded()) {
    state.SkipWithError("the peer rejects the corpus");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    std::string text = peer.dump(4);
    output = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}
#endif

const bool registered = [] {
  for (const char* file : tarnwick_bench::corpus_names) {
    const std::string name = file;
    if (tarnwick_bench::load_corpus(name).empty()) continue;
    const std::string tag = short_name(name);
    benchmark::RegisterBenchmark(("fractured/memcpy/" + tag).c_str(), bench_memcpy, name);
    benchmark::RegisterBenchmark(("fractured/tarnwick/" + tag).c_str(), bench_fractured, name,
                                 true);
    benchmark::RegisterBenchmark(("fractured/tarnwick_no_tables/" + tag).c_str(),
                                 bench_fractured, name, false);
    benchmark::RegisterBenchmark(("fractured/analysis_only/" + tag).c_str(), bench_analysis,
                                 name);
    benchmark::RegisterBenchmark(("fractured/record_tree/" + tag).c_str(), bench_record_tree,
                                 name);
#if defined(TARNWICK_BENCH_RAPIDJSON)
    benchmark::RegisterBenchmark(("fractured/rapidjson_pretty/" + tag).c_str(),
                                 bench_rapidjson_pretty, name);
#endif
#if defined(TARNWICK_BENCH_NLOHMANN)
    benchmark::RegisterBenchmark(("fractured/nlohmann_dump4/" + tag).c_str(),
                                 bench_nlohmann_dump4, name);
#endif
  }
  return true;
}();

}  // namespace
