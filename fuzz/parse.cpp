// Full parse in every kernel, held against a reference reader and against
// each other:
//  - every kernel accepts exactly what the reference accepts, and its tape
//    holds the reference's values;
//  - the vector kernels agree with each other in everything (indexes,
//    results, tape, string records);
//  - every vector kernel agrees with fallback wherever the two stage 1
//    designs must agree, and stage 2 agrees whenever the indexes do;
//  - the host parser gives the same result as the parser object, with an
//    error offset inside the input;
//  - the bytes of the read-ahead area never matter (each kernel sees other
//    padding bytes);
//  - the compact text of every accepted document parses back, in the same
//    kernel, to the very same tape and string records, and kernels that
//    built the same document write the same text.
#include <memory>
#include <string>
#include <vector>

#include "parse_support.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"

namespace {

using tarnwick_fuzz::fail;
using tarnwick_fuzz::parse_outcome;

constexpr size_t depth_limit = 64;

// Every kernel accepts exactly what the reference accepts (where the
// kernels may differ on invalid input, none of them may take it for valid),
// with the reference's values.
void check_against_reference(const tarnwick::implementation& kernel, const parse_outcome& got,
                             bool valid, const tarnwick_fuzz::ref_value& ref) {
  if (valid != tarnwick_fuzz::succeeded(got)) {
    fail(valid ? "valid document rejected" : "invalid document accepted",
         kernel.name() + " " + tarnwick_fuzz::describe(got));
  }
  if (!valid) return;
  std::string why;
  if (!tarnwick_fuzz::same_document(got.doc, ref, why)) {
    fail("value differs from reference", kernel.name() + " " + why);
  }
}

void check_host_parser(const tarnwick::implementation* kernel, const uint8_t* data, size_t size,
                       bool keep_big, const parse_outcome& expected) {
  tarnwick::parser parser(kernel, 0xFFFFFFFF, depth_limit);
  parser.set_keep_big_integers(keep_big);
  // Twice: the second parse reuses every buffer of the first.
  for (int round = 0; round < 2; round++) {
    const auto result = parser.parse(reinterpret_cast<const char*>(data), size);
    const tarnwick::error_code want =
        expected.stage1 != tarnwick::SUCCESS ? expected.stage1 : expected.stage2;
    if (result.error != want) {
      fail("host parser result differs", std::to_string(result.error) + " vs " + std::to_string(want));
    }
    if (result.error == tarnwick::SUCCESS) {
      const tarnwick::dom::document& doc = parser.current_document();
      const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
      if (std::vector<uint64_t>(doc.tape_words, doc.tape_words + total) != expected.tape) {
        fail("host parser tape differs");
      }
      if (result.value.tape_index != 1) fail("root element index");
    } else if (parser.error_offset() > size) {
      fail("error offset beyond the input", std::to_string(parser.error_offset()));
    } else {
      // A fault that stage 1 finds is located at the byte its code names.
      const size_t at = parser.error_offset();
      const int c = at < size ? data[at] : -1;
      const bool fits = result.error == tarnwick::UNCLOSED_STRING   ? c == '"'
                        : result.error == tarnwick::UNESCAPED_CHARS ? c >= 0 && c < 0x20
                        : result.error == tarnwick::UTF8_ERROR      ? c >= 0x80
                                                                    : true;
      if (!fits) {
        fail("error located at a byte its code is not about",
             kernel->name() + " " + std::to_string(result.error) + " at " + std::to_string(at));
      }
    }
  }
}

// One parser per kernel that lives across inputs: whatever it parsed before
// (and however that ended), it must give what a fresh parser gives.
void check_long_lived_parser(size_t k, const uint8_t* data, size_t size, bool keep_big,
                             const parse_outcome& expected) {
  static std::vector<std::unique_ptr<tarnwick::parser>> parsers;
  const auto& kernels = tarnwick_fuzz::runnable_kernels();
  if (parsers.empty()) {
    for (const tarnwick::implementation* kernel : kernels) {
      parsers.emplace_back(new tarnwick::parser(kernel, 0xFFFFFFFF, depth_limit));
    }
  }
  tarnwick::parser& parser = *parsers[k];
  parser.set_keep_big_integers(keep_big);
  const tarnwick::padded_string input(reinterpret_cast<const char*>(data), size);
  const auto result = parser.parse(input);
  const tarnwick::error_code want =
      expected.stage1 != tarnwick::SUCCESS ? expected.stage1 : expected.stage2;
  if (result.error != want) fail("a reused parser gives another result", kernels[k]->name());
  if (result.error == tarnwick::SUCCESS) {
    const tarnwick::dom::document& doc = parser.current_document();
    const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
    if (std::vector<uint64_t>(doc.tape_words, doc.tape_words + total) != expected.tape ||
        std::string(reinterpret_cast<const char*>(doc.string_bytes), expected.strings.size()) !=
            expected.strings) {
      fail("a reused parser writes another document", kernels[k]->name());
    }
  }
  // Leave the parser in the middle of a stream now and then: the next parse
  // must not care.
  if (size % 3 == 0) {
    auto stream = parser.parse_stream(input, 1 + size % 17);
    auto it = stream.begin();
    if (it != stream.end()) ++it;
  }
}

void check_to_json(const std::vector<const tarnwick::implementation*>& kernels,
                   const std::vector<parse_outcome>& outcomes, bool keep_big) {
  size_t first = outcomes.size();
  std::string first_text;
  for (size_t k = 0; k < kernels.size(); k++) {
    const parse_outcome& o = outcomes[k];
    if (!tarnwick_fuzz::succeeded(o)) continue;
    const std::string text = tarnwick::to_json(o.doc.root());
    tarnwick_fuzz::padded_copy input(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                     tarnwick_fuzz::padding_fill(k + text.size()));
    parse_outcome again;
    tarnwick_fuzz::run_parse(*kernels[k], input.data(), input.size(), depth_limit, keep_big, again);
    if (!tarnwick_fuzz::succeeded(again)) {
      fail("to_json text does not parse", kernels[k]->name() + " " + tarnwick_fuzz::describe(again));
    }
    if (again.tape != o.tape || again.strings != o.strings) {
      fail("to_json text parses to another document", kernels[k]->name());
    }
    if (first == outcomes.size()) {
      first = k;
      first_text = text;
    } else if (o.tape == outcomes[first].tape && o.strings == outcomes[first].strings &&
               text != first_text) {
      fail("to_json text differs between kernels", kernels[k]->name() + " / " + kernels[first]->name());
    }
  }
}

void run_all(const uint8_t* data, size_t size, bool keep_big, bool* saw_big) {
  const auto& kernels = tarnwick_fuzz::runnable_kernels();
  const bool must_agree = tarnwick_fuzz::stage1_kernels_must_agree(data, size);
  std::vector<parse_outcome> outcomes(kernels.size());
  for (size_t k = 0; k < kernels.size(); k++) {
    tarnwick_fuzz::padded_copy input(data, size, tarnwick_fuzz::padding_fill(k + size));
    tarnwick_fuzz::run_parse(*kernels[k], input.data(), input.size(), depth_limit, keep_big,
                             outcomes[k]);
  }
  tarnwick_fuzz::ref_value ref;
  tarnwick_fuzz::json_reference reader(data, size, depth_limit, keep_big);
  const bool valid = reader.parse_document(ref);
  if (saw_big != nullptr) *saw_big = reader.saw_big_integer();
  for (size_t k = 0; k < kernels.size(); k++) {
    check_against_reference(*kernels[k], outcomes[k], valid, ref);
  }
  const parse_outcome& reference = outcomes[0];  // fallback
  for (size_t k = 1; k < kernels.size(); k++) {
    const parse_outcome& o = outcomes[k];
    const std::string who = kernels[k]->name() + ": " + tarnwick_fuzz::describe(o) + " / fallback " +
                            tarnwick_fuzz::describe(reference);
    if (k >= 2 && !tarnwick_fuzz::same_outcome(o, outcomes[1])) {
      fail("vector kernels differ", who + " / " + kernels[1]->name() + " " +
                                        tarnwick_fuzz::describe(outcomes[1]));
    }
    if (must_agree && !tarnwick_fuzz::same_outcome(o, reference)) fail("kernel differs from fallback", who);
    if (o.stage1 == tarnwick::SUCCESS && reference.stage1 == tarnwick::SUCCESS &&
        o.indexes == reference.indexes &&
        (o.stage2 != reference.stage2 || o.tape != reference.tape || o.strings != reference.strings)) {
      fail("stage 2 differs on equal indexes", who);
    }
  }
  // The host parser skips a leading byte-order mark, which the parser
  // object reads as it is: the host's results are those of the rest.
  const size_t mark = tarnwick_fuzz::byte_order_mark_length(data, size);
  if (mark != 0) {
    for (size_t k = 0; k < kernels.size(); k++) {
      tarnwick_fuzz::padded_copy input(data + mark, size - mark, tarnwick_fuzz::padding_fill(k));
      tarnwick_fuzz::run_parse(*kernels[k], input.data(), input.size(), depth_limit, keep_big,
                               outcomes[k]);
    }
  }
  for (size_t k = 0; k < kernels.size(); k++) check_long_lived_parser(k, data, size, keep_big, outcomes[k]);
  check_to_json(kernels, outcomes, keep_big);
  // The host API over the best kernel, and over fallback on small inputs.
  check_host_parser(kernels.back(), data, size, keep_big, outcomes.back());
  if (size < 4096) check_host_parser(kernels.front(), data, size, keep_big, outcomes.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool saw_big = false;
  run_all(data, size, false, &saw_big);
  // Integers beyond 64 bits are rejected by default; kept, they must come
  // back exactly as written.
  if (saw_big) run_all(data, size, true, nullptr);
  return 0;
}
