// Host access to parsed documents: results that chain, handles that refer to
// no value, typed reads at every range boundary, and the standard iterator
// protocol of arrays and objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;
using result = tarnwick_result<dom::element>;

// Tests below build failed results by hand as result{dom::element(), TAPE_ERROR}, value first and
// error second, which relies on aggregate initialization.
static_assert(std::is_aggregate_v<result>, "the element result stays an aggregate");
// The two assertions pin both overloads: a temporary hands its value out, so nothing refers to it
// after it dies, while a named result lends a const reference and avoids the copy.
static_assert(std::is_same_v<decltype(std::declval<tarnwick_result<dom::array>>().value_or_throw()),
                             dom::array>,
              "value_or_throw on a temporary returns the value");
static_assert(std::is_same_v<decltype(std::declval<tarnwick_result<dom::array>&>().value_or_throw()),
                             const dom::array&>,
              "value_or_throw on an lvalue refers into the result");

// Shared by several tests, whose expected numbers depend on its details: "id" occurs at two depths
// with different values, "user" exists only inside the statuses, the first "tags" is empty and
// "dup" appears twice with different values.
const char* const statuses_json = R"({
  "statuses": [
    {"id": 42, "user": {"id": 7, "screen_name": "ann", "tags": []}},
    {"id": 43, "user": {"id": 8, "screen_name": "bob"}}
  ],
  "count": 2,
  "dup": 1, "dup": 2
})";

// ---- Faults that a first program hit ----

TEST(result_access, value_or_throw_on_a_temporary_outlives_it) {
  parser p;
  auto root = p.parse(statuses_json, std::strlen(statuses_json)).value;
  // The range is a value, not a reference into the temporary result of
  // as_array(): the sanitizer build reports the dangling form.
  int64_t ids = 0;
  // A range-for extends the life of what its range expression finally yields, but before C++23 not
  // of temporaries inside that expression. The array must therefore come back by value, or the
  // loop would walk a destroyed result.
  for (dom::element status :
       root.find_field("statuses").value_or_throw().as_array().value_or_throw()) {
    ids += status.find_field("id").value_or_throw().as_int64().value_or_throw();
  }
  // 42 + 43 from the statuses themselves; the ids 7 and 8 of the nested users must not be picked
  // up.
  EXPECT_EQ(ids, 85);
  tarnwick_result<std::string> text{"moved out", SUCCESS};
  const std::string out = std::move(text).value_or_throw();
  EXPECT_EQ(out, "moved out");
  // The lookup itself only records the error, and value_or_throw turns it into an exception. A try
  // block is used because the test also compares the code carried by the exception, which
  // EXPECT_THROW does not expose.
  try {
    (void)root["absent"].value_or_throw();
    FAIL() << "no exception";
  } catch (const tarnwick_error& e) {
    EXPECT_EQ(e.error(), NO_SUCH_FIELD);
  }
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_THROW((void)(tarnwick_result<int>{0, INCORRECT_TYPE}.value_or_throw()), tarnwick_error);
}

// Every accessor of an element that refers to no value, and what each gives.
void expect_no_value(const dom::element& e) {
  // "No value" differs from a JSON null: a handle to a real null answers true to is_null(), as the
  // last typed-read test shows, while this one must deny every kind asked about here.
  EXPECT_NE(e.kind(), dom::kind_null);
  EXPECT_FALSE(e.is_null());
  EXPECT_FALSE(e.is_array() || e.is_object() || e.is_string());
  EXPECT_EQ(e.as_array().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_object().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_string().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_big_integer().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_int64().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_uint64().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_double().error, INCORRECT_TYPE);
  EXPECT_EQ(e.as_bool().error, INCORRECT_TYPE);
  EXPECT_EQ(e.find_field("x").error, INCORRECT_TYPE);
  EXPECT_EQ(e["x"].error, INCORRECT_TYPE);
  EXPECT_EQ(e.at(0).error, INCORRECT_TYPE);
  // In JSON Pointer the empty string names the whole document, so this would succeed on a real
  // root. Without a value there is nothing to name, and the error must match that of a longer
  // pointer.
  EXPECT_EQ(e.at_pointer("").error, INCORRECT_TYPE);
  EXPECT_EQ(e.at_pointer("/x/0").error, INCORRECT_TYPE);
  EXPECT_EQ(e.get<int64_t>().error, INCORRECT_TYPE);
  EXPECT_EQ(e.get<double>().error, INCORRECT_TYPE);
  EXPECT_EQ(e.get<float>().error, INCORRECT_TYPE);
  EXPECT_EQ(e.get<std::string_view>().error, INCORRECT_TYPE);
  EXPECT_EQ(e.get<dom::element>().error, INCORRECT_TYPE);
  // A walk over its (empty) children ends at once.
  EXPECT_EQ(e.as_array().value.size(), 0u);
  // The value member is read although the same call reported INCORRECT_TYPE. A loop written
  // without an error check must therefore see an empty range and not follow an invalid position.
  EXPECT_EQ(e.as_array().value.begin(), e.as_array().value.end());
  EXPECT_EQ(e.as_object().value.begin(), e.as_object().value.end());
  (void)fractured_json(e);
}

