// The kernel lists of the parameterised suites of this folder.
#include "kernel_helpers.h"

namespace kernels_test {

INSTANTIATE_TEST_SUITE_P(kernels, any_kernel, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());
INSTANTIATE_TEST_SUITE_P(kernels, vector_kernel, testing::ValuesIn(vector_kernels()),
                         tarnwick_test::kernel_param_name());

}  // namespace kernels_test
