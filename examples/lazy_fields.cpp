// Prints the screen name and retweet count of every tweet of a file shaped
// like the twitter corpus ({"statuses": [{"user": {"screen_name": ...},
// "retweet_count": ...}, ...]}), reading nothing else: the lazy reader
// indexes the input and converts only the two fields of each tweet.
//
//   lazy_fields twitter.json

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tarnwick/lazy.h"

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
  const tarnwick::padded_string json(text.str());

  tarnwick::lazy::parser parser;
  const auto doc = parser.parse(json);
  if (doc.error != tarnwick::SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", argv[1], tarnwick::error_message(doc.error));
    return 1;
  }
  size_t tweets = 0;
  for (tarnwick::lazy::value tweet : doc["statuses"].as_array()) {
    // One check per tweet: the first error on the way is carried through.
    const auto name = tweet["user"]["screen_name"].get<std::string_view>();
    const auto retweets = tweet["retweet_count"].get<uint64_t>();
    if (name.error != tarnwick::SUCCESS || retweets.error != tarnwick::SUCCESS) {
      const tarnwick::error_code e = name.error != tarnwick::SUCCESS ? name.error : retweets.error;
      std::fprintf(stderr, "%s: tweet %zu: %s\n", argv[1], tweets, tarnwick::error_message(e));
      return 1;
    }
    std::cout << name.value << ' ' << retweets.value << '\n';
    ++tweets;
  }
  std::cerr << tweets << " tweets\n";
  return 0;
}
