#ifndef TARNWICK_BENCH_STATUS_H
#define TARNWICK_BENCH_STATUS_H

// The status of the mapping benchmarks: the members of twitter.json's
// statuses that a program typically keeps, for tarnwick (TARNWICK_FIELDS
// here) and for the peers (their own mappings in mapping_peers.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/mapping.h"

namespace bench_model {

struct hashtag {
  std::string text;
  std::array<int64_t, 2> indices;
};
TARNWICK_FIELDS(hashtag, text, indices)

struct account {
  uint64_t id;
  std::string screen_name;
  std::string name;
  uint64_t followers_count;
  bool verified;
};
TARNWICK_FIELDS(account, id, screen_name, name, followers_count, verified)

struct tweet_entities {
  std::vector<hashtag> hashtags;
};
TARNWICK_FIELDS(tweet_entities, hashtags)

struct status {
  uint64_t id;
  std::string id_str;
  std::string text;
  std::string created_at;
  account user;
  uint64_t retweet_count;
  uint64_t favorite_count;
  tweet_entities entities;
  std::optional<uint64_t> in_reply_to_status_id;
};
TARNWICK_FIELDS(status, id, id_str, text, created_at, user, retweet_count, favorite_count, entities,
                in_reply_to_status_id)

// twitter.json's statuses repeated to 100,000, read once; empty without the
// corpus.
const std::vector<status>& many_statuses();
// The text of twitter.json, padded for both readers; empty without it.
const std::string& twitter_text();

}  // namespace bench_model

#endif
