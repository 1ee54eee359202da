// Mapping C++ types to JSON and back, and the streaming writer, in one run
// with the peers of mapping_peers.cpp:
//
//   mapping_write/tarnwick/statuses     to_json(std::vector<status>) of 100,000 statuses
//   mapping_read/tarnwick_dom/twitter   parse twitter.json, get<std::vector<status>>()
//   mapping_read/tarnwick_lazy/twitter  the same through the lazy reader
//   writer_walk/writer/twitter          the parsed twitter.json walked into tarnwick::writer
//   writer_walk/to_json/twitter         to_json(element) of the same value
//   writer_walk/writer_reuse/twitter    the writer into one string reused
//   writer_walk/to_json_reuse/twitter   to_json(element, out) into one string reused
//   writer_walk/walk_only/twitter       the walk alone, into calls that only count
//
// Writing reports output bytes per second, reading input bytes per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "status.h"
#include "tarnwick/implementation.h"
#include "tarnwick/lazy.h"
#include "tarnwick/mapping.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"
#include "tarnwick/writer.h"

namespace bench_model {

// Loaded on first use and kept for the process. If the file cannot be loaded the text stays empty,
// and the benchmarks test for that. The function is outside the unnamed namespace, so it has
// external linkage.
const std::string& twitter_text() {
  static const std::string text = tarnwick_bench::load_corpus("twitter.json");
  return text;
}

// Returns an empty vector when the corpus is missing, cannot be read into statuses or holds none;
// bench_write skips in that case.
const std::vector<status>& many_statuses() {
  static const std::vector<status> statuses = [] {
    std::vector<status> out;
    const std::string& text = twitter_text();
    if (text.empty()) return out;
    tarnwick::parser p;
    // The lookup and the conversion are chained on the result of parse, and only the final error
    // is tested.
    auto read = p.parse(text.data(), text.size())["statuses"].get<std::vector<status>>();
    if (read.error != tarnwick::SUCCESS || read.value.empty()) return out;
    // The statuses read are repeated in turn until there are 100,000. If 100 were read, entry
    // 12,345 is a copy of number 45. The capacity is set first, so the vector does not reallocate
    // while it is filled.
    out.reserve(100000);
    while (out.size() < 100000) out.push_back(read.value[out.size() % read.value.size()]);
    return out;
  }();
  return statuses;
}

}  // namespace bench_model

