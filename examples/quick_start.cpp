// The README's usage example as a program, so that it keeps compiling.
#include <tarnwick/tarnwick.h>

#include <cstdio>

int main() {
  tarnwick::parser parser;  // grows its buffers on demand; reuse it
  tarnwick::padded_string json(R"({"name": "tarnwick", "sizes": [1, 2, 3]})");
  auto [root, error] = parser.parse(json);
  if (error != tarnwick::SUCCESS) {
    std::printf("%s at byte %zu\n", tarnwick::error_message(error), parser.error_offset());
    return 1;
  }
  auto object = root.as_object().value;
  std::string_view name = object.find_field("name").value.as_string().value;
  int64_t total = 0;
  for (tarnwick::dom::element size : object.find_field("sizes").value.as_array().value) {
    total += size.as_int64().value;  // INCORRECT_TYPE for a non-integer
  }
  for (tarnwick::dom::member field : object) {
    std::printf("field %.*s\n", static_cast<int>(field.key.size()), field.key.data());
  }
  std::printf("%.*s: %lld\n", static_cast<int>(name.size()), name.data(),
              static_cast<long long>(total));
  std::printf("%s\n", tarnwick::fractured_json(root).c_str());

  // Newline-delimited JSON, one document at a time.
  tarnwick::padded_string lines("{\"id\": 1}\n{\"id\": 2}\n");
  for (auto doc : parser.parse_stream(lines)) {
    if (doc.error) break;
    std::printf("id %lld\n", static_cast<long long>(doc.value.find_field("id").value.as_int64().value));
  }
  return 0;
}
