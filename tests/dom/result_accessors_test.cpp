// The element's accessors on tarnwick_result<dom::element>, and iteration
// over the results of as_array() and as_object(): what the lazy reader's
// results offer, so that code moves between the front ends unchanged. A
// failed result passes its error on and iterates zero times.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

#include "tarnwick/dom.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// The brace initialisation {value, error} in failed_results_iterate_zero_times depends on this; a
// user-declared constructor or a private data member would end it.
static_assert(std::is_aggregate_v<tarnwick_result<dom::array>>, "the array result stays an aggregate");
static_assert(std::is_aggregate_v<tarnwick_result<dom::object>>, "the object result stays an aggregate");

// The numbers sit at chosen limits: -7 has no unsigned form, 18446744073709551615 is 2^64 - 1 and
// too large for int64_t, and the 30 digits of "big" fit no 64-bit type.
const char* const json = R"({"s": "text", "i": -7, "u": 18446744073709551615, "d": 2.5,)"
                         R"( "t": true, "n": null, "a": [1, 2, 3, 4, 5], "o": {"x": 1, "y": 2},)"
                         R"( "e": [], "big": 123456789012345678901234567890})";

class result_accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to precede parse(), because the document contains the 30-digit integer that the
    // first test reads back as text.
    p.set_keep_big_integers(true);
    root = p.parse(input);
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can rely on a
    // parsed root.
    ASSERT_EQ(root.error, SUCCESS);
  }
  const padded_string input{std::string_view(json)};
  parser p;
  tarnwick_result<dom::element> root{};
};

