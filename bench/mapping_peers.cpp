// The peers of mapping_bench.cpp, with the same status struct, each in the
// way its documentation shows (compiled -O2, see CMakeLists.txt):
//
//   mapping_write/nlohmann/statuses        json j = statuses (type macros), j.dump()
//   mapping_write/boost_json/statuses      value_from (tag_invoke), serialize
//   mapping_write/rapidjson_writer/statuses  Writer<StringBuffer> called by hand
//   mapping_read/nlohmann/twitter          json::parse, ["statuses"].get<std::vector<status>>()
//   mapping_read/boost_json/twitter        parse, value_to<std::vector<status>>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "status.h"

#if defined(TARNWICK_BENCH_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
#include <boost/json.hpp>
#endif
#if defined(TARNWICK_BENCH_RAPIDJSON)
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

#if defined(TARNWICK_BENCH_NLOHMANN)
namespace nlohmann {
// Lets the macros below treat an optional member like any other: an empty optional becomes JSON
// null, a filled one its bare value. The specialization has to be declared before the first
// conversion of an optional is instantiated.
template <class T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& j, const std::optional<T>& v) {
    if (v) {
      j = *v;
    } else {
      j = nullptr;
    }
  }
  static void from_json(const json& j, std::optional<T>& v) {
    // Null has to be caught first, since get<uint64_t>() throws on it. The reset also clears any
    // value v held before the call.
    if (j.is_null()) {
      v.reset();
    } else {
      v = j.get<T>();
    }
  }
};
}  // namespace nlohmann
#endif

namespace bench_model {

#if defined(TARNWICK_BENCH_NLOHMANN)
// These macros must stand in bench_model, because the library finds the generated functions by
// argument-dependent lookup. The member names double as JSON keys, and reading throws when a key
// is absent. nlohmann::json sorts object keys, so the text does not follow the order listed here.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(hashtag, text, indices)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(account, id, screen_name, name, followers_count, verified)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(tweet_entities, hashtags)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(status, id, id_str, text, created_at, user, retweet_count,
                                   favorite_count, entities, in_reply_to_status_id)
#endif

#if defined(TARNWICK_BENCH_BOOST_JSON)
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv, const hashtag& h) {
  // A braced list of pairs that each start with a string becomes an object. With text "x" and
  // indices 3 and 9 this gives {"text":"x","indices":[3,9]}.
  jv = {{"text", h.text}, {"indices", boost::json::value_from(h.indices)}};
}
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv, const account& a) {
  jv = {{"id", a.id},
        {"screen_name", a.screen_name},
        {"name", a.name},
        {"followers_count", a.followers_count},
        {"verified", a.verified}};
}
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv,
                const tweet_entities& e) {
  jv = {{"hashtags", boost::json::value_from(e.hashtags)}};
}
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv, const status& s) {
  // Starting from null keeps the key in the output even when the optional is empty, which the
  // reader below relies on.
  boost::json::value reply = nullptr;
  if (s.in_reply_to_status_id) reply = *s.in_reply_to_status_id;
  jv = {{"id", s.id},
        {"id_str", s.id_str},
        {"text", s.text},
        {"created_at", s.created_at},
        {"user", boost::json::value_from(s.user)},
        {"retweet_count", s.retweet_count},
        {"favorite_count", s.favorite_count},
        {"entities", boost::json::value_from(s.entities)},
        {"in_reply_to_status_id", reply}};
}

// The value_to overloads throw when the value is not an object or a key is missing; extra keys are
// ignored.
hashtag tag_invoke(const boost::json::value_to_tag<hashtag>&, const boost::json::value& jv) {
  const boost::json::object& o = jv.as_object();
  return hashtag{boost::json::value_to<std::string>(o.at("text")),
                 boost::json::value_to<std::array<int64_t, 2>>(o.at("indices"))};
}
account tag_invoke(const boost::json::value_to_tag<account>&, const boost::json::value& jv) {
  const boost::json::object& o = jv.as_object();
  // Aggregate initialization goes by position, so these must follow the member order in status.h.
  // Swapping screen_name and name would still compile and silently exchange them.
  return account{boost::json::value_to<uint64_t>(o.at("id")),
                 boost::json::value_to<std::string>(o.at("screen_name")),
                 boost::json::value_to<std::string>(o.at("name")),
                 boost::json::value_to<uint64_t>(o.at("followers_count")),
                 boost::json::value_to<bool>(o.at("verified"))};
}
tweet_entities tag_invoke(const boost::json::value_to_tag<tweet_entities>&,
                          const boost::json::value& jv) {
  // The vector conversion calls the hashtag overload for each element; an empty array gives an
  // empty vector.
  return tweet_entities{boost::json::value_to<std::vector<hashtag>>(jv.as_object().at("hashtags"))};
}
status tag_invoke(const boost::json::value_to_tag<status>&, const boost::json::value& jv) {
  const boost::json::object& o = jv.as_object();
  // The key must be present even for a status that is no reply: at() throws on a missing key,
  // while a null value yields an empty optional.
  const boost::json::value& reply = o.at("in_reply_to_status_id");
  return status{boost::json::value_to<uint64_t>(o.at("id")),
                boost::json::value_to<std::string>(o.at("id_str")),
                boost::json::value_to<std::string>(o.at("text")),
                boost::json::value_to<std::string>(o.at("created_at")),
                boost::json::value_to<account>(o.at("user")),
                boost::json::value_to<uint64_t>(o.at("retweet_count")),
                boost::json::value_to<uint64_t>(o.at("favorite_count")),
                boost::json::value_to<tweet_entities>(o.at("entities")),
                reply.is_null() ? std::optional<uint64_t>()
                                : std::optional<uint64_t>(boost::json::value_to<uint64_t>(reply))};
}
#endif

}  // namespace bench_model

