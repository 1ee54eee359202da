/*
 * Drives the stage-1 C interface from C++: a context is created, run over a window of text, and
 * destroyed by a smart pointer. A run returns 0 with positions and a count, a positive code for
 * bad input, or a negative code for a bad call. Tests reuse one context across runs, including
 * after failures, so state left by one run must not disturb the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/stage1.h"

namespace {

struct context_deleter {
  void operator()(tarnwick_stage1_context* ctx) const { tarnwick_stage1_destroy(ctx); }
};
using context_ptr = std::unique_ptr<tarnwick_stage1_context, context_deleter>;

context_ptr make_context(uint32_t capacity) {
  return context_ptr(tarnwick_stage1_create(capacity));
}

// The window runs from offset to the end of text, so offset must not exceed text.size() or the
// unsigned length wraps. The size of out, not its capacity, is the limit passed on.
int32_t run(tarnwick_stage1_context* ctx, const std::string& text, uint32_t offset,
            std::vector<uint32_t>& out, uint32_t& count) {
  return tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>(text.data()), offset,
                             static_cast<uint32_t>(text.size() - offset), out.data(),
                             static_cast<uint32_t>(out.size()), &count);
}

TEST(c_interface, indexes_and_offsets) {
  context_ptr ctx = make_context(16);
  ASSERT_NE(ctx, nullptr);
  std::vector<uint32_t> out(16, 0xAAAAAAAA);
  uint32_t count = 0;
  ASSERT_EQ(run(ctx.get(), "[1, 2]", 0, out, count), 0);
  // The five positions are the bracket at 0, the 1 at 1, the comma at 2, the 2 at 4 and the
  // closing bracket at 5; the space at 3 gets none.
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 5),
            (std::vector<uint32_t>{0, 1, 2, 4, 5}));
  // The trailing entries of the index array are not handed out.
  EXPECT_EQ(out[5], 0xAAAAAAAAu);

  // A window ten bytes into a larger buffer gives positions in that buffer.
  std::string framed = "xxxxxxxxxx[1, 2]";
  ASSERT_EQ(run(ctx.get(), framed, 10, out, count), 0);
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 5),
            (std::vector<uint32_t>{10, 11, 12, 14, 15}));
}

TEST(c_interface, output_capacity_is_checked_exactly) {
  context_ptr ctx = make_context(16);
  // Five slots for five positions: an exact fit must succeed without spare room.
  std::vector<uint32_t> out(5, 7);
  uint32_t count = 1234;
  EXPECT_EQ(run(ctx.get(), "[1, 2]", 0, out, count), 0);
  EXPECT_EQ(count, 5u);
  std::vector<uint32_t> small(4, 7);
  // Resetting count to a marker shows that the failed run leaves both count and the array
  // untouched.
  count = 1234;
  EXPECT_EQ(run(ctx.get(), "[1, 2]", 0, small, count), -2);
  EXPECT_EQ(count, 1234u);
  EXPECT_EQ(small, std::vector<uint32_t>(4, 7));
  EXPECT_STREQ(tarnwick_stage1_error_message(-2), "output buffer too small");
}

TEST(c_interface, null_context_and_errors) {
  std::vector<uint32_t> out(8);
  uint32_t count = 0;
  EXPECT_EQ(tarnwick_stage1_run(nullptr, reinterpret_cast<const uint8_t*>("[]"), 0, 2, out.data(),
                                8, &count),
            -1);
  EXPECT_STREQ(tarnwick_stage1_error_message(-1), "null or invalid context");
  tarnwick_stage1_destroy(nullptr);

  context_ptr ctx = make_context(0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(tarnwick_stage1_run(ctx.get(), reinterpret_cast<const uint8_t*>(""), 0, 0, out.data(),
                                8, &count),
            13);  // EMPTY
  EXPECT_EQ(run(ctx.get(), "\"abc", 0, out, count), 15);  // UNCLOSED_STRING
  EXPECT_EQ(run(ctx.get(), "[\"\xff\"]", 0, out, count), 11);  // UTF8_ERROR
  // Created with capacity 0, the context grows for any later input.
  std::string big(5000, ' ');
  // One digit among 5000 bytes of spaces yields a single position, 4000.
  big[4000] = '7';
  ASSERT_EQ(run(ctx.get(), big, 0, out, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(out[0], 4000u);
}

TEST(c_interface, messages_for_every_code) {
  EXPECT_STREQ(tarnwick_stage1_error_message(0), "SUCCESS: No error");
  EXPECT_STREQ(tarnwick_stage1_error_message(13), "EMPTY: no JSON found");
  EXPECT_STREQ(tarnwick_stage1_error_message(32),
               "OUT_OF_CAPACITY: The capacity was exceeded, we cannot allocate enough memory.");
  // 33 and -3 sit just outside the codes checked above and in the other tests, 32 and -2; the
  // other two are the int32_t extremes.
  for (int32_t code : {33, -3, 0x7FFFFFFF, INT32_MIN}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(tarnwick_stage1_error_message(code), "UNEXPECTED_ERROR");
  }
}

// The window is read only inside [buf + offset, buf + offset + len): run over
// inputs that end exactly where an inaccessible page begins.
TEST(c_interface, never_reads_past_the_window) {
  context_ptr ctx = make_context(0);
  std::vector<uint32_t> out(256);
  for (size_t len = 1; len <= 200; len++) {
    SCOPED_TRACE(len);
    std::string text = tarnwick_test::random_json(len, len);
    // Cuts or pads to exactly len bytes. A cut may break the JSON, so the check below accepts
    // positive parse errors and rejects only negative codes; 256 slots exceed the longest input of
    // 200 bytes.
    text.resize(len, ' ');
    tarnwick_test::guarded_buffer buf(text);
    ASSERT_NE(buf.data(), nullptr);
    uint32_t count = 0;
    int32_t rc = tarnwick_stage1_run(ctx.get(), buf.data(), 0, static_cast<uint32_t>(len),
                                     out.data(), static_cast<uint32_t>(out.size()), &count);
    EXPECT_GE(rc, 0);
  }
}

}  // namespace
