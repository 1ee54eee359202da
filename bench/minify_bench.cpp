// Throughput of the minifier per kernel on the corpora, beside memcpy of the
// same buffer and, when found, RapidJSON's parse followed by re-serialising
// with its compact Writer, all in the same run: cases
// minify/<kernel>/<corpus>, minify/memcpy/<corpus>, minify/rapidjson_writer/<corpus>.
// Bytes processed are input bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "foundation/kernels.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"

#if defined(TARNWICK_BENCH_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

// Reads each corpus once and keeps it for the whole process. The pairs are held by pointer so that
// a reference returned earlier stays valid when the vector grows for the next corpus.
const std::string& corpus_text(const std::string& corpus) {
  static std::vector<std::unique_ptr<std::pair<std::string, std::string>>> cache;
  for (auto& e : cache) {
    if (e->first == corpus) return e->second;
  }
  cache.push_back(std::make_unique<std::pair<std::string, std::string>>(
      corpus, tarnwick_bench::load_corpus(corpus)));
  return cache.back()->second;
}

// Cuts at the first dot, so "citm_catalog.json" becomes "citm_catalog"; a name without a dot comes
// back whole.
std::string short_name(const std::string& corpus) { return corpus.substr(0, corpus.find('.')); }

// Source and destination are allocated before the loop, leaving only the kernel's work in the
// timing. The destination is as large as the input, since minifying only drops bytes.
void bench_minify(benchmark::State& state, const tarnwick::implementation* impl,
                  std::string corpus) {
  const std::string& text = corpus_text(corpus);
  std::vector<uint8_t> dst(text.size());
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
  size_t length = 0;
  for (auto _ : state) {
    const tarnwick::error_code e = impl->minify(src, text.size(), dst.data(), length);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // The share of the input left after minifying: 1,000 bytes reduced to 600 give 0.6. The division
  // needs a non-empty text, which holds because empty corpora are never registered.
  state.counters["kept_ratio"] = static_cast<double>(length) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Copies the very buffer the kernels read, so its figure is the reference for the same number of
// bytes.
void bench_memcpy(benchmark::State& state, std::string corpus) {
  const std::string& text = corpus_text(corpus);
  tarnwick_bench::measure_memcpy(state, text.data(), text.size());
}

#if defined(TARNWICK_BENCH_RAPIDJSON)
// The peer's way to minify: a full parse, then writing the document back
// without whitespace.
void bench_rapidjson_writer(benchmark::State& state, std::string corpus) {
  const std::string& text = corpus_text(corpus);
  size_t length = 0;
  // Document, buffer and writer are built anew in each iteration, so their allocation and release
  // count towards the peer's time along with the parse and the writing.
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) {
      state.SkipWithError("the peer rejects the corpus");
      return;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    length = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  benchmark::DoNotOptimize(length);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
#endif

// Registration happens during static initialisation and already loads the corpora, because the
// test for an empty text needs them. The memcpy case is registered once per corpus, outside the
// kernel loop, as it depends on no kernel.
const bool registered = [] {
  const char* kernels[] = {"icelake", "haswell", "westmere", "fallback"};
  for (const char* corpus_name : tarnwick_bench::corpus_names) {
    const std::string corpus = corpus_name;
    // Without the corpora there is nothing representative to minify.
    if (corpus_text(corpus).empty()) continue;
    const std::string tag = short_name(corpus);
    benchmark::RegisterBenchmark(("minify/memcpy/" + tag).c_str(), bench_memcpy, corpus);
    for (const char* k : kernels) {
      const tarnwick::implementation* impl = tarnwick::get_available_implementations()[k];
      // A kernel that is unavailable or that this processor cannot run gets no case at all;
      // running it could stop the whole program on an illegal instruction.
      if (impl == nullptr || !tarnwick::internal::can_run_on_this_processor(*impl)) continue;
      benchmark::RegisterBenchmark(("minify/" + std::string(k) + "/" + tag).c_str(), bench_minify,
                                   impl, corpus);
    }
#if defined(TARNWICK_BENCH_RAPIDJSON)
    benchmark::RegisterBenchmark(("minify/rapidjson_writer/" + tag).c_str(), bench_rapidjson_writer,
                                 corpus);
#endif
  }
  return true;
}();

}  // namespace
