// The formatter: whatever the options, the text it writes for a parsed
// document parses again (with the library and with the reference reader) to
// the same values. With tables off every value and member is kept as it
// was, in order; with tables on, a table row may list its keys in another
// order, add null for a column it lacks and drop its later duplicates, so
// objects are compared by their first occurrence of each key. The text never
// ends in a newline and no line ends in a space. A failed parse handed to
// the formatter throws tarnwick_error.
#include <map>
#include <string>

#include "fuzz_support.h"
#include "json_reference.h"
#include "tarnwick/error.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"

namespace {

using tarnwick_fuzz::fail;
using tarnwick_fuzz::ref_value;

bool equivalent(const ref_value& a, const ref_value& b, bool tables) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case '"':
    case 'Z': return a.text == b.text;
    case 'l': return a.i == b.i;
    case 'u': return a.u == b.u;
    case 'd': return a.bits == b.bits;
    case '[':
      if (a.items.size() != b.items.size()) return false;
      for (size_t k = 0; k < a.items.size(); k++) {
        if (!equivalent(a.items[k], b.items[k], tables)) return false;
      }
      return true;
    case '{': {
      if (!tables) {
        if (a.keys != b.keys) return false;
        for (size_t k = 0; k < a.items.size(); k++) {
          if (!equivalent(a.items[k], b.items[k], tables)) return false;
        }
        return true;
      }
      std::map<std::string, const ref_value*> first_a, first_b;
      for (size_t k = 0; k < a.keys.size(); k++) first_a.emplace(a.keys[k], &a.items[k]);
      for (size_t k = 0; k < b.keys.size(); k++) first_b.emplace(b.keys[k], &b.items[k]);
      for (const auto& [key, value] : first_a) {
        auto it = first_b.find(key);
        if (it == first_b.end() || !equivalent(*value, *it->second, tables)) return false;
      }
      for (const auto& [key, value] : first_b) {
        if (first_a.count(key) == 0 && value->kind != 'n') return false;
      }
      return true;
    }
    default: return true;  // atoms: the kind says it all
  }
}

tarnwick::fractured_json_options options_from(const uint8_t* data, size_t size) {
  // A cheap hash of the input picks the options, so every input is also
  // tried with unusual limits.
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 1099511628211ull;
  tarnwick::fractured_json_options o;
  o.line_length_limit = (h & 7) == 0 ? 0 : 10 + (h >> 3) % 150;
  o.inline_length_limit = (h >> 11) % 100;
  o.inline_depth_limit = (h >> 18) % 4;
  o.compact_element_depth_limit = (h >> 20) % 3;
  o.indent_width = (h >> 22) % 6;
  o.use_tables = (h >> 25) & 1;
  o.table_min_rows = (h >> 26) % 5;
  o.table_key_similarity = static_cast<double>((h >> 29) % 11) / 10.0;
  o.use_compact_arrays = (h >> 33) & 1;
  o.compact_items_per_row = (h >> 34) % 12;
  o.pad_brackets = (h >> 38) & 1;
  o.space_after_colon = (h >> 39) & 1;
  o.space_after_comma = (h >> 40) & 1;
  return o;
}

void check_text_shape(const std::string& text) {
  if (!text.empty() && text.back() == '\n') fail("formatted text ends in a newline");
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] == ' ' && text[i + 1] == '\n') fail("a formatted line ends in a space");
  }
  if (!text.empty() && text.back() == ' ') fail("formatted text ends in a space");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32768) return 0;
  tarnwick::parser parser(tarnwick_fuzz::runnable_kernels().back(), 0xFFFFFFFF, 1024);
  parser.set_keep_big_integers(true);
  const auto parsed = parser.parse(reinterpret_cast<const char*>(data), size);
  if (parsed.error != tarnwick::SUCCESS) {
    bool threw = false;
    try {
      (void)tarnwick::fractured_json(parsed);
    } catch (const tarnwick::tarnwick_error& e) {
      threw = e.error() == parsed.error;
    }
    if (!threw) fail("formatting a failed parse does not throw its error");
    return 0;
  }
  ref_value original;
  const size_t mark = tarnwick_fuzz::byte_order_mark_length(data, size);
  if (!tarnwick_fuzz::json_reference(data + mark, size - mark, 1024, true).parse_document(original)) {
    fail("the library accepts what the reference rejects");
  }

  const tarnwick::fractured_json_options options = options_from(data, size);
  const std::string text = tarnwick::fractured_json(parsed.value, options);
  check_text_shape(text);
  // The typed overloads write the same text.
  if (auto a = parsed.value.as_array(); a.error == tarnwick::SUCCESS) {
    if (tarnwick::fractured_json(a.value, options) != text) fail("array overload differs");
  }
  if (auto o = parsed.value.as_object(); o.error == tarnwick::SUCCESS) {
    if (tarnwick::fractured_json(o.value, options) != text) fail("object overload differs");
  }

  const uint8_t* out = reinterpret_cast<const uint8_t*>(text.data());
  ref_value again;
  if (!tarnwick_fuzz::json_reference(out, text.size(), 1024, true).parse_document(again)) {
    fail("formatted text is not JSON", text.substr(0, 200));
  }
  if (!equivalent(original, again, options.use_tables)) fail("formatted text changes values", text.substr(0, 200));
  tarnwick::parser reparser(tarnwick_fuzz::runnable_kernels().back(), 0xFFFFFFFF, 1024);
  reparser.set_keep_big_integers(true);
  if (reparser.parse(text.data(), text.size()).error != tarnwick::SUCCESS) {
    fail("the library rejects its own formatted text");
  }
  return 0;
}
