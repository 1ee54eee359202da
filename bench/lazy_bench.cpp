// The lazy reader against a full parse plus the same reads, per kernel, in
// the same run (parse included everywhere): the screen name and retweet
// count of every tweet, the sum of every coordinate of canada.json, the
// generic walk that sums every number and the one that visits every string
// and key (twitter, citm_catalog, canada), two fields of every record of a
// 200 MB log of tweets one per line (made here from twitter.json's
// statuses), and counting the tweets beside stage 1 alone. Bytes processed
// are input bytes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "foundation/kernels.h"
#include "tarnwick/dom.h"
#include "tarnwick/implementation.h"
#include "tarnwick/lazy.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// Each file is loaded on first request and kept for the life of the process. The strings are held
// through unique_ptr because the vector moves its entries when it grows, while references returned
// earlier must stay valid. A file that cannot be loaded is cached too, as an empty text, which the
// benchmarks detect with missing(). The cache has no lock, so calls must not overlap.
const padded_string& corpus(const std::string& name) {
  static std::vector<std::pair<std::string, std::unique_ptr<padded_string>>> cache;
  for (auto& entry : cache) {
    if (entry.first == name) return *entry.second;
  }
  cache.emplace_back(name, std::make_unique<padded_string>(tarnwick_bench::load_corpus(name)));
  return *cache.back().second;
}

// True means the benchmark is already marked as skipped and the caller has to return before its
// timing loop. An empty text stands for a corpus that could not be loaded.
bool missing(benchmark::State& state, const padded_string& input) {
  if (input.size() != 0) return false;
  state.SkipWithError("corpus not found (set TARNWICK_TEST_DATA)");
  return true;
}

// Both tweet readers fill this same struct so that bench_tweets can compare their results. ok
// starts true and is only ever cleared, so one bad tweet marks the whole pass.
struct tweet_totals {
  size_t name_bytes{0};
  uint64_t retweets{0};
  bool ok{true};
};

// A failed parse or a missing statuses array ends the pass at once with zero totals and ok false.
// A bad field inside one tweet only clears ok, and the loop carries on with the next tweet.
tweet_totals tweets_dom(tarnwick::parser& p, const padded_string& input) {
  tweet_totals t;
  const auto root = p.parse(input);
  const auto statuses = root.value.find_field("statuses");
  if (root.error != SUCCESS || statuses.error != SUCCESS) return {0, 0, false};
  for (const dom::element tweet : statuses.value.as_array().value) {
    const auto user = tweet.find_field("user");
    const auto name = user.value.find_field("screen_name").value.as_string();
    const auto retweets = tweet.find_field("retweet_count").value.as_uint64();
    if (user.error != SUCCESS || name.error != SUCCESS || retweets.error != SUCCESS) t.ok = false;
    t.name_bytes += name.value.size();
    t.retweets += retweets.value;
  }
  return t;
}

// Only the two field results are tested here, not the document or the array lookup. The comparison
// with the DOM totals in bench_tweets is what shows up tweets that were not visited.
tweet_totals tweets_lazy(lazy::parser& p, const padded_string& input) {
  tweet_totals t;
  const auto doc = p.parse(input);
  for (lazy::value tweet : doc["statuses"].as_array()) {
    const auto name = tweet["user"]["screen_name"].as_string();
    const auto retweets = tweet["retweet_count"].as_uint64();
    if (name.error != SUCCESS || retweets.error != SUCCESS) t.ok = false;
    t.name_bytes += name.value.size();
    t.retweets += retweets.value;
  }
  return t;
}

// Adds every number of geometry.coordinates in document order: feature, ring, point, then each
// component. No error is looked at along the way; bench_coordinates relies on comparing the sum
// with that of the lazy reader.
double coordinates_dom(tarnwick::parser& p, const padded_string& input) {
  double sum = 0;
  const auto root = p.parse(input);
  for (const dom::element feature : root.value.find_field("features").value.as_array().value) {
    const auto coordinates =
        feature.find_field("geometry").value.find_field("coordinates").value.as_array().value;
    for (const dom::element ring : coordinates) {
      for (const dom::element point : ring.as_array().value) {
        for (const dom::element x : point.as_array().value) sum += x.as_double().value;
      }
    }
  }
  return sum;
}