TEST(result_access, failed_results_and_default_handles_are_safe) {
  parser p;
  auto root = p.parse(statuses_json, std::strlen(statuses_json)).value;
  padded_string broken(std::string_view("[1,"));
  // The rows take value from failed steps on purpose, without looking at the error. They reach the
  // no-value state by different routes: no document at all, a missing key, the wrong kind of
  // container, an index of 9 in an array of two, and a pointer that lacks its leading slash.
  const std::vector<std::pair<const char*, dom::element>> no_values = {
      {"default element", dom::element()},
      {"missing field", root.find_field("user").value},
      {"field of a scalar", root["count"].value["x"].value},
      {"index past the end", root["statuses"].at(9).value},
      {"index of an object", root.at(0).value},
      {"pointer to nothing", root.at_pointer("/statuses/5").value},
      {"malformed pointer", root.at_pointer("statuses").value},
      {"failed parse", p.parse(broken).value},
      {"root of a document without buffers", dom::document().root()},
  };
  for (const auto& [name, e] : no_values) {
    // The checks sit in a shared helper, so a failure reports the helper's line; the trace adds
    // which row was being tested.
    SCOPED_TRACE(name);
    expect_no_value(e);
  }
  // Handles of containers made by default are empty containers.
  const dom::array a;
  const dom::object o;
  EXPECT_TRUE(a.empty() && o.empty());
  EXPECT_EQ(a.size() + o.size(), 0u);
  EXPECT_EQ(a.stored_count(), 0u);
  EXPECT_EQ(a.begin(), a.end());
  EXPECT_EQ(o.begin(), o.end());
  // A default array counts as an array with no elements, so the index is what fails. A default
  // element is no array at all, and the same call on it gives INCORRECT_TYPE.
  EXPECT_EQ(a.at(0).error, INDEX_OUT_OF_BOUNDS);
  EXPECT_EQ(o.find_field("").error, NO_SUCH_FIELD);
  EXPECT_EQ(o["x"].error, NO_SUCH_FIELD);
  // Converting back loses that leniency: the element made from a default array refers to no value
  // and is not an empty JSON array.
  expect_no_value(a.as_element());
  // The failing step's value, read without a test, chains safely on.
  EXPECT_EQ(root.find_field("user").value.find_field("x").error, INCORRECT_TYPE);
}

// ---- Chained access ----

