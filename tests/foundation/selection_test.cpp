/*
 * Checks how processor feature bits become an instruction-set mask, how that mask picks a kernel
 * from the ordered list, and how an environment variable overrides the pick. The mask tests feed
 * made-up register values to the pure conversion functions, so they give the same result on
 * whichever machine runs them. ARM and x86 builds compile different detection and list tests,
 * while the tests after the #endif run on both. Those later tests do depend on the host, and the
 * override tests change process-wide environment state that their fixture puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/isa_detection.h"
#include "foundation/kernels.h"
#include "tarnwick/implementation.h"

namespace {

#if defined(__aarch64__)

// The capability word can only add PMULL: Advanced SIMD is reported even for 0, and AES alone adds
// nothing. The all-ones row shows that unrelated bits do not leak into the mask.
TEST(isa_detection, hardware_capability_cases) {
  constexpr uint64_t hwcap_fp = 1u << 0, hwcap_asimd = 1u << 1, hwcap_aes = 1u << 3,
                     hwcap_pmull = 1u << 4;
  struct hwcap_case {
    const char* what;
    uint64_t hwcap;
    uint32_t mask;
  };
  const hwcap_case cases[] = {
      {"nothing reported: Advanced SIMD all the same", 0, tarnwick::isa_neon},
      {"FP and Advanced SIMD", hwcap_fp | hwcap_asimd, tarnwick::isa_neon},
      {"AES without PMULL", hwcap_fp | hwcap_asimd | hwcap_aes, tarnwick::isa_neon},
      {"PMULL", hwcap_fp | hwcap_asimd | hwcap_aes | hwcap_pmull,
       tarnwick::isa_neon | tarnwick::isa_pmull},
      {"every bit", ~uint64_t{0}, tarnwick::isa_neon | tarnwick::isa_pmull},
  };
  for (const hwcap_case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t mask = tarnwick::internal::instruction_sets_from_hwcap(c.hwcap);
    EXPECT_EQ(mask, c.mask);
    // neon needs nothing beyond Advanced SIMD, so it is chosen for each.
    EXPECT_EQ(tarnwick::get_available_implementations()["neon"]->required_instruction_sets() &
                  ~mask,
              0u);
  }
}

TEST(kernel_list, descriptors_in_order) {
  const auto& list = tarnwick::get_available_implementations();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list.end() - list.begin(), 2);
  EXPECT_EQ(list.begin()[0]->name(), "neon");
  EXPECT_EQ(list.begin()[0]->description(), "ARM Advanced SIMD (64-bit)");
  EXPECT_EQ(list.begin()[0]->required_instruction_sets(), uint32_t{tarnwick::isa_neon});
  EXPECT_EQ(list.begin()[1]->name(), "fallback");
  EXPECT_EQ(list.begin()[1]->required_instruction_sets(), 0u);
  EXPECT_EQ(list["neon"], list.begin()[0]);
  EXPECT_EQ(list["Neon"], nullptr);
  EXPECT_EQ(list["westmere"], nullptr);
  // Detection picks neon here, yet the builtin kernel is still the fallback, so the two calls are
  // not interchangeable.
  EXPECT_EQ(list.detect_best_supported(), list["neon"]);
  EXPECT_EQ(tarnwick::builtin_implementation(), list["fallback"]);
}

#else

using tarnwick::internal::cpu_registers;
using tarnwick::internal::instruction_sets_from_registers;

// Bit positions in ECX of CPUID leaf 1.
constexpr uint32_t ecx_pclmul = 1u << 1, ecx_sse42 = 1u << 20, ecx_xsave = 1u << 26,
                   ecx_osxsave = 1u << 27;
// Bit positions in EBX of CPUID leaf 7.
constexpr uint32_t ebx_bmi1 = 1u << 3, ebx_avx2 = 1u << 5, ebx_bmi2 = 1u << 8;
// AVX-512 F, DQ, CD, BW, VL in leaf 7 EBX; VBMI2 in ECX bit 6.
constexpr uint32_t ebx_avx512_icelake =
    (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31);
constexpr uint32_t ecx_vbmi2 = 1u << 6;

// Repeats the selection rule for a simulated processor: the first kernel in list order whose
// required bits are all in the mask wins. With mask 0x3C, haswell's 0x74 leaves 0x40 uncovered and
// is skipped, while westmere's 0x18 is fully covered. The result relies on the list running from
// most to least demanding.
const tarnwick::implementation* best_for(const cpu_registers& regs) {
  const uint32_t mask = instruction_sets_from_registers(regs);
  for (const tarnwick::implementation* impl : tarnwick::get_available_implementations()) {
    if ((impl->required_instruction_sets() & ~mask) == 0) return impl;
  }
  return nullptr;
}

struct processor_case {
  const char* what;
  // Filled in the order leaf 1 ECX, XCR0, leaf 7 EBX, leaf 7 ECX.
  cpu_registers regs;
  uint32_t mask;
  const char* chosen;
};

TEST(isa_detection, processor_cases) {
  const uint32_t all_ecx = ecx_sse42 | ecx_pclmul | ecx_xsave | ecx_osxsave;
  const uint32_t all_ebx = ebx_avx2 | ebx_bmi1 | ebx_bmi2 | ebx_avx512_icelake;
  // Leaf 7 bits count only if XSAVE and OSXSAVE are both set and XCR0 shows that the OS saves the
  // wider registers: bits 1 and 2 for AVX2, and bits 5 to 7 as well for AVX-512. So 0xE6 enables
  // everything, 0x66 lacks bit 7 and loses the whole AVX-512 group, and 0x03 lacks bit 2 and
  // leaves just 0x18. In the row without PCLMULQDQ the mask 0x6C misses 0x10, which haswell and
  // westmere both require, so selection drops to fallback.
  const processor_case cases[] = {
      {"full AVX-512 with the OS state enabled", {all_ecx, 0xE6, all_ebx, ecx_vbmi2}, 0x1E37C,
       "icelake"},
      {"AVX-512 hardware, OS leaves XCR0 bits 5-7 clear", {all_ecx, 0x06, all_ebx, ecx_vbmi2},
       0x7C, "haswell"},
      {"OS enables only some AVX-512 state", {all_ecx, 0x66, all_ebx, ecx_vbmi2}, 0x7C, "haswell"},
      {"OSXSAVE clear hides AVX2", {ecx_sse42 | ecx_pclmul | ecx_xsave, 0xE6, all_ebx, ecx_vbmi2},
       0x18, "westmere"},
      {"XSAVE clear", {ecx_sse42 | ecx_pclmul | ecx_osxsave, 0xE6, all_ebx, 0}, 0x18, "westmere"},
      {"ymm state not saved", {all_ecx, 0x03, all_ebx, ecx_vbmi2}, 0x18, "westmere"},
      {"no SSE4.2: nothing else is looked at",
       {ecx_pclmul | ecx_xsave | ecx_osxsave, 0xE6, all_ebx, ecx_vbmi2}, 0, "fallback"},
      {"SSE4.2 without PCLMULQDQ, AVX2 state enabled",
       {ecx_sse42 | ecx_xsave | ecx_osxsave, 0x06, ebx_avx2 | ebx_bmi1 | ebx_bmi2, 0}, 0x6C,
       "fallback"},
      {"AVX2 without BMI2", {all_ecx, 0x06, ebx_avx2 | ebx_bmi1, 0}, 0x3C, "westmere"},
      {"AVX-512 without VBMI2", {all_ecx, 0xE6, all_ebx, 0}, 0xE37C, "haswell"},
      {"nothing", {0, 0, 0, 0}, 0, "fallback"},
  };
  for (const processor_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(instruction_sets_from_registers(c.regs), c.mask);
    const tarnwick::implementation* impl = best_for(c.regs);
    // Stops the test before a null result would be dereferenced.
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->name(), c.chosen);
  }
}

// With leaf 7 all ones the mask gains 0x1C00 over the full AVX-512 row's 0x1E37C. Those three
// extra bits are reported although no kernel in the list requires them.
TEST(isa_detection, reports_every_avx512_bit_it_reads) {
  cpu_registers regs{ecx_sse42 | ecx_pclmul | ecx_xsave | ecx_osxsave, 0xE6, 0xFFFFFFFFu,
                     0xFFFFFFFFu};
  EXPECT_EQ(instruction_sets_from_registers(regs), 0x1FF7Cu);
}

TEST(isa_detection, running_processor_has_sse42_here) {
  // The detection of the real registers agrees with the compiler's view.
  const uint32_t mask = tarnwick::internal::detect_supported_instruction_sets();
  // The builtin promises just a nonzero int for a supported feature, so both sides are reduced to
  // bool before comparing.
  EXPECT_EQ((mask & tarnwick::isa_sse42) != 0, __builtin_cpu_supports("sse4.2") != 0);
  EXPECT_EQ((mask & tarnwick::isa_avx2) != 0, __builtin_cpu_supports("avx2") != 0);
}

struct descriptor_case {
  const char* name;
  const char* description;
  uint32_t mask;
};

TEST(kernel_list, descriptors_in_order) {
  // Order matters, because selection takes the first match. The haswell mask 0x74 is PCLMULQDQ,
  // AVX2, BMI1 and BMI2 without the SSE4.2 bit 0x08, and icelake adds 0x1E300 to it.
  const descriptor_case expected[] = {
      {"icelake", "Intel/AMD AVX512", 0x1E374},
      {"haswell", "Intel/AMD AVX2", 0x74},
      {"westmere", "Intel/AMD SSE4.2", 0x18},
      {"fallback", "Generic fallback implementation", 0},
  };
  const auto& list = tarnwick::get_available_implementations();
  ASSERT_EQ(list.size(), 4u);
  ASSERT_EQ(list.end() - list.begin(), 4);
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(expected[i].name);
    const tarnwick::implementation* impl = list.begin()[i];
    EXPECT_EQ(impl->name(), expected[i].name);
    EXPECT_EQ(impl->description(), expected[i].description);
    EXPECT_EQ(impl->required_instruction_sets(), expected[i].mask);
    EXPECT_EQ(list[expected[i].name], impl);
  }
  // Lookup is by exact name: case and trailing spaces count. The unsupported descriptor is not a
  // list member, so its name finds nothing.
  EXPECT_EQ(list["Westmere"], nullptr);
  EXPECT_EQ(list[""], nullptr);
  EXPECT_EQ(list["westmere "], nullptr);
  EXPECT_EQ(list["unsupported"], nullptr);
  EXPECT_EQ(tarnwick::builtin_implementation(), list["fallback"]);
  EXPECT_EQ(tarnwick::builtin_implementation()->name(), "fallback");
}

#endif

// The unsupported descriptor requires no instruction sets and therefore counts as runnable, but
// its operations report failure and must leave the caller's outputs as they were.
TEST(kernel_list, unsupported_descriptor_touches_nothing) {
  const tarnwick::implementation* u = tarnwick::internal::get_unsupported_singleton();
  EXPECT_EQ(u, tarnwick::internal::get_unsupported_singleton());
  EXPECT_EQ(u->name(), "unsupported");
  EXPECT_EQ(u->description(), "Unsupported CPU (no detected SIMD instructions)");
  EXPECT_EQ(u->required_instruction_sets(), 0u);
  EXPECT_TRUE(u->supported_by_runtime_system());
  EXPECT_TRUE(tarnwick::builtin_implementation()->supported_by_runtime_system());

  // A real parser from the builtin kernel goes in first, so that a failed create which reset or
  // replaced the pointer would show up.
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> keep;
  ASSERT_EQ(tarnwick::builtin_implementation()->create_dom_parser_implementation(16, 4, keep),
            tarnwick::SUCCESS);
  auto* before = keep.get();
  EXPECT_EQ(u->create_dom_parser_implementation(16, 4, keep), tarnwick::UNSUPPORTED_ARCHITECTURE);
  EXPECT_EQ(keep.get(), before);

  // The 9s and the 77 are marker values that a write by the failing call would disturb.
  uint8_t out[4] = {9, 9, 9, 9};
  size_t out_len = 77;
  EXPECT_EQ(u->minify(reinterpret_cast<const uint8_t*>("[ 1 ]"), 5, out, out_len),
            tarnwick::UNSUPPORTED_ARCHITECTURE);
  EXPECT_EQ(out_len, 77u);
  EXPECT_EQ(out[0], 9);
  // Plain ASCII is valid UTF-8, so false here means that the descriptor refuses to validate.
  EXPECT_FALSE(u->validate_utf8("abc", 3));
}

// The environment override, through the chooser that a first use runs.
class forced_environment : public testing::Test {
 protected:
  // The value is copied because the pointer from getenv may not survive the setenv calls in the
  // test bodies. had_ separates a variable that was unset from one set to an empty value, since
  // old_ is empty in both cases.
  void SetUp() override {
    const char* old = std::getenv("TARNWICK_FORCE_IMPLEMENTATION");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      setenv("TARNWICK_FORCE_IMPLEMENTATION", old_.c_str(), 1);
    } else {
      unsetenv("TARNWICK_FORCE_IMPLEMENTATION");
    }
  }
  bool had_{false};
  std::string old_;
};

// Calling the chooser directly lets one process try several settings in turn. A name that matches
// no kernel gives the unsupported descriptor and does not fall back to detection, which applies
// once the variable is unset.
TEST_F(forced_environment, names_choose_kernels_exactly) {
  const auto& list = tarnwick::get_available_implementations();
  setenv("TARNWICK_FORCE_IMPLEMENTATION", "fallback", 1);
  EXPECT_EQ(tarnwick::internal::choose_implementation(), list["fallback"]);
  for (const char* bad : {"Fallback", "", "avx2", "fallback\n"}) {
    SCOPED_TRACE(bad);
    setenv("TARNWICK_FORCE_IMPLEMENTATION", bad, 1);
    EXPECT_EQ(tarnwick::internal::choose_implementation(),
              tarnwick::internal::get_unsupported_singleton());
  }
  unsetenv("TARNWICK_FORCE_IMPLEMENTATION");
  EXPECT_EQ(tarnwick::internal::choose_implementation(), list.detect_best_supported());
}

// Which branch runs depends on the host. A known kernel that the processor cannot run yields the
// unsupported descriptor, not a lesser kernel.
TEST_F(forced_environment, kernel_the_processor_cannot_run_is_refused) {
  for (const tarnwick::implementation* impl : tarnwick::get_available_implementations()) {
    SCOPED_TRACE(impl->name());
    setenv("TARNWICK_FORCE_IMPLEMENTATION", impl->name().c_str(), 1);
    const tarnwick::implementation* chosen = tarnwick::internal::choose_implementation();
    if (tarnwick::internal::can_run_on_this_processor(*impl)) {
      EXPECT_EQ(chosen, impl);
    } else {
      EXPECT_EQ(chosen, tarnwick::internal::get_unsupported_singleton());
    }
  }
}

// Kernels listed before the best one must all be unrunnable here. Those after it are not examined,
// since they may well be runnable too.
TEST(kernel_list, best_supported_is_runnable_and_first_in_order) {
  const auto& list = tarnwick::get_available_implementations();
  const tarnwick::implementation* best = list.detect_best_supported();
  ASSERT_NE(best, nullptr);
  EXPECT_TRUE(best->supported_by_runtime_system());
  for (const tarnwick::implementation* impl : list) {
    if (impl == best) break;
    EXPECT_FALSE(impl->supported_by_runtime_system()) << impl->name();
  }
}

}  // namespace
