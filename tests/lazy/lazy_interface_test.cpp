// The lazy reader's interface as programs use it: results taken from
// temporaries, the standard iterator protocol, and the cheap type test that
// walks switch on (the element view's twin included).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// value_or_throw() on a temporary result returns the value; on an lvalue a
// reference into the result. For every result type of the lazy reader.
template <typename T>
constexpr bool value_or_throw_is_safe =
    std::is_same_v<decltype(std::declval<tarnwick_result<T>>().value_or_throw()), T> &&
    std::is_same_v<decltype(std::declval<tarnwick_result<T>&>().value_or_throw()), const T&> &&
    std::is_same_v<decltype(std::declval<const tarnwick_result<T>&>().value_or_throw()), const T&>;
static_assert(value_or_throw_is_safe<lazy::value>, "lazy::value result");
static_assert(value_or_throw_is_safe<lazy::document>, "lazy::document result");
static_assert(value_or_throw_is_safe<lazy::array>, "lazy::array result");
static_assert(value_or_throw_is_safe<lazy::object>, "lazy::object result");
static_assert(value_or_throw_is_safe<lazy::field>, "lazy::field result");
// A walk passes handles by value at every step: they must travel in two
// registers.
static_assert(std::is_trivially_copyable_v<lazy::value> &&
                  (sizeof(void*) != 8 || sizeof(lazy::value) == 16),
              "lazy::value is two words, trivially copied");

// The iterators are input iterators by their traits, yielding handles.
template <typename It, typename V>
constexpr bool input_iterator_of =
    std::is_same_v<typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag> &&
    std::is_same_v<typename std::iterator_traits<It>::value_type, V> &&
    std::is_same_v<typename std::iterator_traits<It>::difference_type, std::ptrdiff_t> &&
    std::is_same_v<decltype(*std::declval<It&>()), typename std::iterator_traits<It>::reference> &&
    std::is_convertible_v<typename std::iterator_traits<It>::reference, V> &&
    std::is_same_v<decltype(++std::declval<It&>()), It&> &&
    std::is_convertible_v<decltype(*std::declval<It&>()++), V> &&
    std::is_convertible_v<decltype(std::declval<It&>() != std::declval<It&>()), bool>;
static_assert(input_iterator_of<lazy::array::iterator, lazy::value>, "array iterator");
static_assert(input_iterator_of<lazy::object::iterator, lazy::field>, "object iterator");
static_assert(std::is_same_v<tarnwick_result<lazy::array>::iterator, lazy::array::iterator>,
              "a result iterates as its array");

const char* const statuses = R"({"statuses":[{"id":1},{"id":2},{"id":3}]})";

// The first program that met the dangling reference: the range of the loop
// is the temporary result's array. The sanitizer build reports the old form
// as stack-use-after-scope; at -O2 it summed nothing.
TEST(lazy_interface, value_or_throw_on_temporaries) {
  lazy::parser lp;
  const padded_string json(statuses, std::strlen(statuses));
  auto doc = lp.parse(json);
  int64_t total = 0;
  for (lazy::value s : doc["statuses"].as_array().value_or_throw()) {
    total += s["id"].get<int64_t>().value;
  }
  EXPECT_EQ(total, 6);

  doc = lp.parse(json);
  total = 0;
  for (lazy::field f : doc.as_object().value_or_throw()) {
    for (lazy::value s : f.value().as_array().value_or_throw()) {
      const lazy::object o = s.as_object().value_or_throw();
      total += o["id"].value_or_throw().get<int64_t>().value_or_throw();
    }
  }
  EXPECT_EQ(total, 6);

  doc = lp.parse(json);
  const lazy::document d = lp.parse(json).value_or_throw();
  EXPECT_EQ(d["statuses"].at(2)["id"].get<int64_t>().value, 3);
  auto arr = d["statuses"].as_array();
  const lazy::field first = (*(*arr.begin()).as_object().value.begin());
  EXPECT_EQ(tarnwick_result<lazy::field>(first).value_or_throw().key().value, "id");

  // Failures throw the error, whichever overload.
  auto missing = d["nope"];
  EXPECT_THROW((void)missing.value_or_throw(), tarnwick_error);
  try {
    (void)d["statuses"].as_object().value_or_throw();
    FAIL() << "no exception";
  } catch (const tarnwick_error& e) {
    EXPECT_EQ(e.error(), INCORRECT_TYPE);
  }
  const lazy::field failed = tarnwick_result<lazy::field>{lazy::field(), TAPE_ERROR};
  EXPECT_THROW((void)tarnwick_result<lazy::field>(failed).value_or_throw(), tarnwick_error);
  EXPECT_THROW((void)lp.parse("", 0).value_or_throw(), tarnwick_error);
}