TEST(result_access, chains_carry_the_error_of_the_failing_step) {
  parser p;
  padded_string json{std::string_view(statuses_json)};
  struct case_t {
    const char* name;
    // Taking the root result as a parameter lets one chain run twice, first on the good parse and
    // then on a hand-made failed one.
    std::function<tarnwick_result<int64_t>(const result&)> chain;
    error_code error;
    int64_t value;
  };
  // The first error has to survive the later steps. For "status", the lookup gives NO_SUCH_FIELD;
  // at(0) on the missing value would by itself give INCORRECT_TYPE, and that must not replace it.
  // The keys "status" and "idx" are near misses of "statuses" and "id", so a prefix match would be
  // caught. Of the two "dup" fields, the first one wins.
  const case_t cases[] = {
      {"full path", [](const result& r) { return r["statuses"].at(0)["user"]["id"].get<int64_t>(); },
       SUCCESS, 7},
      {"second element", [](const result& r) { return r["statuses"].at(1)["id"].get<int64_t>(); },
       SUCCESS, 43},
      {"first duplicate", [](const result& r) { return r["dup"].get<int64_t>(); }, SUCCESS, 1},
      {"missing first step",
       [](const result& r) { return r["status"].at(0)["user"]["id"].get<int64_t>(); }, NO_SUCH_FIELD,
       0},
      {"missing last step",
       [](const result& r) { return r["statuses"].at(0)["user"]["idx"].get<int64_t>(); },
       NO_SUCH_FIELD, 0},
      {"index past the end",
       [](const result& r) { return r["statuses"].at(2)["user"]["id"].get<int64_t>(); },
       INDEX_OUT_OF_BOUNDS, 0},
      {"index of an empty array",
       [](const result& r) { return r["statuses"].at(0)["user"]["tags"].at(0).get<int64_t>(); },
       INDEX_OUT_OF_BOUNDS, 0},
      {"key of an array", [](const result& r) { return r["statuses"]["user"]["id"].get<int64_t>(); },
       INCORRECT_TYPE, 0},
      {"index of an integer", [](const result& r) { return r["count"].at(0).get<int64_t>(); },
       INCORRECT_TYPE, 0},
      {"string read as integer",
       [](const result& r) { return r["statuses"].at(0)["user"]["screen_name"].get<int64_t>(); },
       INCORRECT_TYPE, 0},
      {"pointer inside a chain",
       [](const result& r) { return r["statuses"].at_pointer("/1/user/id").get<int64_t>(); },
       SUCCESS, 8},
      {"chain after a pointer",
       [](const result& r) { return r.at_pointer("/statuses/1")["user"]["id"].get<int64_t>(); },
       SUCCESS, 8},
  };
  const result root = p.parse(json);
  ASSERT_EQ(root.error, SUCCESS);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const tarnwick_result<int64_t> got = c.chain(root);
    EXPECT_EQ(got.error, c.error) << error_message(got.error);
    // After an error the value carries no promise, so it is compared for successful rows alone.
    if (c.error == SUCCESS) {
      EXPECT_EQ(got.value, c.value);
    }
    // A failed parse goes through every chain unchanged.
    EXPECT_EQ(c.chain(result{dom::element(), TAPE_ERROR}).error, TAPE_ERROR);
  }
  // The whole job as one expression, from the parse on.
  EXPECT_EQ(p.parse(json)["statuses"].at(0)["user"]["id"].get<int64_t>().value, 7);
  // The text breaks off after "statuses" and its first element have begun. The chain must still
  // report the parse error and not find anything in the unfinished document.
  padded_string broken(std::string_view("{\"statuses\": [1,"));
  EXPECT_EQ(p.parse(broken)["statuses"].at(0)["user"]["id"].get<int64_t>().error, TAPE_ERROR);
  // The handles' own forms.
  const dom::element e = p.parse(json).value;
  EXPECT_EQ(e["count"].get<int64_t>().value, 2);
  EXPECT_EQ(e.as_object().value["count"].get<int64_t>().value, 2);
  // Reading value between the steps calls the members of the handles themselves, where the table
  // above went through the forwarding members of the result.
  EXPECT_EQ(e["statuses"].value.at(1).value["id"].get<int64_t>().value, 43);
  EXPECT_EQ(e["statuses"].value.as_array().value.at(1).value["id"].get<uint32_t>().value, 43u);
}

// ---- get<T> ----

template <class T>
struct get_case {
  const char* json;
  error_code error;
  // Compared only when error is SUCCESS; failing rows fill it with a placeholder such as 0.
  T value;
};

// Reads each document's root as T, with big integers kept.
template <class T>
void check_get(const std::vector<get_case<T>>& cases) {
  parser p;
  // Integers beyond 64 bits must get through the parse, since the rows expect their range error,
  // or their rounded double, from get and the assertion below requires a successful parse.
  p.set_keep_big_integers(true);
  for (const get_case<T>& c : cases) {
    SCOPED_TRACE(c.json);
    const result root = p.parse(c.json, std::strlen(c.json));
    ASSERT_EQ(root.error, SUCCESS);
    const tarnwick_result<T> got = root.get<T>();
    EXPECT_EQ(got.error, c.error) << error_message(got.error);
    if (c.error == SUCCESS) {
      EXPECT_EQ(got.value, c.value);
      // Since -0.0 == 0.0, plain equality would miss a lost sign. The branch is resolved at
      // compile time because signbit has no meaning for types such as string_view.
      if constexpr (std::is_floating_point_v<T>) {
        EXPECT_EQ(std::signbit(got.value), std::signbit(c.value));
      }
    }
    // The handle's own get must agree with the one reached through the result.
    EXPECT_EQ(root.value.get<T>().error, got.error);
  }
}

