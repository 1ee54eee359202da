// The neon kernel's two prefix XORs: PMULL where the processor has it, and
// the portable ladder for processors without it. Both must give the parity
// of every prefix, and stage 1 and the minifier must not depend on which one
// ran. (aarch64 builds only.)
#if defined(__aarch64__)

#include <random>
#include <string>

#include "kernel_helpers.h"
#include "neon/implementation.h"

namespace kernels_test {
namespace {

uint64_t prefix_parity_by_bits(uint64_t bits) {
  uint64_t out = 0, parity = 0;
  for (int k = 0; k < 64; k++) {
    parity ^= (bits >> k) & 1;
    out |= parity << k;
  }
  return out;
}

// Runs the body with the switch set to `pmull`, restoring it afterwards.
class prefix_xor_form : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = tarnwick::neon::prefix_xor_uses_pmull;
    if (GetParam() && !saved_) GTEST_SKIP() << "this processor has no PMULL";
    tarnwick::neon::prefix_xor_uses_pmull = GetParam();
  }
  void TearDown() override { tarnwick::neon::prefix_xor_uses_pmull = saved_; }
  bool saved_{false};
};

TEST_P(prefix_xor_form, parity_of_every_prefix) {
  std::mt19937_64 rng(26);
  std::vector<uint64_t> values = {0, ~uint64_t{0}, 1, uint64_t{1} << 63, 0xAAAAAAAAAAAAAAAAull,
                                  0x8000000000000001ull};
  for (int i = 0; i < 2000; i++) values.push_back(rng() & rng());
  for (uint64_t v : values) {
    ASSERT_EQ(tarnwick::neon::prefix_xor_for_test(v), prefix_parity_by_bits(v)) << std::hex << v;
  }
}

TEST_P(prefix_xor_form, stage1_and_minifier_equal_fallback) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    const std::string doc = tarnwick_test::random_json(seed, 200 + 97 * seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(run_stage1("neon", doc), run_stage1("fallback", doc));
    std::string expected(doc.size(), '\0'), got(doc.size(), '\0');
    size_t expected_len = 0, got_len = 0;
    const auto* in = reinterpret_cast<const uint8_t*>(doc.data());
    ASSERT_EQ(tarnwick_test::kernel("fallback")
                  ->minify(in, doc.size(), reinterpret_cast<uint8_t*>(&expected[0]), expected_len),
              tarnwick::SUCCESS);
    ASSERT_EQ(tarnwick_test::kernel("neon")->minify(
                  in, doc.size(), reinterpret_cast<uint8_t*>(&got[0]), got_len),
              tarnwick::SUCCESS);
    EXPECT_EQ(got.substr(0, got_len), expected.substr(0, expected_len));
  }
}

INSTANTIATE_TEST_SUITE_P(neon, prefix_xor_form, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "pmull" : "portable");
                         });

}  // namespace
}  // namespace kernels_test

#endif