// The nesting and the order of additions must stay the same as in coordinates_dom. Floating-point
// addition is not associative, and bench_coordinates compares the two sums exactly, so a different
// grouping could make correct readers seem to disagree.
double coordinates_lazy(lazy::parser& p, const padded_string& input) {
  double sum = 0;
  const auto doc = p.parse(input);
  for (lazy::value feature : doc["features"].as_array()) {
    for (lazy::value ring : feature["geometry"]["coordinates"].as_array()) {
      for (lazy::value point : ring.as_array()) {
        for (lazy::value x : point.as_array()) sum += x.as_double().value;
      }
    }
  }
  return sum;
}

// ---- The walks a program writes once for either front end ----

double sum_dom(dom::element v) {
  switch (v.type().value) {
    case dom::json_type::array: {
      // Each container sums its children into its own subtotal, which the caller then adds to its
      // own: [1,[2,3]] gives 5 for the inner array and 1 + 5 = 6 for the outer one. sum_lazy has
      // to group its additions in the same way, because bench_sum tests the results for exact
      // equality.
      double s = 0;
      for (dom::element c : v.as_array().value) s += sum_dom(c);
      return s;
    }
    case dom::json_type::object: {
      double s = 0;
      for (dom::member f : v.as_object().value) s += sum_dom(f.value);
      return s;
    }
    case dom::json_type::number:
      // Numbers are requested as double whatever their form in the text, so that integers and
      // fractions go into one sum.
      return v.get<double>().value;
    default:
      return 0;
  }
}

// The counterpart of sum_dom, with the same subtotals per container. A change to the order or
// grouping in one of them must be made in the other as well.
double sum_lazy(lazy::value v) {
  switch (v.type().value) {
    case lazy::json_type::array: {
      double s = 0;
      for (lazy::value c : v.as_array().value) s += sum_lazy(c);
      return s;
    }
    case lazy::json_type::object: {
      double s = 0;
      for (lazy::field f : v.as_object().value) s += sum_lazy(f.value());
      return s;
    }
    case lazy::json_type::number:
      return v.get<double>().value;
    default:
      return 0;
  }
}

// Every string unescaped and every key: the total of their lengths.
size_t strings_dom(dom::element v) {
  switch (v.type().value) {
    case dom::json_type::array: {
      // Arrays add nothing of their own; only strings and keys below them count. For
      // {"ab":"cde","f":[1,"g"]} the total is 2 + 3 for the first member and 1 + 1 for the second,
      // 7 in all.
      size_t n = 0;
      for (dom::element c : v.as_array().value) n += strings_dom(c);
      return n;
    }
    case dom::json_type::object: {
      size_t n = 0;
      for (dom::member f : v.as_object().value) n += f.key.size() + strings_dom(f.value);
      return n;
    }
    case dom::json_type::string:
      return v.get<std::string_view>().value.size();
    default:
      return 0;
  }
}

// Must count exactly what strings_dom counts, since bench_strings refuses to time the pair when
// their totals differ.
size_t strings_lazy(lazy::value v) {
  switch (v.type().value) {
    case lazy::json_type::array: {
      size_t n = 0;
      for (lazy::value c : v.as_array().value) n += strings_lazy(c);
      return n;
    }
    case lazy::json_type::object: {
      size_t n = 0;
      for (lazy::field f : v.as_object().value) {
        // The key is taken unescaped so that its length matches the DOM key. An escape such as \n
        // takes two bytes in the text but only one once unescaped, so raw lengths would differ
        // between the readers.
        n += f.unescaped_key().value.size() + strings_lazy(f.value());
      }
      return n;
    }
    case lazy::json_type::string:
      return v.get<std::string_view>().value.size();
    default:
      return 0;
  }
}