TEST(typed_reads, int64) {
  // The two errors separate size from kind. 9223372036854775808 is an integer one past the
  // maximum, so it is out of range, whereas 1.0 and 1e2 are whole in value but written as
  // floating-point numbers and count as the wrong type.
  check_get<int64_t>({
      {"0", SUCCESS, 0},
      {"-0", SUCCESS, 0},
      {"9223372036854775807", SUCCESS, INT64_MAX},
      {"-9223372036854775808", SUCCESS, INT64_MIN},
      {"9223372036854775808", NUMBER_OUT_OF_RANGE, 0},
      {"18446744073709551615", NUMBER_OUT_OF_RANGE, 0},
      {"18446744073709551616", NUMBER_OUT_OF_RANGE, 0},
      {"-9223372036854775809", NUMBER_OUT_OF_RANGE, 0},
      {"1.0", INCORRECT_TYPE, 0},
      {"1e2", INCORRECT_TYPE, 0},
      {"\"1\"", INCORRECT_TYPE, 0},
      {"true", INCORRECT_TYPE, 0},
      {"null", INCORRECT_TYPE, 0},
      {"[1]", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, uint64) {
  // The upper half, from 2^63 to 2^64 - 1, is valid here although int64 rejects it. A negative
  // integer is out of range, not of the wrong type, except for -0, which reads as 0.
  check_get<uint64_t>({
      {"0", SUCCESS, 0},
      {"-0", SUCCESS, 0},
      {"9223372036854775807", SUCCESS, 9223372036854775807ull},
      {"9223372036854775808", SUCCESS, 9223372036854775808ull},
      {"18446744073709551615", SUCCESS, UINT64_MAX},
      {"18446744073709551616", NUMBER_OUT_OF_RANGE, 0},
      {"-1", NUMBER_OUT_OF_RANGE, 0},
      {"-9223372036854775808", NUMBER_OUT_OF_RANGE, 0},
      {"1.0", INCORRECT_TYPE, 0},
      {"false", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, int32) {
  // 1099511627776 is 2^40, whose low 32 bits are all zero. A read that narrowed before checking
  // would return 0 with SUCCESS, so this row and its negative catch a check made too late.
  check_get<int32_t>({
      {"2147483647", SUCCESS, INT32_MAX},
      {"-2147483648", SUCCESS, INT32_MIN},
      {"2147483648", NUMBER_OUT_OF_RANGE, 0},
      {"-2147483649", NUMBER_OUT_OF_RANGE, 0},
      {"1099511627776", NUMBER_OUT_OF_RANGE, 0},
      {"-1099511627776", NUMBER_OUT_OF_RANGE, 0},
      {"9223372036854775808", NUMBER_OUT_OF_RANGE, 0},
      {"100000000000000000000", NUMBER_OUT_OF_RANGE, 0},
      {"7.0", INCORRECT_TYPE, 0},
      {"{}", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, uint32) {
  // Narrowing first would turn -1 into 4294967295, and 18446744073709551615 as well, both looking
  // like a valid maximum.
  check_get<uint32_t>({
      {"0", SUCCESS, 0},
      {"4294967295", SUCCESS, UINT32_MAX},
      {"4294967296", NUMBER_OUT_OF_RANGE, 0},
      {"-1", NUMBER_OUT_OF_RANGE, 0},
      {"-2147483648", NUMBER_OUT_OF_RANGE, 0},
      {"18446744073709551615", NUMBER_OUT_OF_RANGE, 0},
      {"-100000000000000000000", NUMBER_OUT_OF_RANGE, 0},
      {"0.5", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, double) {
  // 9007199254740993 is 2^53 + 1, half way between two doubles, and goes to the even one, 2^53.
  // Among the big integers, 2^64 + 2048 is such a tie and rounds down, while one more, 2^64 +
  // 2049, must round up to 2^64 + 4096; a conversion that ignored the last digits would fail
  // there. The two longest rows both have 309 digits, so length alone cannot decide the overflow.
  check_get<double>({
      {"1.5", SUCCESS, 1.5},
      {"-0.0", SUCCESS, -0.0},
      {"1.7976931348623157e308", SUCCESS, 1.7976931348623157e308},
      {"4.9e-324", SUCCESS, 4.9e-324},
      // Integers convert to the nearest double.
      {"9007199254740993", SUCCESS, 9007199254740992.0},
      {"-9223372036854775808", SUCCESS, -9223372036854775808.0},
      {"18446744073709551615", SUCCESS, 18446744073709551616.0},
      // Big integers: the correctly rounded double of the digits, ties to
      // even (2^64 + 2048 lies half way between 2^64 and 2^64 + 4096, and
      // 2^64 + 6144 half way between 2^64 + 4096 and 2^64 + 8192).
      {"18446744073709551616", SUCCESS, 18446744073709551616.0},
      {"18446744073709553664", SUCCESS, 18446744073709551616.0},
      {"18446744073709553665", SUCCESS, 18446744073709555712.0},
      {"18446744073709557760", SUCCESS, 18446744073709559808.0},
      {"-123456789012345678901234567890", SUCCESS, -123456789012345678901234567890.0},
      {"1797693134862315708145274237317043567980705675258449965989174768031572607800285387605"
       "8955863276687817154045895351438246423432132688946418276846754670353751698604991057655"
       "1282076245490090389328944075868508455133942304583236903222948165808559332123348274797"
       "826204144723168738177180919299881250404026184124858368",
       SUCCESS, 1.7976931348623157e308},
      // Past the largest double (the digits of 2^1024).
      {"1797693134862315907729305190789024733617976978942306572734300811577326758055009631327"
       "0847732240753602112011387987139335765878976881441662249284743063947412437776789342486"
       "5485276302219601246094119453082952085005768838150682342462881473913110540827237163350"
       "510684586298239947245938479716304835356329624224137216",
       NUMBER_OUT_OF_RANGE, 0},
      {"true", INCORRECT_TYPE, 0},
      {"\"1.5\"", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, float) {
  // Overflow and underflow are treated differently: a value that would become an infinity is an
  // error, but 1e-50 succeeds as 0. The largest float is 2^128 - 2^104, and the limit is the
  // half-way point to 2^128, not the largest float itself. For integers, 16777217 lies between
  // 16777216 and 16777218 and takes the even neighbour.
  check_get<float>({
      {"1.5", SUCCESS, 1.5f},
      {"-0.0", SUCCESS, -0.0f},
      {"3.4028234663852886e38", SUCCESS, 3.4028234663852886e38f},
      // Just below the half-way point above the largest float: rounds down.
      {"3.4028235677973362e38", SUCCESS, 3.4028234663852886e38f},
      // The half-way point and beyond round to an infinity.
      {"3.4028235677973366e38", NUMBER_OUT_OF_RANGE, 0},
      {"-1e39", NUMBER_OUT_OF_RANGE, 0},
      {"1000000000000000000000000000000000000000", NUMBER_OUT_OF_RANGE, 0},
      {"100000000000000000000000000000", SUCCESS, 1e29f},
      // Tiny values round to zero or a subnormal, as any conversion does.
      {"1e-50", SUCCESS, 0.0f},
      {"1.401298464324817e-45", SUCCESS, 1.401298464324817e-45f},
      // Integers round to float once: 2^24 + 1 ties to even.
      {"16777217", SUCCESS, 16777216.0f},
      {"9223372036854775807", SUCCESS, 9223372036854775807.0f},
      {"18446744073709551615", SUCCESS, 18446744073709551615.0f},
      {"null", INCORRECT_TYPE, 0},
  });
}

TEST(typed_reads, bool_string_and_handles) {
  check_get<bool>({{"true", SUCCESS, true}, {"false", SUCCESS, false}, {"0", INCORRECT_TYPE, false},
                   {"null", INCORRECT_TYPE, false}, {"\"true\"", INCORRECT_TYPE, false}});
  // The explicit length of 3 keeps the embedded NUL; built from the bare literal, the expected
  // view would end after "a". A big integer is not readable as a string, even when it is kept.
  check_get<std::string_view>({{"\"a\\u0000b\"", SUCCESS, std::string_view("a\0b", 3)},
                               {"\"\"", SUCCESS, std::string_view()},
                               {"12345678901234567890123", INCORRECT_TYPE, std::string_view()},
                               {"[]", INCORRECT_TYPE, std::string_view()}});
  parser p;
  // 16 is the exact length of the text, counted without the terminating NUL.
  const result arr = p.parse("[1, {\"k\": null}]", 16);
  ASSERT_EQ(arr.error, SUCCESS);
  EXPECT_EQ(arr.get<dom::array>().value.size(), 2u);
  EXPECT_EQ(arr.get<dom::object>().error, INCORRECT_TYPE);
  EXPECT_EQ(arr.at(1).get<dom::object>().value.size(), 1u);
  EXPECT_EQ(arr.at(1).get<dom::array>().error, INCORRECT_TYPE);
  // Asking for an element gives back the same position, so generic code can use get with handle
  // types too.
  EXPECT_EQ(arr.get<dom::element>().value.tape_index, arr.value.tape_index);
  EXPECT_TRUE(arr.at(1)["k"].get<dom::element>().value.is_null());
  // The EMPTY error passes through get unchanged and does not become INCORRECT_TYPE, although the
  // element holds no array.
  EXPECT_EQ((result{dom::element(), EMPTY}.get<dom::array>().error), EMPTY);
}

// ---- Iterators ----

TEST(iterators, meet_the_forward_iterator_requirements) {
  // The category is a promise that algorithms act on: a vector built from a forward range may
  // measure it first and then walk it again to copy. Default construction is part of the same
  // requirements.
  static_assert(std::is_same_v<std::iterator_traits<dom::array::iterator>::iterator_category,
                               std::forward_iterator_tag>);
  static_assert(std::is_same_v<std::iterator_traits<dom::object::iterator>::value_type, dom::member>);
  static_assert(std::is_default_constructible_v<dom::array::iterator>);
  parser p;
  // The nested containers test that a step moves past a whole child. Seven elements are expected;
  // entering the children would also count 3, 3.5 and the contents of the object.
  const char* json = R"([1, "two", [3, 3.5], {"four": 4}, 5, null, 7])";
  const dom::array a = p.parse(json, std::strlen(json)).get<dom::array>().value;
  EXPECT_EQ(std::distance(a.begin(), a.end()), 7);
  const std::vector<dom::element> all(a.begin(), a.end());
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1].get<std::string_view>().value, "two");
  EXPECT_EQ(all[6].get<int64_t>().value, 7);
  // The matches are 1, 5 and 7. The nested 3 and 4 are integers as well and would make it five.
  EXPECT_EQ(std::count_if(a.begin(), a.end(), [](dom::element e) { return e.kind() == dom::kind_int64; }),
            3);
  const auto object_at = std::find_if(a.begin(), a.end(), [](dom::element e) { return e.is_object(); });
  // A fatal check, because object_at is dereferenced below and must not be the end position.
  ASSERT_NE(object_at, a.end());
  EXPECT_EQ(std::distance(a.begin(), object_at), 3);
  EXPECT_EQ(object_at->kind(), dom::kind_object);
  // Post-increment yields the position before the step.
  dom::array::iterator it = a.begin();
  const dom::array::iterator was = it++;
  EXPECT_EQ(was, a.begin());
  EXPECT_EQ((*it).get<std::string_view>().value, "two");
  EXPECT_NE(it, was);
  // Two steps from the start is [3, 3.5], whose element 1 is 3.5.
  EXPECT_EQ(std::next(a.begin(), 2)->at(1).get<double>().value, 3.5);

  // Iteration shows both "b" fields in document order, unlike a lookup by key, which stops at the
  // first. The later one is members[3], with value 4.
  const char* fields = R"({"a": 1, "b": [2], "c": {}, "b": 4})";
  const dom::object o = p.parse(fields, std::strlen(fields)).get<dom::object>().value;
  EXPECT_EQ(std::distance(o.begin(), o.end()), 4);
  EXPECT_EQ(std::count_if(o.begin(), o.end(), [](const dom::member& m) { return m.key == "b"; }), 2);
  const auto c = std::find_if(o.begin(), o.end(), [](const dom::member& m) { return m.key == "c"; });
  ASSERT_NE(c, o.end());
  EXPECT_TRUE(c->value.is_object());
  const std::vector<dom::member> members(o.begin(), o.end());
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[3].value.get<int64_t>().value, 4);
  dom::object::iterator f = o.begin();
  // The returned old position is dropped here; f itself must have moved from "a" to "b".
  f++;
  EXPECT_EQ(f->key, "b");
}

}  // namespace
