// UTF-8 validation in every kernel: fixed verdicts, the vector block check
// against the byte decoder at every position of a block, and reads that
// stay within the input.
#include <random>
#include <string>
#include <vector>

#include "kernel_helpers.h"

namespace kernels_test {
namespace {

// Checks the UTF-8 verdict of each kernel against three references: verdicts written down by hand,
// the fallback kernel, and a code-point decoder defined here. The table from sequences() feeds
// both the fixed-verdict test and the sweep that slides each sequence over two 64-byte blocks. The
// vector kernels are compared with fallback on those placements and on mutated text, while
// oracle_valid() judges the short exhaustive inputs and the guarded buffers. The last test plants
// a stray continuation byte in real documents and expects the verdict to flip.
struct utf8_case {
  const char* what;
  std::string bytes;
  bool valid;
};

// Sequences of every class the checker distinguishes.
const std::vector<utf8_case>& sequences() {
  // Built on the first call and then shared, so references to the cases stay good for the whole
  // run. The entry with a zero byte gives its length, since conversion from a plain literal would
  // stop at the zero. Literals such as "\xc3" "a" are split because a hex escape would otherwise
  // take the a as a further digit.
  static const std::vector<utf8_case> cases = {
      {"empty", "", true},
      {"ASCII", "hello, world", true},
      {"NUL and DEL", std::string("\x00\x7f", 2), true},
      {"C2 80", "\xc2\x80", true},
      {"DF BF", "\xdf\xbf", true},
      {"C0 80 overlong", "\xc0\x80", false},
      {"C1 BF overlong", "\xc1\xbf", false},
      {"E0 A0 80", "\xe0\xa0\x80", true},
      {"E0 9F BF overlong", "\xe0\x9f\xbf", false},
      {"ED 9F BF", "\xed\x9f\xbf", true},
      {"ED A0 80 surrogate", "\xed\xa0\x80", false},
      {"ED BF BF surrogate", "\xed\xbf\xbf", false},
      {"EF BF BF", "\xef\xbf\xbf", true},
      {"E2 82 AC", "\xe2\x82\xac", true},
      {"F0 90 80 80", "\xf0\x90\x80\x80", true},
      {"F4 8F BF BF", "\xf4\x8f\xbf\xbf", true},
      {"F0 8F BF BF overlong", "\xf0\x8f\xbf\xbf", false},
      {"F4 90 80 80 too large", "\xf4\x90\x80\x80", false},
      {"F5 80 80 80", "\xf5\x80\x80\x80", false},
      {"F8 alone", "\xf8", false},
      {"FF alone", "\xff", false},
      {"80 alone", "\x80", false},
      {"BF alone", "\xbf", false},
      {"C3 then ASCII", "\xc3" "a", false},
      {"C3 alone", "\xc3", false},
      {"E2 82 cut off", "\xe2\x82", false},
      {"F0 9F 98 cut off", "\xf0\x9f\x98", false},
      {"three continuations after a two-byte lead", "\xc3\xa9\x80", false},
      {"four-byte with a fifth continuation", "\xf0\x9f\x98\x80\x80", false},
      {"E2 then ASCII in the third byte", "\xe2\x82" "a", false},
      {"F0 with ASCII in the fourth byte", "\xf0\x9f\x98" "a", false},
      {"lead after lead", "\xc3\xc3\xa9", false},
      {"mixed text", "na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80", true},
  };
  return cases;
}

TEST_P(any_kernel, utf8_fixed_verdicts) {
  for (const utf8_case& c : sequences()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validate(name(), c.bytes), c.valid);
    // The same verdict in the middle of longer ASCII text.
    const std::string padded = std::string(70, 'x') + c.bytes + std::string(70, 'y');
    // The 70 leading bytes move the sequence into the second 64-byte block, and a cut-off sequence
    // now meets a y instead of the end of input. The verdict must not change, because ASCII can
    // neither complete a sequence nor break a complete one.
    EXPECT_EQ(validate(name(), padded), c.valid);
  }
}

TEST_P(any_kernel, utf8_block_boundaries) {
  const std::string euro = "\xe2\x82\xac";
  struct boundary_case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  // Bytes count from 0: 63 letters fill 0 to 62, so the lead E2 lands on 63 and its continuations
  // on 64 and 65. With 126 letters the euro sign covers 126 to 128, and its last byte is alone in
  // a third block. The all-ASCII block after a lead matters because a shortcut for such blocks
  // must still notice the unfinished sequence before it.
  const boundary_case cases[] = {
      {"three-byte lead as byte 63, continuations open the next block",
       std::string(63, 'a') + euro + std::string(10, 'b'), true},
      {"lead as byte 63, then an all-ASCII block", std::string(63, 'a') + "\xe2" + std::string(64, 'b'),
       false},
      {"64 bytes ending in E2 82", std::string(62, 'a') + "\xe2\x82", false},
      {"63 bytes ending in E2 82", std::string(61, 'a') + "\xe2\x82", false},
      {"128 bytes ending in C3", std::string(127, 'a') + "\xc3", false},
      {"129 bytes ending in a complete sequence", std::string(126, 'a') + euro, true},
      {"four-byte sequence split 2/2 across blocks",
       std::string(62, 'a') + "\xf0\x9f\x98\x80" + std::string(70, 'b'), true},
      {"pure ASCII of 1000 bytes", std::string(1000, 'z'), true},
  };
  for (const boundary_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validate(name(), c.bytes), c.valid);
  }
}

