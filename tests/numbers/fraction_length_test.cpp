// Fractions of every length around the vector kernels' 16-digit step, read
// in place inside an array and as a root number, with the input ending right
// where its padding (or, for stage 1, an inaccessible page) begins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "tarnwick/dom.h"

namespace {

class fraction_length : public testing::TestWithParam<std::string> {};

double parse_one(const std::string& kernel, const std::string& text, bool in_array) {
  const std::string json = in_array ? "[" + text + "]" : text;
  // The parse contract: TARNWICK_PADDING readable bytes after the input, and
  // not one more.
  tarnwick_test::guarded_buffer buf(json, TARNWICK_PADDING);
  auto parser = tarnwick_test::make_parser(kernel, json.size());
  tarnwick::dom::document doc;
  EXPECT_EQ(doc.allocate(json.size(), json.size()), tarnwick::SUCCESS);
  EXPECT_EQ(parser->parse(buf.data(), json.size(), doc), tarnwick::SUCCESS) << json;
  tarnwick::dom::element root(&doc, 1);
  if (in_array) root = *root.as_array().value.begin();
  const auto value = root.as_double();
  EXPECT_EQ(value.error, tarnwick::SUCCESS) << json;
  return value.value;
}

TEST_P(fraction_length, every_length_equals_strtod) {
  TARNWICK_REQUIRE_KERNEL(GetParam());
  const char digits[] = "98765432109876543210987654321";
  for (size_t n = 1; n <= 26; n++) {
    for (const char* integer : {"0", "7", "123"}) {
      std::string text = std::string(integer) + "." + std::string(digits, n);
      SCOPED_TRACE(text);
      const double expected = std::strtod(text.c_str(), nullptr);
      for (bool in_array : {false, true}) {
        const double got = parse_one(GetParam(), text, in_array);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << (in_array ? "in array" : "root");
      }
      // With an exponent after the fraction, too.
      const std::string with_exponent = text + "e-3";
      const double expected_e = std::strtod(with_exponent.c_str(), nullptr);
      const double got_e = parse_one(GetParam(), with_exponent, false);
      EXPECT_EQ(std::memcmp(&got_e, &expected_e, sizeof got_e), 0) << with_exponent;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, fraction_length, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

}  // namespace
