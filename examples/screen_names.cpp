// The screen name of every status's author in a Twitter API response, one
// per line (the README's example):
//
//   screen_names twitter.json
#include <tarnwick/tarnwick.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: screen_names FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string json{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  tarnwick::parser parser;
  auto statuses = parser.parse(json.data(), json.size())["statuses"].get<tarnwick::dom::array>();
  if (statuses.error) {
    std::cerr << argv[1] << ": " << tarnwick::error_message(statuses.error) << '\n';
    return 1;
  }
  for (tarnwick::dom::element status : statuses.value) {
    auto name = status["user"]["screen_name"].get<std::string_view>();
    if (name.ok()) std::cout << name.value << '\n';
  }
  return 0;
}