// Every sequence, and pairs of them, at every offset of two blocks and in
// inputs whose ends fall on both sides of a block boundary.
TEST_P(vector_kernel, utf8_equals_byte_decoder_at_every_offset) {
  std::vector<std::string> pieces;
  for (const utf8_case& c : sequences()) pieces.push_back(c.bytes);
  pieces.push_back("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  for (const std::string& piece : pieces) {
    for (size_t offset = 0; offset < 130; offset++) {
      // The first total ends the text right after the piece, the others leave spaces behind it. A
      // three-byte piece at offset 62 gives lengths 65, 128 and 200.
      for (size_t total : {offset + piece.size(), size_t{64}, size_t{128}, size_t{200}}) {
        // A total too short for the piece must be passed over: replace() would lengthen the text,
        // or throw once the offset lies beyond its end.
        if (total < offset + piece.size()) continue;
        std::string text(total, ' ');
        text.replace(offset, piece.size(), piece);
        SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(total) +
                     ": " + hex(piece));
        ASSERT_EQ(validate(name(), text), validate("fallback", text));
      }
    }
  }
}

// Random mutations of valid text: flipped, inserted and deleted bytes.
TEST_P(vector_kernel, utf8_equals_byte_decoder_on_mutated_text) {
  const char* alphabet[] = {"a", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf",
                            "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "\x7f"};
  // A generator seeded per round lets a failing text be rebuilt from the seed in the trace alone.
  for (uint64_t seed = 1; seed <= 3000; seed++) {
    std::mt19937_64 rng(seed);
    std::string text;
    const size_t target = rng() % 300;
    while (text.size() < target) text += alphabet[rng() % 9];
    const int mutations = static_cast<int>(rng() % 3);
    // Deleting can empty the text, and the modulus below would then be zero.
    for (int m = 0; m < mutations && !text.empty(); m++) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          // The new byte may leave the text valid, which is why the two verdicts are compared and
          // no failure is expected outright.
          text[at] = static_cast<char>(rng());
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(0x80 | (rng() & 0x7F)));
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + hex(text));
    ASSERT_EQ(validate(name(), text), validate("fallback", text));
  }
}

// The decoder itself against a straightforward code-point oracle, on every
// two-byte combination behind each lead and a sample of longer ones.
bool oracle_valid(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (b < 0x80) {
      i++;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      cp = b & 0x07;
    } else {
      // Stray continuations 80 to BF and the bytes F8 to FF match none of the lead patterns.
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++) {
      const uint8_t c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length, so the first two entries only fill places. E0 9F BF decodes to
    // 0x7FF, below the 0x800 that three bytes require, and is overlong; ED A0 80 gives 0xD800, a
    // surrogate; F4 90 80 80 gives 0x110000, above the limit.
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

TEST_P(any_kernel, utf8_equals_code_point_oracle) {
  for (int lead = 0x80; lead < 0x100; lead++) {
    for (int second = 0; second < 0x100; second++) {
      for (const char* rest : {"", "\x80", "\xbf\x80", "\x80\xbf", "a", "\x90\x80"}) {
        std::string s;
        s += static_cast<char>(lead);
        // Appended as a character, so a second byte of 0x00 becomes part of the input instead of
        // ending it.
        s += static_cast<char>(second);
        s += rest;
        SCOPED_TRACE(hex(s));
        ASSERT_EQ(validate(name(), s), oracle_valid(s));
      }
    }
  }
}

TEST_P(any_kernel, utf8_reads_nothing_beyond_the_input) {
  std::mt19937_64 rng(7);
  for (size_t len = 1; len <= 200; len++) {
    std::string text;
    while (text.size() < len) text += (rng() % 4 == 0) ? "\xe2\x82\xac" : "ab";
    // The cut may fall inside a euro sign and leave E2 or E2 82 at the end, so both verdicts
    // occur.
    text.resize(len);
    tarnwick_test::guarded_buffer buf(text);
    SCOPED_TRACE("length " + std::to_string(len));
    const bool verdict = tarnwick_test::kernel(name())->validate_utf8(
        reinterpret_cast<const char*>(buf.data()), buf.size());
    EXPECT_EQ(verdict, oracle_valid(text));
  }
}

TEST_P(any_kernel, utf8_corpora) {
  TARNWICK_REQUIRE_DATA();
  for (const char* file : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    auto text = tarnwick_test::read_file(tarnwick_test::data_path(std::string("benchmark-corpus/") + file));
    ASSERT_TRUE(text.has_value()) << file;
    SCOPED_TRACE(file);
    EXPECT_TRUE(validate(name(), *text));
    // One stray continuation byte anywhere breaks it.
    std::string broken = *text;
    // The search moves on until two neighbouring bytes are ASCII, and needs such a pair in the
    // second half of the file. Overwriting the latter then robs no sequence of a byte, and the new
    // 0x80 has no lead before it that could claim it.
    size_t at = broken.size() / 2;
    while (static_cast<uint8_t>(broken[at - 1]) >= 0x80 || static_cast<uint8_t>(broken[at]) >= 0x80) at++;
    broken[at] = '\x80';
    EXPECT_FALSE(validate(name(), broken));
  }
}

}  // namespace
}  // namespace kernels_test
