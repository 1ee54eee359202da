// yyjson, the fastest C peer, in the same run as our parser and writers: its
// reader, its compact writer and its indented writer on the benchmark
// corpora, under the names of the cases they compare with, so that one
// filter selects both sides:
//
//   parse/yyjson/<corpus>            yyjson_read of the text, then free (it copies the input)
//   to_json/yyjson_write/<corpus>    yyjson_write(doc, 0) of a document read once
//   fractured/yyjson_pretty/<corpus> yyjson_write(doc, YYJSON_WRITE_PRETTY) of the same
//   writer_walk/yyjson_mut/twitter   the parsed twitter.json walked into a new mutable
//                                    document (yyjson_mut_*), then yyjson_mut_write: the
//                                    peer of writer_walk/writer/twitter (mapping_bench.cpp)
//   mapping_write/yyjson_mut/statuses the 100,000 statuses of mapping_write/tarnwick/statuses
//                                    built as a mutable document, then written
//
// The building cases hand the peer its strings without a copy (yyjson_mut_strn:
// the parsed document and the statuses outlive the text), its fastest way;
// our writer copies them into its text as it goes. Their setup checks that
// the peer writes the same bytes as our side and says so in `same_text`.
//
// Bytes processed are input bytes, as in the cases of our own. The peer is
// compiled in only when its sources were found at configure time
// (TARNWICK_PEERS, else ../shared/peers); otherwise these cases say so and
// are skipped.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "status.h"
#include "tarnwick/mapping.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"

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

// ---- Building ----

// The element and everything below it as mutable values, in the order the
// writer benchmark's walk makes its calls.
yyjson_mut_val* build_value(yyjson_mut_doc* doc, tarnwick::dom::element e) {
  switch (e.kind()) {
    case tarnwick::dom::kind_object: {
      yyjson_mut_val* obj = yyjson_mut_obj(doc);
      for (tarnwick::dom::member m : e.get<tarnwick::dom::object>().value) {
        yyjson_mut_obj_add(obj, yyjson_mut_strn(doc, m.key.data(), m.key.size()), build_value(doc, m.value));
      }
      return obj;
    }
    case tarnwick::dom::kind_array: {
      yyjson_mut_val* arr = yyjson_mut_arr(doc);
      for (tarnwick::dom::element x : e.get<tarnwick::dom::array>().value) {
        yyjson_mut_arr_append(arr, build_value(doc, x));
      }
      return arr;
    }
    case tarnwick::dom::kind_string: {
      const std::string_view s = e.get<std::string_view>().value;
      return yyjson_mut_strn(doc, s.data(), s.size());
    }
    case tarnwick::dom::kind_int64: return yyjson_mut_sint(doc, e.get<int64_t>().value);
    case tarnwick::dom::kind_uint64: return yyjson_mut_uint(doc, e.get<uint64_t>().value);
    case tarnwick::dom::kind_double: return yyjson_mut_real(doc, e.get<double>().value);
    case tarnwick::dom::kind_bool: return yyjson_mut_bool(doc, e.get<bool>().value);
    default: return yyjson_mut_null(doc);
  }
}

std::string written_text(yyjson_mut_doc* doc) {
  size_t length = 0;
  char* out = yyjson_mut_write(doc, 0, &length);
  std::string text = out != nullptr ? std::string(out, length) : std::string();
  std::free(out);
  return text;
}

void bench_build_walk(benchmark::State& state) {
  static tarnwick_bench::parsed_corpus twitter;
  if (!twitter.ok && twitter.text.empty()) {
    tarnwick_bench::parse_corpus(twitter, tarnwick_bench::load_corpus("twitter.json"), false);
  }
  if (!twitter.ok) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  {
    yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
    yyjson_mut_doc_set_root(doc, build_value(doc, twitter.root));
    state.counters["same_text"] = written_text(doc) == tarnwick::to_json(twitter.root) ? 1 : 0;
    yyjson_mut_doc_free(doc);
  }
  size_t output = 0;
  for (auto _ : state) {
    yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
    yyjson_mut_doc_set_root(doc, build_value(doc, twitter.root));
    size_t length = 0;
    char* out = yyjson_mut_write(doc, 0, &length);
    benchmark::DoNotOptimize(out);
    output = length;
    std::free(out);
    yyjson_mut_doc_free(doc);
  }
  // Output bytes per second, as the writer's case beside it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
}