namespace {

using bench_model::status;

#if defined(TARNWICK_BENCH_RAPIDJSON)
template <class W>
void write_string(W& w, const std::string& s) {
  // Passing the length avoids a scan for the terminator and keeps embedded null characters. The
  // size must fit SizeType, which is 32 bits unless configured otherwise.
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Streams one status straight into the writer, with no tree in between. Inside an object, each Key
// must be followed by exactly one value, and each Start needs its matching End, or the writer's
// nesting state is wrong.
template <class W>
void write_status(W& w, const status& s) {
  w.StartObject();
  w.Key("id");
  w.Uint64(s.id);
  w.Key("id_str");
  write_string(w, s.id_str);
  w.Key("text");
  write_string(w, s.text);
  w.Key("created_at");
  write_string(w, s.created_at);
  w.Key("user");
  w.StartObject();
  w.Key("id");
  w.Uint64(s.user.id);
  w.Key("screen_name");
  write_string(w, s.user.screen_name);
  w.Key("name");
  write_string(w, s.user.name);
  w.Key("followers_count");
  w.Uint64(s.user.followers_count);
  w.Key("verified");
  w.Bool(s.user.verified);
  w.EndObject();
  w.Key("retweet_count");
  w.Uint64(s.retweet_count);
  w.Key("favorite_count");
  w.Uint64(s.favorite_count);
  w.Key("entities");
  w.StartObject();
  w.Key("hashtags");
  w.StartArray();
  // With no hashtags the loop writes nothing and the member comes out as [].
  for (const bench_model::hashtag& h : s.entities.hashtags) {
    w.StartObject();
    w.Key("text");
    write_string(w, h.text);
    w.Key("indices");
    w.StartArray();
    // The indices are signed in status.h, hence Int64 here and Uint64 for the ids and counts.
    w.Int64(h.indices[0]);
    w.Int64(h.indices[1]);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("in_reply_to_status_id");
  if (s.in_reply_to_status_id) {
    w.Uint64(*s.in_reply_to_status_id);
  } else {
    w.Null();
  }
  w.EndObject();
}
#endif

// The callable serializes all statuses and returns the length of its text.
template <class F>
void bench_peer_write(benchmark::State& state, F&& write) {
  const std::vector<status>& statuses = bench_model::many_statuses();
  if (statuses.empty()) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  size_t output = 0;
  // The input is constant, so the last length stands for every iteration: 10 iterations of 5,000
  // bytes report 50,000. Writing is thus measured in output bytes, reading in input bytes.
  for (auto _ : state) output = write(statuses);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
}

template <class F>
void bench_peer_read(benchmark::State& state, F&& read) {
  const std::string& text = bench_model::twitter_text();
  if (text.empty()) {
    state.SkipWithError("twitter.json not found (set TARNWICK_TEST_DATA)");
    return;
  }
  size_t count = 0;
  for (auto _ : state) count = read(text);
  // Shows how many statuses were read, so runs of different libraries can be compared for equal
  // work.
  state.counters["statuses"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void register_all() {
#if defined(TARNWICK_BENCH_NLOHMANN)
  benchmark::RegisterBenchmark("mapping_write/nlohmann/statuses", [](benchmark::State& state) {
    bench_peer_write(state, [](const std::vector<status>& statuses) {
      // Building the tree and destroying it are timed along with dump(). Brace initialization
      // could wrap the array in another one.
      const nlohmann::json j = statuses;
      std::string text = j.dump();
      benchmark::DoNotOptimize(text.data());
      return text.size();
    });
  });
  benchmark::RegisterBenchmark("mapping_read/nlohmann/twitter", [](benchmark::State& state) {
    bench_peer_read(state, [](const std::string& text) {
      // If "statuses" were missing, operator[] would insert null and get would throw. The result
      // owns its strings, so it outlives the temporary tree.
      std::vector<status> statuses = nlohmann::json::parse(text)["statuses"].get<std::vector<status>>();
      benchmark::DoNotOptimize(statuses.data());
      return statuses.size();
    });
  });
#endif
#if defined(TARNWICK_BENCH_BOOST_JSON)
  benchmark::RegisterBenchmark("mapping_write/boost_json/statuses", [](benchmark::State& state) {
    bench_peer_write(state, [](const std::vector<status>& statuses) {
      const boost::json::value v = boost::json::value_from(statuses);
      std::string text = boost::json::serialize(v);
      benchmark::DoNotOptimize(text.data());
      return text.size();
    });
  });
  benchmark::RegisterBenchmark("mapping_read/boost_json/twitter", [](benchmark::State& state) {
    bench_peer_read(state, [](const std::string& text) {
      std::vector<status> statuses =
          boost::json::value_to<std::vector<status>>(boost::json::parse(text).at("statuses"));
      benchmark::DoNotOptimize(statuses.data());
      return statuses.size();
    });
  });
#endif
#if defined(TARNWICK_BENCH_RAPIDJSON)
  benchmark::RegisterBenchmark("mapping_write/rapidjson_writer/statuses", [](benchmark::State& state) {
    bench_peer_write(state, [](const std::vector<status>& statuses) {
      // The writer keeps a reference to the buffer, so the buffer is declared first. A new one per
      // call puts its growth inside the timing.
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
      w.StartArray();
      for (const status& s : statuses) write_status(w, s);
      w.EndArray();
      benchmark::DoNotOptimize(buffer.GetString());
      return buffer.GetSize();
    });
  });
#endif
}

// Initializing this constant registers the cases before main runs; the comma expression supplies
// the int. No corpus is loaded here, as the data is fetched when a case runs.
[[maybe_unused]] const int registered = (register_all(), 0);

}  // namespace
