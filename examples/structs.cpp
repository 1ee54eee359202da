// Reads the statuses of a file shaped like the twitter corpus into the
// program's own structs, changes them, and writes them back as JSON:
//
//   structs twitter.json > changed.json
//
// The structs name the members they map with TARNWICK_FIELDS; members the
// structs do not list are ignored when reading, and a std::optional member
// may be missing or null. Prints the first status written back and a
// summary on stderr.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/mapping.h"
#include "tarnwick/parser.h"

namespace feed {

struct account {
  uint64_t id;
  std::string screen_name;
  std::string name;
  uint64_t followers_count;
  bool verified;
};
TARNWICK_FIELDS(account, id, screen_name, name, followers_count, verified)

struct hashtag {
  std::string text;
  std::vector<int> indices;
};
TARNWICK_FIELDS(hashtag, text, indices)

struct tweet_entities {
  std::vector<hashtag> hashtags;
};
TARNWICK_FIELDS(tweet_entities, hashtags)

struct status {
  uint64_t id;
  std::string text;
  std::string created_at;
  account user;
  uint64_t retweet_count;
  std::optional<uint64_t> in_reply_to_status_id;
  tweet_entities entities;
};
TARNWICK_FIELDS(status, id, text, created_at, user, retweet_count, in_reply_to_status_id, entities)

struct timeline {
  std::vector<status> statuses;
};
TARNWICK_FIELDS(timeline, statuses)

}  // namespace feed

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string json = text.str();

  tarnwick::parser parser;
  std::string where;
  auto read = parser.parse(json.data(), json.size()).get<feed::timeline>(&where);
  if (read.error != tarnwick::SUCCESS) {
    std::fprintf(stderr, "%s: at '%s': %s\n", argv[1], where.c_str(),
                 tarnwick::error_message(read.error));
    return 1;
  }
  feed::timeline& timeline = read.value;

  // Change them: every hashtag in upper case, one more retweet, and no
  // replies.
  size_t hashtags = 0;
  for (feed::status& s : timeline.statuses) {
    for (feed::hashtag& h : s.entities.hashtags) {
      for (char& c : h.text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      ++hashtags;
    }
    s.retweet_count += 1;
    s.in_reply_to_status_id.reset();
  }

  // Write them back: the whole timeline, and the first status on its own.
  const std::string out = tarnwick::to_json(timeline);
  if (!timeline.statuses.empty()) std::cout << tarnwick::to_json(timeline.statuses[0]) << '\n';
  std::cerr << timeline.statuses.size() << " statuses, " << hashtags << " hashtags, "
            << out.size() << " bytes written back\n";

  // What was written reads back into the same structs.
  auto again = parser.parse(out.data(), out.size()).get<feed::timeline>();
  if (again.error != tarnwick::SUCCESS || tarnwick::to_json(again.value) != out) {
    std::fprintf(stderr, "the text written back does not read back the same\n");
    return 1;
  }
  return 0;
}