// The 200 MB log: twitter.json's statuses minified, one per line, repeated.
const padded_string& tweet_log() {
  // Built on the first call and then shared by every log benchmark, so the cost of making it is
  // paid once and outside the timing loops.
  static const padded_string log = [] {
    const padded_string& input = corpus("twitter.json");
    std::string lines;
    // Without the corpus the log is empty as well, and bench_log then skips through missing().
    if (input.size() == 0) return padded_string(lines);
    std::string one_round;
    lazy::parser p;
    auto doc = p.parse(input);
    for (lazy::value status : doc["statuses"].as_array()) {
      const auto text = status.source().value;
      // Minifying only removes bytes, so a buffer as long as the source is enough. It is cut to
      // the length actually written before it is appended.
      std::string minified(text.size(), '\0');
      size_t length = 0;
      if (tarnwick::minify(text.data(), text.size(), minified.data(), length) != SUCCESS) break;
      minified.resize(length);
      one_round += minified;
      // The newline ends the record. Minifying has removed the line breaks between tokens, and a
      // JSON string cannot contain a raw one, so each status takes exactly one line.
      one_round += '\n';
    }
    // This is 200 * 1,048,576 = 209,715,200 bytes.
    constexpr size_t target = size_t(200) << 20;
    // Whole rounds are appended until the target is reached, so the text can pass it by less than
    // one round, and reserving one extra round avoids any reallocation. With a round of 500,000
    // bytes, 419 rounds fall short at 209,500,000 and the 420th ends at 210,000,000. The loop also
    // tests for an empty round, which would never bring it closer to the target.
    lines.reserve(target + one_round.size());
    while (lines.size() < target && !one_round.empty()) lines += one_round;
    return padded_string(lines);
  }();
  return log;
}

// ids is a checksum rather than a meaningful sum: it is unsigned, so it wraps modulo 2^64 when
// many large ids are added, and it wraps identically for both readers.
struct log_totals {
  size_t records{0};
  uint64_t ids{0};
  size_t text_bytes{0};
  bool ok{true};
};

// A document that fails to parse ends the pass, and the totals then cover only the records before
// it. A missing id or text clears ok, but the record is still counted.
log_totals log_dom(tarnwick::parser& p, const padded_string& input) {
  log_totals t;
  for (auto doc : p.parse_stream(input)) {
    if (doc.error != SUCCESS) {
      t.ok = false;
      break;
    }
    const auto id = doc.value["id"].get<uint64_t>();
    const auto text = doc.value["text"].get<std::string_view>();
    if (id.error != SUCCESS || text.error != SUCCESS) t.ok = false;
    t.ids += id.value;
    t.text_bytes += text.value.size();
    ++t.records;
  }
  return t;
}

// Stops and counts by the same rules as log_dom, so that the totals can be compared field by
// field.
log_totals log_lazy(lazy::parser& p, const padded_string& input) {
  log_totals t;
  for (tarnwick_result<lazy::document> doc : p.parse_stream(input)) {
    if (doc.error != SUCCESS) {
      t.ok = false;
      break;
    }
    const auto id = doc["id"].get<uint64_t>();
    const auto text = doc["text"].get<std::string_view>();
    if (id.error != SUCCESS || text.error != SUCCESS) t.ok = false;
    t.ids += id.value;
    t.text_bytes += text.value.size();
    ++t.records;
  }
  return t;
}

// Null covers two cases: no kernel is listed under that name, or this processor cannot run it. The
// pointer has to be tested first because the second check dereferences it.
const implementation* kernel_named(const char* name) {
  const implementation* impl = get_available_implementations()[name];
  if (impl == nullptr || !tarnwick::internal::can_run_on_this_processor(*impl)) return nullptr;
  return impl;
}

