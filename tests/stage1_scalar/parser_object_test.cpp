#include <gtest/gtest.h>

#include <memory>

#include "foundation/allocation.h"
#include "support/test_support.h"

namespace {

using tarnwick::internal::dom_parser_implementation;
using parser_ptr = std::unique_ptr<dom_parser_implementation>;

// Creation and the setters are baseline code shared by every kernel, so these
// run on all four descriptors whatever the processor.
class parser_object : public testing::TestWithParam<std::string> {
 protected:
  const tarnwick::implementation& impl() { return *tarnwick_test::kernel(GetParam()); }
  void TearDown() override { tarnwick::internal::fail_nth_allocation(0); }
};

TEST_P(parser_object, capacity_rounding_and_limits) {
  parser_ptr p;
  ASSERT_EQ(impl().create_dom_parser_implementation(0, 0, p), tarnwick::SUCCESS);
  EXPECT_EQ(p->byte_capacity, 0u);
  EXPECT_EQ(p->depth_limit, 0u);
  ASSERT_NE(p->structural_positions, nullptr);

  ASSERT_EQ(p->set_capacity(100), tarnwick::SUCCESS);
  EXPECT_EQ(p->byte_capacity, 100u);
  EXPECT_EQ(p->structural_count, 0u);
  EXPECT_EQ(p->structural_positions[0], 0u);
  // Round-up(100, 64) + 9 = 137 entries: the last one is writable.
  p->structural_positions[136] = 1;

  uint32_t* before = p->structural_positions;
  EXPECT_EQ(p->set_capacity(0x100000000ull), tarnwick::CAPACITY);
  EXPECT_EQ(p->structural_positions, before);
  EXPECT_EQ(p->byte_capacity, 100u);
  EXPECT_EQ(p->set_capacity(0xFFFFFFFFull + 5), tarnwick::CAPACITY);

  ASSERT_EQ(p->set_max_depth(7), tarnwick::SUCCESS);
  EXPECT_EQ(p->depth_limit, 7u);
  ASSERT_EQ(p->set_max_depth(0), tarnwick::SUCCESS);
  EXPECT_EQ(p->depth_limit, 0u);
}

TEST_P(parser_object, set_capacity_allocation_failure_leaves_a_reusable_object) {
  parser_ptr p;
  ASSERT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::SUCCESS);
  p->structural_count = 5;
  tarnwick::internal::fail_nth_allocation(1);
  EXPECT_EQ(p->set_capacity(128), tarnwick::MEMALLOC);
  EXPECT_EQ(p->structural_positions, nullptr);
  EXPECT_EQ(p->byte_capacity, 0u);
  EXPECT_EQ(p->structural_count, 5u);
  EXPECT_EQ(p->set_capacity(128), tarnwick::SUCCESS);
  EXPECT_EQ(p->byte_capacity, 128u);
}

TEST_P(parser_object, set_max_depth_allocation_failure) {
  parser_ptr p;
  ASSERT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::SUCCESS);
  for (uint64_t n : {1, 2}) {
    SCOPED_TRACE(n);
    tarnwick::internal::fail_nth_allocation(n);
    EXPECT_EQ(p->set_max_depth(16), tarnwick::MEMALLOC);
    EXPECT_EQ(p->depth_limit, 0u);
    EXPECT_EQ(p->set_max_depth(16), tarnwick::SUCCESS);
    EXPECT_EQ(p->depth_limit, 16u);
  }
  // A depth whose byte size overflows is an allocation failure, not a crash.
  EXPECT_EQ(p->set_max_depth(SIZE_MAX / 4), tarnwick::MEMALLOC);
  EXPECT_EQ(p->depth_limit, 0u);
}

TEST_P(parser_object, factory_failures) {
  // The object itself cannot be made: dst is emptied even though it held one.
  parser_ptr p;
  ASSERT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::SUCCESS);
  tarnwick::internal::fail_nth_allocation(1);
  EXPECT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::MEMALLOC);
  EXPECT_EQ(p, nullptr);

  // The index array cannot be made: the new object stays, with capacity 0.
  tarnwick::internal::fail_nth_allocation(2);
  EXPECT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::MEMALLOC);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->byte_capacity, 0u);
  EXPECT_EQ(p->depth_limit, 0u);

  tarnwick::internal::fail_nth_allocation(3);
  EXPECT_EQ(impl().create_dom_parser_implementation(64, 8, p), tarnwick::MEMALLOC);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->byte_capacity, 64u);
  EXPECT_EQ(p->depth_limit, 0u);
}

INSTANTIATE_TEST_SUITE_P(all_kernels, parser_object,
                         testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

}  // namespace
