// The string unescaper of every kernel, in its three variants (replacement
// of unpaired surrogates off, on, and the variant that keeps them), against
// a byte-at-a-time model: the same verdict and, on success, the same
// content. The source ends with a closing quote and the promised read-ahead
// area; the destination is exactly as long as the contract asks (content
// never longer than the source, plus one block), so a sanitizer sees any
// access beyond.
#include <string>

#include "fuzz_support.h"
#include "parse_support.h"

namespace {

using tarnwick_fuzz::fail;

enum class variant { strict, replace, wobbly };

uint32_t hex4(const uint8_t* p, bool& ok) {
  uint32_t v;
  ok = tarnwick_fuzz::reference_hex4(p, v);
  return ok ? v : 0;
}


// `src` holds the string's bytes up to and past its closing quote (the
// read-ahead area is readable). False for an invalid escape.
bool model_unescape(const uint8_t* src, variant v, std::string& out) {
  for (;;) {
    const uint8_t c = *src;
    if (c == '"') return true;
    if (c != '\\') {
      out += static_cast<char>(c);
      src++;
      continue;
    }
    const uint8_t e = src[1];
    switch (e) {
      case '"': out += '"'; src += 2; continue;
      case '\\': out += '\\'; src += 2; continue;
      case '/': out += '/'; src += 2; continue;
      case 'b': out += '\b'; src += 2; continue;
      case 'f': out += '\f'; src += 2; continue;
      case 'n': out += '\n'; src += 2; continue;
      case 'r': out += '\r'; src += 2; continue;
      case 't': out += '\t'; src += 2; continue;
      case 'u': break;
      default: return false;
    }
    bool ok;
    const uint32_t cp = hex4(src + 2, ok);
    if (!ok) return false;
    const bool high = cp >= 0xD800 && cp <= 0xDBFF;
    const bool low = cp >= 0xDC00 && cp <= 0xDFFF;
    if (high && src[6] == '\\' && src[7] == 'u') {
      bool ok2;
      const uint32_t lo = hex4(src + 8, ok2);
      if (ok2 && lo >= 0xDC00 && lo <= 0xDFFF) {
        tarnwick_fuzz::reference_put_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
        src += 12;
        continue;
      }
    }
    if (high || low) {
      if (v == variant::strict) return false;
      tarnwick_fuzz::reference_put_utf8(out, v == variant::replace ? 0xFFFD : cp);
      src += 6;
      continue;
    }
    tarnwick_fuzz::reference_put_utf8(out, cp);
    src += 6;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  // The string's body: the input up to its first unescaped quote, then a
  // closing quote (a second one when a backslash would escape the first).
  std::string body;
  size_t backslashes = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '"' && backslashes % 2 == 0) break;
    backslashes = data[i] == '\\' ? backslashes + 1 : 0;
    body += static_cast<char>(data[i]);
  }
  if (backslashes % 2 == 1) body += 'n';  // keep the closing quote unescaped
  body += '"';
  const variant variants[] = {variant::strict, variant::replace, variant::wobbly};
  for (variant v : variants) {
    std::string expected;
    tarnwick_fuzz::padded_copy model_src(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 0);
    const bool ok = model_unescape(model_src.data(), v, expected);
    for (size_t k = 0; k < tarnwick_fuzz::runnable_kernels().size(); k++) {
      const tarnwick::implementation& kernel = *tarnwick_fuzz::runnable_kernels()[k];
      std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
      if (kernel.create_dom_parser_implementation(0, 0, parser) != tarnwick::SUCCESS) fail("create");
      tarnwick_fuzz::padded_copy src(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                     tarnwick_fuzz::padding_fill(k + body.size()));
      const size_t room = body.size() + TARNWICK_PADDING;
      uint8_t* dst = static_cast<uint8_t*>(std::malloc(room));
      const uint8_t* end = v == variant::wobbly ? parser->parse_wobbly_string(src.data(), dst)
                                                : parser->parse_string(src.data(), dst, v == variant::replace);
      if ((end != nullptr) != ok) {
        fail(ok ? "valid string rejected" : "invalid escape accepted", kernel.name());
      }
      if (ok && (static_cast<size_t>(end - dst) != expected.size() ||
                 std::memcmp(dst, expected.data(), expected.size()) != 0)) {
        fail("unescaped content differs", kernel.name());
      }
      std::free(dst);
    }
  }
  return 0;
}