// Both readers run once before the timing, whichever of them is being measured, so a figure is
// only reported when the two agree on the work. The same parser objects are then reused in every
// iteration.
void bench_tweets(benchmark::State& state, const implementation* kernel, bool lazy_reader) {
  const padded_string& input = corpus("twitter.json");
  if (missing(state, input)) return;
  tarnwick::parser dom_parser(kernel);
  lazy::parser lazy_parser(kernel);
  const tweet_totals a = tweets_dom(dom_parser, input);
  const tweet_totals b = tweets_lazy(lazy_parser, input);
  if (!a.ok || !b.ok || a.name_bytes != b.name_bytes || a.retweets != b.retweets) {
    state.SkipWithError("the two readers disagree");
    return;
  }
  for (auto _ : state) {
    const tweet_totals t = lazy_reader ? tweets_lazy(lazy_parser, input) : tweets_dom(dom_parser, input);
    benchmark::DoNotOptimize(t.name_bytes);
    benchmark::DoNotOptimize(t.retweets);
  }
  // Both readers are credited with the whole input in each iteration, which makes their rates
  // directly comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void bench_coordinates(benchmark::State& state, const implementation* kernel, bool lazy_reader) {
  const padded_string& input = corpus("canada.json");
  if (missing(state, input)) return;
  tarnwick::parser dom_parser(kernel);
  lazy::parser lazy_parser(kernel);
  // An exact comparison of doubles is sound here only because both functions add the same values
  // in the same order.
  if (coordinates_dom(dom_parser, input) != coordinates_lazy(lazy_parser, input)) {
    state.SkipWithError("the two readers disagree");
    return;
  }
  for (auto _ : state) {
    const double sum =
        lazy_reader ? coordinates_lazy(lazy_parser, input) : coordinates_dom(dom_parser, input);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// Counting the tweets: the lazy reader (stage 1, the lookup, the count)
// against stage 1 alone on the kernel's parser object.
void bench_count(benchmark::State& state, const implementation* kernel, bool lazy_reader) {
  const padded_string& input = corpus("twitter.json");
  if (missing(state, input)) return;
  lazy::parser lazy_parser(kernel);
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> impl;
  // The object is created once, before the loop, so its allocation is not part of the stage 1
  // figure.
  if (kernel->create_dom_parser_implementation(input.size(), 1024, impl) != SUCCESS) {
    state.SkipWithError("no parser object");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  // The expected count ties this benchmark to the twitter.json whose statuses array has 100
  // entries. With any other count both variants are skipped, including the one that runs stage 1
  // alone.
  if (lazy_parser.parse(input)["statuses"].count().value != 100) {
    state.SkipWithError("count differs");
    return;
  }
  for (auto _ : state) {
    if (lazy_reader) {
      const auto n = lazy_parser.parse(input)["statuses"].count();
      benchmark::DoNotOptimize(n.value);
    } else {
      const error_code e = impl->stage1(bytes, input.size(), whole_input);
      benchmark::DoNotOptimize(e);
    }
    // Stage 1 leaves its results in the memory of the parser object, not in its return value, so
    // the compiler must assume that this memory is read.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void bench_sum(benchmark::State& state, const implementation* kernel, std::string file,
               bool lazy_reader) {
  const padded_string& input = corpus(file);
  if (missing(state, input)) return;
  tarnwick::parser dom_parser(kernel);
  lazy::parser lazy_parser(kernel);
  // The walk finishes within this statement and leaves only a plain double, so the later parses
  // with the same parser cannot disturb the result.
  const double a = sum_dom(dom_parser.parse(input).value);
  const double b = sum_lazy(lazy_parser.parse(input).value);
  // A NaN from either reader also counts as a disagreement, since it equals nothing.
  if (!(a == b)) {
    state.SkipWithError("the two readers disagree");
    return;
  }
  for (auto _ : state) {
    const double s = lazy_reader ? sum_lazy(lazy_parser.parse(input).value)
                                 : sum_dom(dom_parser.parse(input).value);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void bench_strings(benchmark::State& state, const implementation* kernel, std::string file,
                   bool lazy_reader) {
  const padded_string& input = corpus(file);
  if (missing(state, input)) return;
  tarnwick::parser dom_parser(kernel);
  lazy::parser lazy_parser(kernel);
  // Only the total lengths are compared, not the characters of the strings.
  if (strings_dom(dom_parser.parse(input).value) != strings_lazy(lazy_parser.parse(input).value)) {
    state.SkipWithError("the two readers disagree");
    return;
  }
  for (auto _ : state) {
    const size_t n = lazy_reader ? strings_lazy(lazy_parser.parse(input).value)
                                 : strings_dom(dom_parser.parse(input).value);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The first call also pays for building the log. Each call then reads it completely with both
// readers before timing begins.
void bench_log(benchmark::State& state, const implementation* kernel, bool lazy_reader) {
  const padded_string& input = tweet_log();
  if (missing(state, input)) return;
  tarnwick::parser dom_parser(kernel);
  lazy::parser lazy_parser(kernel);
  const log_totals a = log_dom(dom_parser, input);
  const log_totals b = log_lazy(lazy_parser, input);
  if (!a.ok || !b.ok || a.records != b.records || a.ids != b.ids || a.text_bytes != b.text_bytes) {
    state.SkipWithError("the two readers disagree");
    return;
  }
  for (auto _ : state) {
    const log_totals t = lazy_reader ? log_lazy(lazy_parser, input) : log_dom(dom_parser, input);
    benchmark::DoNotOptimize(t.ids);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The initializer runs during static initialization, so the benchmarks are registered before main
// starts. The value itself only gives the lambda a place to run.
const bool registered = [] {
  for (const char* k : {"icelake", "haswell", "westmere", "fallback"}) {
    const implementation* impl = kernel_named(k);
    // A kernel that is absent or cannot run here registers nothing, so its names do not appear in
    // the results at all.
    if (impl == nullptr) continue;
    const std::string kernel = k;
    benchmark::RegisterBenchmark(("lazy_tweets/dom/" + kernel).c_str(), bench_tweets, impl, false);
    benchmark::RegisterBenchmark(("lazy_tweets/lazy/" + kernel).c_str(), bench_tweets, impl, true);
    benchmark::RegisterBenchmark(("lazy_canada/dom/" + kernel).c_str(), bench_coordinates, impl,
                                 false);
    benchmark::RegisterBenchmark(("lazy_canada/lazy/" + kernel).c_str(), bench_coordinates, impl,
                                 true);
    for (const char* file : tarnwick_bench::corpus_names) {
      const std::string name = tarnwick_bench::short_name(file);
      // Produces names such as lazy_sum/dom/haswell/twitter and lazy_sum/lazy/haswell/twitter,
      // which differ only in the reader.
      for (const bool l : {false, true}) {
        const std::string reader = l ? "lazy/" : "dom/";
        benchmark::RegisterBenchmark(("lazy_sum/" + reader + kernel + "/" + name).c_str(), bench_sum,
                                     impl, std::string(file), l);
        benchmark::RegisterBenchmark(("lazy_strings/" + reader + kernel + "/" + name).c_str(),
                                     bench_strings, impl, std::string(file), l);
      }
    }
    // One iteration passes over the entire log, so milliseconds suit it better than the default
    // nanoseconds.
    benchmark::RegisterBenchmark(("lazy_log/dom/" + kernel).c_str(), bench_log, impl, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lazy_log/lazy/" + kernel).c_str(), bench_log, impl, true)
        ->Unit(benchmark::kMillisecond);
    // For bench_count, false selects stage 1 alone and not the DOM reader.
    benchmark::RegisterBenchmark(("lazy_count/stage1/" + kernel).c_str(), bench_count, impl, false);
    benchmark::RegisterBenchmark(("lazy_count/lazy/" + kernel).c_str(), bench_count, impl, true);
  }
  return true;
}();

}  // namespace