TEST_F(result_accessors, forward_to_the_element) {
  EXPECT_EQ(root.kind().value, dom::kind_object);
  EXPECT_EQ(root["s"].kind().value, dom::kind_string);
  EXPECT_EQ(root.type().value, dom::json_type::object);
  EXPECT_EQ(root["d"].type().value, dom::json_type::number);
  EXPECT_EQ(root["n"].type().value, dom::json_type::null);
  EXPECT_EQ(root["s"].as_string().value, "text");
  EXPECT_EQ(root["i"].as_int64().value, -7);
  EXPECT_EQ(root["u"].as_uint64().value, 18446744073709551615ull);
  EXPECT_EQ(root["d"].as_double().value, 2.5);
  EXPECT_EQ(root["t"].as_bool().value, true);
  EXPECT_TRUE(root["n"].is_null());
  EXPECT_FALSE(root["t"].is_null());
  EXPECT_EQ(root["big"].as_big_integer().value, "123456789012345678901234567890");
  EXPECT_EQ(root.find_field("a").as_array().value.size(), 5u);
  // The chain runs through three results without unwrapping one: the member "o", its object, and
  // the field "y" found in it.
  EXPECT_EQ(root["o"].as_object()["y"].as_int64().value, 2);
  EXPECT_EQ(root["a"].as_array().at(4).as_int64().value, 5);
  // The element's own errors come through as they are.
  EXPECT_EQ(root["s"].as_int64().error, INCORRECT_TYPE);
  // The value is an integer, so its kind is accepted; it is the sign of -7 that gives a range
  // error instead of INCORRECT_TYPE.
  EXPECT_EQ(root["i"].as_uint64().error, NUMBER_OUT_OF_RANGE);
  EXPECT_EQ(root["s"].as_array().error, INCORRECT_TYPE);
  EXPECT_EQ(root["a"].as_object().error, INCORRECT_TYPE);
  // The array has five elements, so index 4 above is the last valid one and 5 is the first beyond
  // the end.
  EXPECT_EQ(root["a"].as_array().at(5).error, INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(root["o"].as_object().find_field("z").error, NO_SUCH_FIELD);
}

// Every accessor on a failed result gives that result's error, untouched.
TEST_F(result_accessors, pass_a_failed_result_on) {
  // Being const, this also requires the accessors below to be callable on a const result.
  const tarnwick_result<dom::element> missing = root["nope"];
  ASSERT_EQ(missing.error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.kind().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.type().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_string().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_int64().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_uint64().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_double().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_bool().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_big_integer().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_array().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_object().error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.find_field("x").error, NO_SUCH_FIELD);
  // The first failure has to survive a second step: at(0) reports the missing field, not an index
  // error.
  EXPECT_EQ(missing.as_array().at(0).error, NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_object()["x"].error, NO_SUCH_FIELD);
  // is_null() is used as a plain truth value with no error beside it, so a missing member answers
  // false, just as a non-null one does.
  EXPECT_FALSE(missing.is_null());
  // A failed parse as well.
  parser q;
  // The array is left unclosed, so the error comes from parsing and not from a lookup. A second
  // parser keeps this apart from the fixture's document.
  const auto broken = q.parse("[1,", 3);
  EXPECT_EQ(broken.as_array().error, TAPE_ERROR);
  EXPECT_EQ(broken.kind().error, TAPE_ERROR);
}

TEST_F(result_accessors, range_for_over_array_and_object_results) {
  int64_t total = 0;
  for (dom::element e : root["a"].as_array()) total += e.get<int64_t>().value;
  EXPECT_EQ(total, 15);
  std::string keys;
  // No separator is added between members, so the expected text also fixes their order: x before
  // y, as in the document.
  for (dom::member m : root["o"].as_object()) keys += std::string(m.key) + "=" +
                                                       std::to_string(m.value.get<int64_t>().value);
  EXPECT_EQ(keys, "x=1y=2");
  // Standard algorithms over the results' iterators.
  const auto numbers = root["a"].as_array();
  // Both iterators come from one named result, so they belong to the same range. The odd values
  // counted next are 1, 3 and 5.
  EXPECT_EQ(std::distance(numbers.begin(), numbers.end()), 5);
  EXPECT_EQ(std::count_if(numbers.begin(), numbers.end(),
                          [](dom::element e) { return e.get<int64_t>().value % 2 != 0; }),
            3);
  size_t empty = 0;
  for (dom::element e : root["e"].as_array()) {
    static_cast<void>(e);
    ++empty;
  }
  EXPECT_EQ(empty, 0u);
}

// A failed result iterates zero times, whatever its value holds.
TEST_F(result_accessors, failed_results_iterate_zero_times) {
  struct case_t {
    const char* name;
    tarnwick_result<dom::array> arrays;
    tarnwick_result<dom::object> objects;
  };
  // In the second row a string is asked for an array and an array for an object. The third row
  // pairs errors with containers of five elements and two members, so iteration that ignored the
  // error would take 7 steps instead of 0.
  const case_t cases[] = {
      {"missing member", root["nope"].as_array(), root["nope"].as_object()},
      {"wrong kind", root["s"].as_array(), root["a"].as_object()},
      // A result that carries an error beside a real container.
      {"error beside a value", {root["a"].as_array().value, NO_SUCH_FIELD},
       {root["o"].as_object().value, INCORRECT_TYPE}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    size_t steps = 0;
    for (dom::element e : c.arrays) {
      static_cast<void>(e);
      ++steps;
    }
    for (dom::member m : c.objects) {
      static_cast<void>(m);
      ++steps;
    }
    EXPECT_EQ(steps, 0u);
    // Comparing the iterators directly covers operator==, which the range-for loops above need not
    // use, as they test for inequality.
    EXPECT_EQ(c.arrays.begin(), c.arrays.end());
    EXPECT_EQ(c.objects.begin(), c.objects.end());
    EXPECT_THROW(c.arrays.value_or_throw(), tarnwick_error);
    EXPECT_THROW(c.objects.value_or_throw(), tarnwick_error);
  }
  // The same call on good results returns the containers, which shows that the throws above come
  // from the error and not from value_or_throw() as such.
  EXPECT_EQ(root["a"].as_array().value_or_throw().size(), 5u);
  EXPECT_EQ(root["o"].as_object().value_or_throw().size(), 2u);
}

}  // namespace