yyjson_mut_val* build_status(yyjson_mut_doc* doc, const bench_model::status& s) {
  yyjson_mut_val* obj = yyjson_mut_obj(doc);
  yyjson_mut_obj_add_uint(doc, obj, "id", s.id);
  yyjson_mut_obj_add_strn(doc, obj, "id_str", s.id_str.data(), s.id_str.size());
  yyjson_mut_obj_add_strn(doc, obj, "text", s.text.data(), s.text.size());
  yyjson_mut_obj_add_strn(doc, obj, "created_at", s.created_at.data(), s.created_at.size());
  yyjson_mut_val* user = yyjson_mut_obj_add_obj(doc, obj, "user");
  yyjson_mut_obj_add_uint(doc, user, "id", s.user.id);
  yyjson_mut_obj_add_strn(doc, user, "screen_name", s.user.screen_name.data(), s.user.screen_name.size());
  yyjson_mut_obj_add_strn(doc, user, "name", s.user.name.data(), s.user.name.size());
  yyjson_mut_obj_add_uint(doc, user, "followers_count", s.user.followers_count);
  yyjson_mut_obj_add_bool(doc, user, "verified", s.user.verified);
  yyjson_mut_obj_add_uint(doc, obj, "retweet_count", s.retweet_count);
  yyjson_mut_obj_add_uint(doc, obj, "favorite_count", s.favorite_count);
  yyjson_mut_val* entities = yyjson_mut_obj_add_obj(doc, obj, "entities");
  yyjson_mut_val* hashtags = yyjson_mut_obj_add_arr(doc, entities, "hashtags");
  for (const bench_model::hashtag& h : s.entities.hashtags) {
    yyjson_mut_val* tag = yyjson_mut_arr_add_obj(doc, hashtags);
    yyjson_mut_obj_add_strn(doc, tag, "text", h.text.data(), h.text.size());
    yyjson_mut_val* indices = yyjson_mut_obj_add_arr(doc, tag, "indices");
    yyjson_mut_arr_add_sint(doc, indices, h.indices[0]);
    yyjson_mut_arr_add_sint(doc, indices, h.indices[1]);
  }
  if (s.in_reply_to_status_id) {
    yyjson_mut_obj_add_uint(doc, obj, "in_reply_to_status_id", *s.in_reply_to_status_id);
  } else {
    yyjson_mut_obj_add_null(doc, obj, "in_reply_to_status_id");
  }
  return obj;
}

yyjson_mut_doc* build_statuses(const std::vector<bench_model::status>& statuses) {
  yyjson_mut_doc* doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val* arr = yyjson_mut_arr(doc);
  for (const bench_model::status& s : statuses) yyjson_mut_arr_append(arr, build_status(doc, s));
  yyjson_mut_doc_set_root(doc, arr);
  return doc;
}

void bench_build_statuses(benchmark::State& state) {
  const std::vector<bench_model::status>& statuses = bench_model::many_statuses();
  if (statuses.empty()) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  {
    yyjson_mut_doc* doc = build_statuses(statuses);
    state.counters["same_text"] = written_text(doc) == tarnwick::to_json(statuses) ? 1 : 0;
    yyjson_mut_doc_free(doc);
  }
  size_t output = 0;
  for (auto _ : state) {
    yyjson_mut_doc* doc = build_statuses(statuses);
    size_t length = 0;
    char* out = yyjson_mut_write(doc, 0, &length);
    benchmark::DoNotOptimize(out);
    output = length;
    std::free(out);
    yyjson_mut_doc_free(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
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
#if defined(TARNWICK_BENCH_YYJSON)
  benchmark::RegisterBenchmark("writer_walk/yyjson_mut/twitter", bench_build_walk);
  benchmark::RegisterBenchmark("mapping_write/yyjson_mut/statuses", bench_build_statuses);
#else
  benchmark::RegisterBenchmark("writer_walk/yyjson_mut/twitter", bench_absent);
  benchmark::RegisterBenchmark("mapping_write/yyjson_mut/statuses", bench_absent);
#endif
  return true;
}();

}  // namespace
