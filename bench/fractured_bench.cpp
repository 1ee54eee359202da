// The layout formatter on parsed corpora, beside RapidJSON's PrettyWriter
// (4-space indent, its default), nlohmann's dump(4) and memcpy, in one run.
// Every case formats a document parsed once beforehand and reports input
// bytes per second, so the figures compare directly.
//
//   fractured/tarnwick/<corpus>            fractured_json, default options
//   fractured/tarnwick_no_tables/<corpus>  the same without tables
//   fractured/tarnwick_sink/<corpus>       fractured_json handing its text
//                                          in pieces to a callable that
//                                          only counts it (no output string)
//   fractured/analysis_only/<corpus>       the measuring pass alone, as the
//                                          formatter runs it (the plan)
//   fractured/record_tree/<corpus>         the full record tree of the analysis
//   fractured/rapidjson_pretty/<corpus>    PrettyWriter into a StringBuffer
//   fractured/nlohmann_dump4/<corpus>      dump(4)
//   fractured/memcpy/<corpus>              copying the input once
//
// Corpora: twitter, citm_catalog, canada, and twitter400: 400 copies of
// twitter.json in one array (about 252 MB), built in memory, the case where
// the document and the output leave every cache.
//
// For the table: --benchmark_filter='^fractured/(tarnwick|rapidjson_pretty|memcpy)/'
// with --benchmark_repetitions and --benchmark_enable_random_interleaving.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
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

constexpr const char* large_name = "twitter400";
constexpr int large_copies = 400;

// A corpus file, or the large document made of copies of twitter.json.
std::string load_text(const std::string& name) {
  if (name != large_name) return tarnwick_bench::load_corpus(name);
  const std::string one = tarnwick_bench::load_corpus("twitter.json");
  if (one.empty()) return "";
  std::string text;
  text.reserve((one.size() + 1) * large_copies + 2);
  text += '[';
  for (int i = 0; i < large_copies; ++i) {
    if (i != 0) text += ',';
    text += one;
  }
  text += ']';
  return text;
}

using tarnwick_bench::parsed_corpus;
using tarnwick_bench::short_name;

// Parsed once per process and kept: the element points into its parser.
parsed_corpus& corpus(const std::string& name) {
  static std::map<std::string, parsed_corpus> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  parsed_corpus& entry = cache[name];
  tarnwick_bench::parse_corpus(entry, load_text(name), true);
  return entry;
}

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

void bench_fractured_sink(benchmark::State& state, std::string name) {
  parsed_corpus& doc = corpus(name);
  if (!doc.ok) {
    state.SkipWithError("the corpus does not parse");
    return;
  }
  const tarnwick::fractured_json_options options;
  size_t output = 0;
  for (auto _ : state) {
    size_t written = 0;
    tarnwick::fractured_json(
        doc.root,
        [&written](std::string_view piece) {
          benchmark::DoNotOptimize(piece.data());
          written += piece.size();
        },
        options);
    output = written;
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
// The peer's document, parsed once per process like ours.
const rapidjson::Document* peer_document(const std::string& name) {
  static std::map<std::string, std::unique_ptr<rapidjson::Document>> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second.get();
  const parsed_corpus& doc = corpus(name);
  auto peer = std::make_unique<rapidjson::Document>();
  peer->Parse(doc.text.data(), doc.text.size());
  if (peer->HasParseError()) peer.reset();
  return (cache[name] = std::move(peer)).get();
}

void bench_rapidjson_pretty(benchmark::State& state, std::string name) {
  const rapidjson::Document* peer = peer_document(name);
  if (peer == nullptr) {
    state.SkipWithError("the peer rejects the corpus");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    peer->Accept(writer);
    output = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.counters["output_bytes"] = static_cast<double>(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus(name).text.size()));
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
  std::vector<std::string> names(std::begin(tarnwick_bench::corpus_names),
                                 std::end(tarnwick_bench::corpus_names));
  names.push_back(large_name);
  for (const std::string& name : names) {
    const bool large = name == large_name;
    const std::string source = large ? "twitter.json" : name;
    if (tarnwick_bench::load_corpus(source).empty()) continue;
    const std::string tag = short_name(name);
    // The large document is loaded and parsed only when one of its cases
    // runs (the first run also pays for that, outside the timing).
    auto limit = [large](benchmark::internal::Benchmark* b) {
      if (large) b->Unit(benchmark::kMillisecond);
    };
    limit(benchmark::RegisterBenchmark(("fractured/memcpy/" + tag).c_str(), bench_memcpy, name));
    limit(benchmark::RegisterBenchmark(("fractured/tarnwick/" + tag).c_str(), bench_fractured,
                                       name, true));
    limit(benchmark::RegisterBenchmark(("fractured/tarnwick_no_tables/" + tag).c_str(),
                                       bench_fractured, name, false));
    limit(benchmark::RegisterBenchmark(("fractured/tarnwick_sink/" + tag).c_str(),
                                       bench_fractured_sink, name));
    limit(benchmark::RegisterBenchmark(("fractured/analysis_only/" + tag).c_str(),
                                       bench_analysis, name));
    if (!large) {
      benchmark::RegisterBenchmark(("fractured/record_tree/" + tag).c_str(), bench_record_tree,
                                   name);
    }
#if defined(TARNWICK_BENCH_RAPIDJSON)
    limit(benchmark::RegisterBenchmark(("fractured/rapidjson_pretty/" + tag).c_str(),
                                       bench_rapidjson_pretty, name));
#endif
#if defined(TARNWICK_BENCH_NLOHMANN)
    if (!large) {
      benchmark::RegisterBenchmark(("fractured/nlohmann_dump4/" + tag).c_str(),
                                   bench_nlohmann_dump4, name);
    }
#endif
  }
  return true;
}();

}  // namespace