TEST(lazy_interface, iterators_work_with_the_standard_algorithms) {
  lazy::parser lp;
  const padded_string json(std::string(R"({"a":[1,2,3,4,5,[6,7]],"b":{"x":1,"y":"s","z":[]}})"));
  auto doc = lp.parse(json);
  auto arr = doc["a"].as_array().value;
  EXPECT_EQ(std::distance(arr.begin(), arr.end()), 6);
  EXPECT_EQ(std::count_if(arr.begin(), arr.end(),
                          [](lazy::value v) { return v.get<int64_t>().value % 2 == 1; }),
            3);
  // Through the result too, and over an object's fields.
  auto fields = doc["b"].as_object();
  EXPECT_EQ(std::distance(fields.begin(), fields.end()), 3);
  std::vector<std::string> keys;
  for (auto it = fields.begin(); it != fields.end(); it++) keys.emplace_back(it->key().value);
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "z"}));
  auto it = arr.begin();
  EXPECT_EQ(it->get<int64_t>().value, 1);
  EXPECT_EQ((*it++).get<int64_t>().value, 1);
  EXPECT_EQ((*it).get<int64_t>().value, 2);
  // A failed result's range yields its error once; the handle carries it.
  size_t steps = 0;
  for (lazy::value v : doc["nope"].as_array()) {
    EXPECT_EQ(v.error(), NO_SUCH_FIELD);
    ++steps;
  }
  EXPECT_EQ(steps, 1u);
  // So does a step that meets a fault, and the loop ends; the result form of
  // the loop variable still reads the error.
  const padded_string broken(std::string("[1,2 3]"));
  std::vector<error_code> seen;
  for (tarnwick_result<lazy::value> r : lp.parse(broken).as_array()) seen.push_back(r.error);
  EXPECT_EQ(seen, (std::vector<error_code>{SUCCESS, SUCCESS, TAPE_ERROR}));
  std::vector<error_code> field_errors;
  const padded_string broken_object(std::string(R"({"a":1 "b":2})"));
  for (tarnwick_result<lazy::field> f : lp.parse(broken_object).as_object()) {
    field_errors.push_back(f.error);
  }
  EXPECT_EQ(field_errors, (std::vector<error_code>{SUCCESS, TAPE_ERROR}));
}

TEST(lazy_interface, type_from_the_first_byte_in_both_front_ends) {
  struct case_t {
    const char* json;
    dom::json_type type;
  };
  const case_t cases[] = {
      {"[1]", dom::json_type::array},        {"{}", dom::json_type::object},
      {"\"s\"", dom::json_type::string},     {"-1", dom::json_type::number},
      {"0.5e3", dom::json_type::number},     {"18446744073709551615", dom::json_type::number},
      {"true", dom::json_type::boolean},     {"false", dom::json_type::boolean},
      {"null", dom::json_type::null},
  };
  lazy::parser lp;
  tarnwick::parser dp;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    // At the root and as an element.
    const std::string nested = std::string("[") + c.json + "]";
    const padded_string root_text{std::string(c.json)};
    const padded_string nested_text{nested};
    auto root = lp.parse(root_text);
    EXPECT_EQ(root.type().error, SUCCESS);
    EXPECT_EQ(root.type().value, c.type);
    auto inner = lp.parse(nested_text);
    for (lazy::value v : inner.as_array()) {
      EXPECT_EQ(v.type().error, SUCCESS);
      EXPECT_EQ(v.type().value, c.type);
    }
    const auto element = dp.parse(nested_text).value.at(0);
    ASSERT_EQ(element.error, SUCCESS);
    EXPECT_EQ(element.value.type().error, SUCCESS);
    EXPECT_EQ(element.value.type().value, c.type);
  }
  // Nothing is converted: a faulty number or atom is still of its type, and
  // reading it gives the fault.
  const padded_string faulty(std::string("[01, tru, nul]"));
  auto doc = lp.parse(faulty);
  EXPECT_EQ(doc.at(0).type().value, dom::json_type::number);
  EXPECT_EQ(doc.at(0).get<double>().error, NUMBER_ERROR);
  EXPECT_EQ(doc.at(1).type().value, dom::json_type::boolean);
  EXPECT_EQ(doc.at(2).type().value, dom::json_type::null);
  // Errors: a failed result's own, a handle out of its container, no value.
  EXPECT_EQ(doc["x"].type().error, INCORRECT_TYPE);
  EXPECT_EQ(lazy::value().type().error, UNINITIALIZED);
  EXPECT_EQ(dom::element().type().error, INCORRECT_TYPE);
  const padded_string nested(std::string("[[1],[2]]"));
  doc = lp.parse(nested);
  const lazy::value one = doc.at(0).at(0);
  EXPECT_EQ(doc.at(1).at(0).type().value, dom::json_type::number);
  EXPECT_EQ(one.type().error, OUT_OF_ORDER_ITERATION);
  // A walk written once for both front ends.
  EXPECT_EQ(lazy::json_type::array, dom::json_type::array);
}

}  // namespace
