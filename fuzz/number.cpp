// Numbers: from_chars against strtod on every text of the JSON number
// grammar, and the parser of every kernel on the same text, as a root value
// (through the private copy) and inside an array (read in place), against
// the reference's classification (int64, uint64, big integer, double by
// strtod, or an error). Texts outside the grammar must fail in every
// kernel, and from_chars must not read beyond the end it is given.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "json_reference.h"
#include "parse_support.h"
#include "tarnwick/numbers.h"

namespace {

using tarnwick_fuzz::fail;

// A JSON number and nothing else.
bool is_json_number(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (i < n && s[i] == '-') i++;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    i++;
  } else {
    while (digit(i)) i++;
  }
  if (i < n && s[i] == '.') {
    i++;
    if (!digit(i)) return false;
    while (digit(i)) i++;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    if (!digit(i)) return false;
    while (digit(i)) i++;
  }
  return i == n;
}

void check_parse(const std::string& doc, bool keep_big) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  tarnwick_fuzz::ref_value ref;
  tarnwick_fuzz::json_reference reader(bytes, doc.size(), 64, keep_big);
  const bool valid = reader.parse_document(ref);
  const auto& kernels = tarnwick_fuzz::runnable_kernels();
  std::vector<uint64_t> first_tape;
  tarnwick::error_code first_error = tarnwick::SUCCESS;
  for (size_t k = 0; k < kernels.size(); k++) {
    tarnwick_fuzz::padded_copy in(bytes, doc.size(), tarnwick_fuzz::padding_fill(k + doc.size()));
    tarnwick_fuzz::parse_outcome out;
    tarnwick_fuzz::run_parse(*kernels[k], in.data(), in.size(), 64, keep_big, out);
    const bool ok = tarnwick_fuzz::succeeded(out);
    if (ok != valid) {
      fail(valid ? "valid number rejected" : "invalid number accepted",
           kernels[k]->name() + " " + doc + " " + tarnwick_fuzz::describe(out));
    }
    if (ok) {
      std::string why;
      if (!tarnwick_fuzz::same_document(out.doc, ref, why)) fail("number value", kernels[k]->name() + " " + doc + ": " + why);
    }
    // Text of printable ASCII: every kernel must give the same error code.
    const tarnwick::error_code code = out.stage1 != tarnwick::SUCCESS ? out.stage1 : out.stage2;
    if (k == 0) {
      first_error = code;
      first_tape = out.tape;
    } else if (tarnwick_fuzz::stage1_kernels_must_agree(bytes, doc.size()) &&
               (code != first_error || out.tape != first_tape)) {
      fail("kernels disagree on a number", kernels[k]->name() + " " + doc);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // from_chars reads nothing at or beyond `last`: no padding at all.
  {
    char* first = static_cast<char*>(std::malloc(size ? size : 1));
    first[0] = 0;
    if (size) std::memcpy(first, data, size);
    const double bounded = tarnwick::internal::from_chars(first, first + size);
    std::free(first);
    if (is_json_number(text)) {
      const double expected = std::strtod(text.c_str(), nullptr);
      if (std::memcmp(&bounded, &expected, 8) != 0) fail("from_chars(first, last) vs strtod", text);
      const double terminated = tarnwick::internal::from_chars(text.c_str());
      if (std::memcmp(&terminated, &expected, 8) != 0) fail("from_chars(first) vs strtod", text);
    }
  }

  // Only texts of a single token make sense as numbers; anything else is
  // still parsed, and must fail or succeed exactly as the reference says.
  if (size > 400) return 0;
  for (bool keep_big : {false, true}) {
    check_parse(text, keep_big);
    check_parse("[" + text + "]", keep_big);
    check_parse("{\"k\":" + text + ",\"n\":" + text + "}", keep_big);
  }
  return 0;
}
