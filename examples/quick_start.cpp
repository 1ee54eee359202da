// The README's tour of the element view as a program, so that it keeps
// compiling.
#include <tarnwick/tarnwick.h>

#include <algorithm>
#include <cstdio>

int main() {
  tarnwick::parser parser;  // grows its buffers on demand; reuse it
  tarnwick::padded_string json(R"({"name": "tarnwick", "sizes": [1, 2, 3], "nested": {"a/b": [true]}})");
  auto root = parser.parse(json);
  if (root.error != tarnwick::SUCCESS) {
    const tarnwick::text_location at = parser.error_location();
    std::printf("%zu:%zu: %s\n", at.line, at.column, tarnwick::error_message(root.error));
    return 1;
  }
  // Steps chain; the first error goes through to the end.
  std::string_view name = root["name"].get<std::string_view>().value;
  int64_t total = 0;
  for (tarnwick::dom::element size : root["sizes"].get<tarnwick::dom::array>().value) {
    total += size.get<int64_t>().value;  // INCORRECT_TYPE for a non-integer
  }
  bool flag = root.at_pointer("/nested/a~1b/0").get<bool>().value;
  auto missing = root["sizes"].at(7).get<int32_t>();  // INDEX_OUT_OF_BOUNDS
  for (tarnwick::dom::member field : root.get<tarnwick::dom::object>().value) {
    std::printf("field %.*s\n", static_cast<int>(field.key.size()), field.key.data());
  }
  auto sizes = root["sizes"].get<tarnwick::dom::array>().value;
  long odd = std::count_if(sizes.begin(), sizes.end(),
                           [](tarnwick::dom::element e) { return e.get<int64_t>().value % 2 != 0; });
  std::printf("%.*s: %lld, %s, %ld odd, %s\n", static_cast<int>(name.size()), name.data(),
              static_cast<long long>(total), flag ? "true" : "false", odd,
              tarnwick::error_message(missing.error));
  std::printf("%s\n", tarnwick::fractured_json(root).c_str());

  // Newline-delimited JSON, one document at a time.
  tarnwick::padded_string lines("{\"id\": 1}\n{\"id\": 2}\n");
  for (auto doc : parser.parse_stream(lines)) {
    if (doc.error) break;
    std::printf("id %lld\n", static_cast<long long>(doc["id"].get<int64_t>().value));
  }
  return 0;
}