namespace {

using bench_model::status;

void bench_write(benchmark::State& state) {
  const std::vector<status>& statuses = bench_model::many_statuses();
  if (statuses.empty()) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  // Every iteration writes the same text, so the size of the last one times the number of
  // iterations gives the total output.
  size_t output = 0;
  for (auto _ : state) {
    std::string text = tarnwick::to_json(statuses);
    output = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
}

// The flag is resolved at compile time, so each instantiation contains only its own read path and
// no branch in the timed loop.
template <bool lazy>
void bench_read(benchmark::State& state) {
  const std::string& text = bench_model::twitter_text();
  if (text.empty()) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  // The padded copy is made once, outside the timing. The loop measures parsing and mapping
  // together.
  const tarnwick::padded_string padded(text);
  tarnwick::parser dom_parser;
  tarnwick::lazy::parser lazy_parser;
  size_t count = 0;
  for (auto _ : state) {
    // Declared inside the loop, so building and freeing the vector of statuses is part of each
    // iteration.
    tarnwick::tarnwick_result<std::vector<status>> read;
    if constexpr (lazy) {
      read = lazy_parser.parse(padded)["statuses"].get<std::vector<status>>();
    } else {
      read = dom_parser.parse(padded)["statuses"].get<std::vector<status>>();
    }
    if (read.error != tarnwick::SUCCESS) {
      state.SkipWithError(tarnwick::error_message(read.error));
      return;
    }
    count = read.value.size();
    benchmark::DoNotOptimize(read.value.data());
  }
  state.counters["statuses"] = static_cast<double>(count);
  // The label records which kernel was active, since this benchmark does not choose one itself.
  state.SetLabel(tarnwick::get_active_implementation().load()->name());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Every value of a parsed document through the writer's calls (or through
// a sink that only counts them, to show what the walk itself costs).
template <class W>
void walk(W& w, tarnwick::dom::element e) {
  // Recurses once per nesting level and makes the calls in document order. For {"a":[1]} they are
  // start_object, key, start_array, value, end_array and end_object.
  switch (e.kind()) {
    case tarnwick::dom::kind_object:
      w.start_object();
      for (tarnwick::dom::member m : e.get<tarnwick::dom::object>().value) {
        // The key has to come directly before the calls for its own value, because nothing else
        // links the two.
        w.key(m.key);
        walk(w, m.value);
      }
      w.end_object();
      break;
    case tarnwick::dom::kind_array:
      w.start_array();
      for (tarnwick::dom::element x : e.get<tarnwick::dom::array>().value) walk(w, x);
      w.end_array();
      break;
    case tarnwick::dom::kind_string: w.value(e.get<std::string_view>().value); break;
    // Signed, unsigned and floating-point numbers are fetched as their own type, so that each
    // reaches value() without a conversion.
    case tarnwick::dom::kind_int64: w.value(e.get<int64_t>().value); break;
    case tarnwick::dom::kind_uint64: w.value(e.get<uint64_t>().value); break;
    case tarnwick::dom::kind_double: w.value(e.get<double>().value); break;
    case tarnwick::dom::kind_bool: w.value(e.get<bool>().value); break;
    // Null ends up here, as does any kind not listed above.
    default: w.value(nullptr); break;
  }
}

// Has the same method names as the writer, so walk accepts either. The methods are kept out of
// line so that the calls really take place; inlined, they could shrink to a few additions and
// understate the cost of the walk. For {"a":[1]} the count is 6.
struct counting_sink {
  size_t calls = 0;
  __attribute__((noinline)) void start_object() { ++calls; }
  __attribute__((noinline)) void end_object() { ++calls; }
  __attribute__((noinline)) void start_array() { ++calls; }
  __attribute__((noinline)) void end_array() { ++calls; }
  // An empty key is not counted. Testing the size makes the call use its argument.
  __attribute__((noinline)) void key(std::string_view s) { calls += s.size() != 0; }
  template <class T>
  __attribute__((noinline)) void value(const T&) {
    ++calls;
  }
};

void bench_walk_only(benchmark::State& state) {
  const std::string& text = bench_model::twitter_text();
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  if (text.empty() || doc.error != tarnwick::SUCCESS) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  for (auto _ : state) {
    counting_sink sink;
    walk(sink, doc.value);
    benchmark::DoNotOptimize(sink.calls);
  }
  // The walk produces no text, so it is credited with the size to_json gives for the same
  // document. That puts its rate on the same scale as the writer's. The text is made once, after
  // the timing.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tarnwick::to_json(doc.value).size()));
}

// The writer into one string reused from text to text, as a server writes
// its responses.
void bench_walk_reuse(benchmark::State& state) {
  const std::string& text = bench_model::twitter_text();
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  if (text.empty() || doc.error != tarnwick::SUCCESS) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so once the first iteration has grown the string, later ones
    // write into storage that already exists.
    out.clear();
    tarnwick::writer w(out);
    walk(w, doc.value);
    if (w.complete() != tarnwick::SUCCESS) state.SkipWithError("the writer failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// The counterpart of bench_walk_reuse: the string lives outside the loop here too, so the two
// differ only in how the text is produced.
void bench_to_json_reuse(benchmark::State& state) {
  const std::string& text = bench_model::twitter_text();
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  if (text.empty() || doc.error != tarnwick::SUCCESS) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    tarnwick::to_json(doc.value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// Both variants create a new string in each iteration, so allocating and growing it is included in
// the time, unlike in the reuse benchmarks.
template <bool use_writer>
void bench_walk(benchmark::State& state) {
  const std::string& text = bench_model::twitter_text();
  tarnwick::parser p;
  auto doc = p.parse(text.data(), text.size());
  if (text.empty() || doc.error != tarnwick::SUCCESS) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  size_t output = 0;
  for (auto _ : state) {
    if constexpr (use_writer) {
      tarnwick::writer w;
      walk(w, doc.value);
      // This writer was given no string, so finish() hands over the text it built.
      std::string out = w.finish().value;
      output = out.size();
      benchmark::DoNotOptimize(out.data());
    } else {
      std::string out = tarnwick::to_json(doc.value);
      output = out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
}

void register_all() {
  benchmark::RegisterBenchmark("mapping_write/tarnwick/statuses", bench_write);
  benchmark::RegisterBenchmark("mapping_read/tarnwick_dom/twitter", bench_read<false>);
  benchmark::RegisterBenchmark("mapping_read/tarnwick_lazy/twitter", bench_read<true>);
  benchmark::RegisterBenchmark("writer_walk/writer/twitter", bench_walk<true>);
  benchmark::RegisterBenchmark("writer_walk/to_json/twitter", bench_walk<false>);
  benchmark::RegisterBenchmark("writer_walk/writer_reuse/twitter", bench_walk_reuse);
  benchmark::RegisterBenchmark("writer_walk/walk_only/twitter", bench_walk_only);
  benchmark::RegisterBenchmark("writer_walk/to_json_reuse/twitter", bench_to_json_reuse);
}

// The comma operator runs register_all during static initialization and then yields 0 for the
// constant, which nothing reads.
[[maybe_unused]] const int registered = (register_all(), 0);

}  // namespace
