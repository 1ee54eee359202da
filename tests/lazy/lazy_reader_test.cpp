// The lazy reader's rules: errors of what is read and of what is skipped,
// the cursor (wrapping lookups, handles that outlive their container),
// pointers, strings and sources, streams.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// The parameter is a kernel's name, and kernel_ptr() turns it into the implementation that the
// tests hand to their parsers. A test that builds a parser without it would not exercise the
// kernel it is run for.
class lazy_reader : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const implementation* kernel_ptr() const { return tarnwick_test::kernel(GetParam()); }
};

// Every TEST_P of this suite runs once per name in kernel_names(); the last argument supplies the
// suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(kernels, lazy_reader, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// Reads every value of the document in order; the first error met.
error_code walk(const lazy::value& v) {
  // kind() comes first because it already faults on a misspelt atom: "nul" gives N_ATOM_ERROR
  // here, before the switch is reached.
  const auto kind = v.kind();
  if (kind.error != SUCCESS) return kind.error;
  switch (kind.value) {
    case dom::kind_array:
      for (tarnwick_result<lazy::value> child : v.as_array()) {
        if (child.error != SUCCESS) return child.error;
        if (const error_code e = walk(child.value); e != SUCCESS) return e;
      }
      return SUCCESS;
    case dom::kind_object:
      for (tarnwick_result<lazy::field> f : v.as_object()) {
        if (f.error != SUCCESS) return f.error;
        // The unescaped key is thrown away. The call is there for its error, so that a bad escape
        // in a key ends the walk as one in a value does.
        if (const error_code e = f.value.unescaped_key().error; e != SUCCESS) return e;
        if (const error_code e = walk(f.value.value().value); e != SUCCESS) return e;
      }
      return SUCCESS;
    case dom::kind_string:
      // Knowing that a value is a string says nothing about its escapes; only decoding it brings
      // out the STRING_ERROR of "\q" or of a lone surrogate.
      return v.as_string().error;
    default:
      // Numbers, booleans and null have nothing below them, and kind() has accepted them above.
      return SUCCESS;
  }
}

using operation = std::function<error_code(const lazy::document&)>;

// One row of the table: op runs on a document whose parse has succeeded, and want is the error
// that op itself must report, SUCCESS included.
struct error_case {
  const char* name;
  std::string_view json;
  operation op;
  error_code want;
};

// These three differ in reach. walk_all reads the values of the root and does not look behind it,
// at_end looks at what follows the root, and validate_all does both: "{} x" is TRAILING_CONTENT
// for it.
const operation walk_all = [](const lazy::document& d) { return walk(d); };
const operation validate_all = [](const lazy::document& d) { return d.validate(); };
const operation at_end = [](const lazy::document& d) { return d.at_end(); };
// The key is captured by value because the returned operation runs long after this parameter is
// gone. The same holds for the two pointer helpers.
operation field(std::string key) {
  return [key](const lazy::document& d) { return d[key].error; };
}
operation pointer(std::string p) {
  return [p](const lazy::document& d) { return d.at_pointer(p).error; };
}
// An error of the pointer passes through as_int64() unchanged, so one helper serves both lookup
// faults and number faults. The empty pointer names the root, which is how scalar roots are read
// as integers.
operation int64_at(std::string p) {
  return [p](const lazy::document& d) { return d.at_pointer(p).as_int64().error; };
}

TEST_P(lazy_reader, error_rules) {
  // Range rows sit just past a limit: 128 is one above int8_t's 127, -2147483649 one below
  // int32_t's minimum, and 9223372036854775808 is 2^63, one above int64_t's maximum. In pointers
  // ~1 stands for a slash and ~0 for a tilde, so "/m~1n/~0" finds the key "m/n" and then "~". A
  // leading # makes the pointer a URI fragment, where %20 is a space. "/-" is well formed but
  // names the place after the last element, hence out of bounds and not invalid.
  const error_case cases[] = {
      // Truncation and trailing content.
      {"truncated array", "[1,2", walk_all, INCOMPLETE_ARRAY_OR_OBJECT},
      {"truncated object", "{\"a\":1", field("b"), INCOMPLETE_ARRAY_OR_OBJECT},
      {"truncated while skipping", "{\"a\":[1,{\"b\":2}", field("c"), INCOMPLETE_ARRAY_OR_OBJECT},
      {"truncated, validated", "[[1]", validate_all, INCOMPLETE_ARRAY_OR_OBJECT},
      {"trailing content", "[1] 2", at_end, TRAILING_CONTENT},
      {"trailing content, validated", "{} x", validate_all, TRAILING_CONTENT},
      {"nothing after the root", "[1]  \n", at_end, SUCCESS},
      {"trailing scalar after scalar", "1 2", at_end, TRAILING_CONTENT},
      // Scalar roots used as containers; containers of the other kind.
      {"scalar root as array", "1", [](const lazy::document& d) { return d.as_array().error; },
       SCALAR_DOCUMENT_AS_VALUE},
      {"scalar root field", "\"s\"", field("a"), SCALAR_DOCUMENT_AS_VALUE},
      {"scalar root index", "true", [](const lazy::document& d) { return d.at(0).error; },
       SCALAR_DOCUMENT_AS_VALUE},
      {"scalar root pointer", "null", pointer("/0"), SCALAR_DOCUMENT_AS_VALUE},
      {"array as object", "[1]", field("a"), INCORRECT_TYPE},
      {"scalar child as object", "{\"a\":1}", pointer("/a/b"), INCORRECT_TYPE},
      {"key on an array", "{\"a\":[1]}", pointer("/a/b"), INVALID_JSON_POINTER},
      {"object root as array", "{}", [](const lazy::document& d) { return d.as_array().error; },
       INCORRECT_TYPE},
      // Grammar of what is read.
      {"missing comma", "[1 2]", walk_all, TAPE_ERROR},
      {"missing colon", "{\"a\" 1}", field("a"), TAPE_ERROR},
      {"key not a string", "{1:2}", field("a"), TAPE_ERROR},
      {"comma before bracket", "[1,]", walk_all, TAPE_ERROR},
      {"comma before brace", "{\"a\":1,}", walk_all, TAPE_ERROR},
      {"value missing", "{\"a\":}", field("a"), TAPE_ERROR},
      {"bracket kind", "[1}", walk_all, TAPE_ERROR},
      {"bad root", "]", walk_all, TAPE_ERROR},
      // Scalars.
      {"atom", "{\"a\":tru}", [](const lazy::document& d) { return d["a"].as_bool().error; },
       T_ATOM_ERROR},
      {"atom at the end", "nul", [](const lazy::document& d) { return d.kind().error; },
       N_ATOM_ERROR},
      {"atom with tail", "[falsey]", walk_all, F_ATOM_ERROR},
      {"atom with tail, read", "[falsey]", [](const lazy::document& d) { return d.at(0).as_bool().error; },
       F_ATOM_ERROR},
      {"leading zero", "[01]", int64_at("/0"), NUMBER_ERROR},
      {"number tail", "[1.5x]", [](const lazy::document& d) { return d.at(0).as_double().error; },
       NUMBER_ERROR},
      {"too large", "[1e400]", [](const lazy::document& d) { return d.at(0).as_double().error; },
       NUMBER_ERROR},
      {"big integer", "123456789012345678901234", int64_at(""), BIGINT_ERROR},
      {"escape", "[\"\\q\"]", walk_all, STRING_ERROR},
      {"lone surrogate", "{\"k\":\"\\udc00\"}", walk_all, STRING_ERROR},
      {"bad escape in a key", "{\"\\x\":1}", field("a"), STRING_ERROR},
      // Types and ranges.
      {"negative as unsigned", "-1", [](const lazy::document& d) { return d.as_uint64().error; },
       NUMBER_OUT_OF_RANGE},
      {"2^63 as signed", "9223372036854775808", int64_at(""), NUMBER_OUT_OF_RANGE},
      {"double as integer", "1.0", int64_at(""), INCORRECT_TYPE},
      {"string as number", "[\"1\"]", int64_at("/0"), INCORRECT_TYPE},
      {"int8 range", "128", [](const lazy::document& d) { return d.get<int8_t>().error; },
       NUMBER_OUT_OF_RANGE},
      {"uint8 range", "255", [](const lazy::document& d) { return d.get<uint8_t>().error; }, SUCCESS},
      {"int32 negative range", "-2147483649",
       [](const lazy::document& d) { return d.get<int32_t>().error; }, NUMBER_OUT_OF_RANGE},
      {"unsigned of negative", "-5", [](const lazy::document& d) { return d.get<uint16_t>().error; },
       NUMBER_OUT_OF_RANGE},
      {"float range", "1e300", [](const lazy::document& d) { return d.get<float>().error; },
       NUMBER_OUT_OF_RANGE},
      {"float of a double", "0.5", [](const lazy::document& d) { return d.get<float>().error; },
       SUCCESS},
      {"float of a string", "\"x\"", [](const lazy::document& d) { return d.get<float>().error; },
       INCORRECT_TYPE},
      {"no such field", "{\"a\":1}", field("b"), NO_SUCH_FIELD},
      {"empty object field", "{}", field("a"), NO_SUCH_FIELD},
      {"index past the end", "[1]", pointer("/1"), INDEX_OUT_OF_BOUNDS},
      {"index in empty array", "[]", pointer("/0"), INDEX_OUT_OF_BOUNDS},
      // Pointers.
      {"pointer without slash", "{\"a\":1}", pointer("a"), INVALID_JSON_POINTER},
      {"bad tilde", "{\"a\":1}", pointer("/a~2"), INVALID_JSON_POINTER},
      {"tilde at the end", "{\"a\":1}", pointer("/a~"), INVALID_JSON_POINTER},
      {"leading zero index", "[1,2]", pointer("/01"), INVALID_JSON_POINTER},
      {"non-digit index", "[1,2]", pointer("/x"), INVALID_JSON_POINTER},
      {"dash index", "[1,2]", pointer("/-"), INDEX_OUT_OF_BOUNDS},
      {"bad percent", "{\"a\":1}", pointer("#/a%2"), INVALID_URI_FRAGMENT},
      {"bad percent digit", "{\"a\":1}", pointer("#/%zz"), INVALID_URI_FRAGMENT},
      {"fragment", "{\"a b\":1}", int64_at("#/a%20b"), SUCCESS},
      {"escaped slash", "{\"m/n\":{\"~\":1}}", int64_at("/m~1n/~0"), SUCCESS},
      {"whole document", "[1]", pointer(""), SUCCESS},
      {"whole document fragment", "[1]", pointer("#"), SUCCESS},
      {"empty key", "{\"\":7}", int64_at("/"), SUCCESS},
  };
  // One parser serves all rows, so a fault kept from one document must not show up in the next.
  lazy::parser reader(kernel_ptr());
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    const padded_string input(c.json);
    const auto doc = reader.parse(input);
    // None of these faults may surface in the parse itself; they are left for the operation to
    // find.
    ASSERT_EQ(doc.error, SUCCESS);
    // The message is built only when the comparison fails. The operation then runs a second time
    // on the same document, so the printed text may reflect a cursor that has already moved.
    EXPECT_EQ(c.op(doc.value), c.want) << error_message(c.op(doc.value));
  }
}

// What is skipped is checked for balance only; validate() checks all.
TEST_P(lazy_reader, skipped_values_are_checked_for_balance_only) {
  // Two verdicts on one text: what a lookup that skips /a sees, and what a full check sees.
  struct skip_case {
    std::string_view json;
    error_code lookup;    // of /b
    error_code validated;
  };
  // Balance counts brackets without regard to their kind. In the first row the depth after /a's
  // brackets goes 1, 2, 1, 0, with a brace closing a square bracket, and /b is still found. In the
  // fourth row the final brace brings /a's open bracket back to 0, so nothing is left to close the
  // root: the lookup is incomplete, while validate() stops earlier, at the colon after "b". In the
  // last row no value starts after the colon, which even a skip notices.
  const skip_case cases[] = {
      {"{\"a\":[1 2 ,: [}],\"b\":3}", SUCCESS, TAPE_ERROR},
      {"{\"a\":[tru, 01, \"\\q\", 1e999],\"b\":3}", SUCCESS, T_ATOM_ERROR},
      {"{\"a\":{\"x\":[[]]},\"b\":3}", SUCCESS, SUCCESS},
      {"{\"a\":[1,2,\"b\":3}", INCOMPLETE_ARRAY_OR_OBJECT, TAPE_ERROR},
      {"{\"a\":],\"b\":3}", TAPE_ERROR, TAPE_ERROR},
  };
  lazy::parser reader(kernel_ptr());
  for (const skip_case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const padded_string input(c.json);
    auto doc = reader.parse(input);
    ASSERT_EQ(doc.error, SUCCESS);
    const auto b = doc.value["b"];
    EXPECT_EQ(b.error, c.lookup);
    if (c.lookup == SUCCESS) {
      EXPECT_EQ(b.as_int64().value, 3);
    }
    // A fresh parse, because a fault met by the lookup is kept for the document and could hide the
    // one validate() is to find. The fourth row has a different error for each.
    doc = reader.parse(input);
    EXPECT_EQ(doc.value.validate(), c.validated);
  }
  // Skipped depth is not checked either; read, it is.
  lazy::parser shallow(kernel_ptr(), 0xFFFFFFFF, 3);
  // With a limit of 3, the lookup of /b passes over four nested arrays without complaint. The
  // chain on /a enters the root, /a and /a/0, which reaches the limit.
  const padded_string deep("{\"a\":[[[[1]]]],\"b\":2,\"c\":[[]]}");
  const auto doc = shallow.parse(deep);
  EXPECT_EQ(doc["b"].as_int64().value, 2);
  EXPECT_EQ(doc["c"].at(0).count().value, 0u);
  EXPECT_EQ(doc["a"].at(0).at(0).error, DEPTH_ERROR);
  EXPECT_EQ(doc.validate(), DEPTH_ERROR);
}

// An empty container is a level like any other, as in the element view:
// entering it and validating past it fail alike beyond the limit.
TEST_P(lazy_reader, empty_containers_count_as_levels) {
  // There is no expected error in a row: it is taken from the eager parser, so the two readers are
  // held to the same limit.
  struct case_t {
    size_t limit;
    const char* json;
  };
  // The rows lie on both sides of each limit, with empty and filled containers at the same depth,
  // so that an empty one treated as free would stand out.
  const case_t cases[] = {
      {2, "[]"},         {2, "[[]]"},     {2, "[{}]"},         {2, "{\"a\":{}}"},
      {2, "[1,[]]"},     {3, "[[]]"},     {3, "[[[]]]"},       {3, "[[1,{}]]"},
      {3, "[[1]]"},      {3, "[[[1]]]"},  {1, "[]"},           {1, "{}"},
      {1, "1"},          {3, "{\"a\":[[]],\"b\":2}"}, {3, "{\"a\":[[[]]],\"b\":2}"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " at limit " + std::to_string(c.limit));
    tarnwick::parser full(kernel_ptr(), 0xFFFFFFFF, c.limit);
    // Same kernel, same capacity and same depth limit as the lazy parser below; a difference in
    // the outcome can then come only from how the two count levels.
    const error_code want = full.parse(c.json, std::strlen(c.json)).error;
    lazy::parser reader(kernel_ptr(), 0xFFFFFFFF, c.limit);
    const padded_string input{std::string(c.json)};
    EXPECT_EQ(reader.parse(input).value.validate(), want);
    // Arrays of arrays, iterated all the way down: iterating a container
    // enters it, which fails from the limit on, an empty one included.
    const std::string text(c.json);
    // The walk below opens each element as an array, so a text with a scalar or an object in it
    // would fail with a type error that has nothing to do with depth.
    if (text.find_first_not_of("[]") != std::string::npos) continue;
    auto doc = reader.parse(input);
    ASSERT_EQ(doc.error, SUCCESS);
    // A std::function, so that the lambda can call itself by name. Inside this loop it hides the
    // file's own walk(), which would read scalars and objects too.
    std::function<error_code(const lazy::value&)> walk = [&](const lazy::value& v) {
      const auto a = v.as_array();
      if (a.error != SUCCESS) return a.error;
      for (auto it = a.value.begin(); it != a.value.end(); ++it) {
        const lazy::value element = *it;
        // A container that cannot be entered may report this through as_array() or as an element
        // that carries the error, so both are looked at.
        if (element.error() != SUCCESS) return element.error();
        const error_code inner = walk(element);
        if (inner != SUCCESS) return inner;
      }
      return SUCCESS;
    };
    EXPECT_EQ(walk(doc.value), want);
  }
}

// Skips and counts over nesting of every depth around the eight-entry
// steps of the bracket scan, with the container's end anywhere in a step.
TEST_P(lazy_reader, skips_over_any_nesting) {
  lazy::parser reader(kernel_ptr());
  for (int depth = 1; depth <= 20; ++depth) {
    // The filler numbers and commas shift the closing brackets relative to the opening ones. Depth
    // 2 with filler 3 gives "[[0,0,0]]".
    for (int filler = 0; filler < 9; ++filler) {
      std::string nested(static_cast<size_t>(depth), '[');
      for (int k = 0; k < filler; ++k) nested += k == 0 ? "0" : ",0";
      nested += std::string(static_cast<size_t>(depth), ']');
      SCOPED_TRACE(nested);
      const std::string text = "{\"a\":" + nested + ",\"b\":[7,8],\"c\":" + nested + "}";
      const padded_string input(text);
      const auto doc = reader.parse(input);
      // The reads jump about on purpose: /b skips the first nest, /a then goes back to it, and /c
      // skips forward over everything between.
      EXPECT_EQ(doc["b"].at(1).as_int64().value, 8);
      EXPECT_EQ(doc["a"].source().value, nested);
      // Only at depth 1 are the filler numbers the direct elements, none for filler 0. Deeper, the
      // outer array holds a single nested array, whatever lies inside.
      EXPECT_EQ(doc["c"].count().value, depth == 1 ? size_t(filler) : 1u);
      EXPECT_EQ(doc.count().value, 3u);
      // The root's end has to be found from wherever the reads above left the cursor.
      EXPECT_EQ(doc.at_end(), SUCCESS);
    }
  }
}

// A structural fault found while moving is kept for the whole document.
TEST_P(lazy_reader, structural_faults_stick) {
  lazy::parser reader(kernel_ptr());
  const padded_string input("[1 2, 3]");
  const auto doc = reader.parse(input);
  // Taken before the cursor has crossed the missing comma between 1 and 2; moving on to index 2 is
  // what meets the fault.
  const lazy::value first = doc.at(0);
  EXPECT_EQ(doc.at(2).error, TAPE_ERROR);
  // The value 1 is well formed, yet its handle reports the fault, as does a new lookup of index 0.
  // Results read after a fault can therefore not be mistaken for those of a sound document.
  EXPECT_EQ(first.as_int64().error, TAPE_ERROR);
  EXPECT_EQ(doc.at(0).error, TAPE_ERROR);
}

TEST_P(lazy_reader, lookups_in_any_order) {
  lazy::parser reader(kernel_ptr());
  const padded_string input(
      "{\"a\":1,\"b\":{\"x\":[10,11,12]},\"c\":\"three\",\"d\":[{\"e\":4},{\"e\":5}],\"f\":null}");
  const auto doc = reader.parse(input);
  // The order has forward steps, steps back that need the search to wrap, and the same key twice
  // running.
  const char* order[] = {"f", "a", "c", "b", "a", "d", "c", "f", "f", "b", "a"};
  for (const char* key : order) {
    SCOPED_TRACE(key);
    const auto v = doc[key];
    ASSERT_EQ(v.error, SUCCESS);
    const std::string text(v.source().value);
    static const std::pair<const char*, const char*> expected[] = {
        {"a", "1"}, {"b", "{\"x\":[10,11,12]}"}, {"c", "\"three\""},
        {"d", "[{\"e\":4},{\"e\":5}]"}, {"f", "null"}};
    // A key that is absent from the table would be compared with nothing and pass, so order and
    // expected have to name the same keys.
    for (const auto& e : expected) {
      if (std::string(key) == e.first) {
        EXPECT_EQ(text, e.second);
      }
    }
  }
  // Indexes in any order, and pointers through several levels.
  for (const int i : {2, 0, 1, 2, 1, 0}) {
    // Index i holds 10 + i, so "/b/x/2" must give 12. Each pointer starts again at the root,
    // wherever the one before ended.
    EXPECT_EQ(doc.at_pointer("/b/x/" + std::to_string(i)).as_int64().value, 10 + i);
  }
  EXPECT_EQ(doc.at_pointer("/d/1/e").as_int64().value, 5);
  EXPECT_EQ(doc.at_pointer("/d/0/e").as_int64().value, 4);
  EXPECT_EQ(doc.at_pointer("/c").as_string().value, "three");
  // The search has to go all the way round before it may say that a key is missing. Unlike a
  // structural fault, this error is not kept.
  EXPECT_EQ(doc["zz"].error, NO_SUCH_FIELD);
  EXPECT_EQ(doc["a"].as_int64().value, 1);  // a failed wrap leaves the cursor usable
}

TEST_P(lazy_reader, handles_outlive_their_container_only_as_errors) {
  lazy::parser reader(kernel_ptr());
  const padded_string input("{\"a\":{\"x\":1,\"z\":[7]},\"b\":{\"y\":2},\"c\":[[1,2],[3,4]]}");
  auto doc = reader.parse(input);
  // Siblings of an open container stay usable, in any order.
  const lazy::value a = doc["a"];
  // Both a and b are children of the root, which stays open, so taking b does not spoil a. Reading
  // inside one and then the other just moves the cursor between them.
  const lazy::value b = doc["b"];
  EXPECT_EQ(a["x"].as_int64().value, 1);
  EXPECT_EQ(b["y"].as_int64().value, 2);
  EXPECT_EQ(a["x"].as_int64().value, 1);
  // A child of a container the cursor has left.
  const lazy::value ax = doc["a"]["x"];
  // A second child of the same container: taking it leaves /a open, so it does not invalidate ax.
  // The next line, which enters /b, is what leaves /a.
  const lazy::value az = doc["a"]["z"];
  EXPECT_EQ(doc["b"]["y"].as_int64().value, 2);
  EXPECT_EQ(ax.as_int64().error, OUT_OF_ORDER_ITERATION);
  // Not only scalar reads are refused: entering, counting and taking the source all depend on the
  // handle's place and report the same error.
  EXPECT_EQ(az.at(0).error, OUT_OF_ORDER_ITERATION);
  EXPECT_EQ(az.count().error, OUT_OF_ORDER_ITERATION);
  EXPECT_EQ(az.source().error, OUT_OF_ORDER_ITERATION);
  // Back inside its container, it is usable again.
  EXPECT_EQ(a["z"].error, SUCCESS);
  // The handle a hangs from the root and was still good, so the lookup of "z" through it could
  // enter /a again. That alone revives ax, with no new handle taken.
  EXPECT_EQ(ax.as_int64().value, 1);
  // Arrays alike.
  const lazy::value c01 = doc.at_pointer("/c/0/1");
  // Entering /c/1 leaves /c/0, the container of c01.
  EXPECT_EQ(doc.at_pointer("/c/1/0").as_int64().value, 3);
  EXPECT_EQ(c01.as_int64().error, OUT_OF_ORDER_ITERATION);
  // Iterators too.
  auto arr = doc["c"].at(0).as_array();
  // The iterator belongs to /c/0. The next line enters /c/1, after which even the first element
  // cannot be read through it.
  auto it = arr.begin();
  EXPECT_EQ(doc["c"].at(1).at(1).as_int64().value, 4);
  EXPECT_EQ((*it).as_int64().error, OUT_OF_ORDER_ITERATION);
  // Handles of an earlier parse.
  const lazy::value old = doc["a"];
  // The text is the same and so is the place of /a in it, yet the old handle must fail: handles
  // are tied to one parse, not to an offset.
  doc = reader.parse(input);
  EXPECT_EQ(old.kind().error, OUT_OF_ORDER_ITERATION);
  // The counterpart to the line above: a document of the new parse is readable, so the error there
  // is due to the handle's age.
  EXPECT_EQ(lazy::document(doc.value).kind().error, SUCCESS);
  // An empty handle.
  EXPECT_EQ(lazy::value().as_int64().error, UNINITIALIZED);
}

TEST_P(lazy_reader, iteration_interleaved_with_lookups) {
  lazy::parser reader(kernel_ptr());
  const padded_string input("[{\"k\":[1,2,3],\"v\":0},{\"k\":[4],\"v\":1},{\"k\":[],\"v\":2},5,[6,[7]]]");
  const auto doc = reader.parse(input);
  std::vector<int64_t> seen;
  int round = 0;
  // Each result is turned into a plain lazy::value, which carries its error along; that is why
  // error() is asked before anything else.
  for (lazy::value item : doc.as_array()) {
    ASSERT_EQ(item.error(), SUCCESS);
    if (item.kind().value == dom::kind_object) {
      // Read the inner array partly, then a later field, then go on.
      for (lazy::value k : item["k"].as_array()) {
        seen.push_back(k.as_int64().value);
        // Leaves the inner array after its first element. The lookup of "v" then has to get past
        // the unread rest, 2 and 3 in the first object.
        break;
      }
      seen.push_back(item["v"].as_int64().value);
      if (round == 1) {
        // Moves the cursor back to element 0 while the outer loop stands at element 1. The loop
        // must still go on to element 2, which the sequence and the round count below confirm.
        EXPECT_EQ(doc.at(0)["v"].as_int64().value, 0);  // an earlier sibling
      }
    } else if (item.kind().value == dom::kind_int64) {
      seen.push_back(item.as_int64().value);
    }
    ++round;
  }
  // By element: 1 and 0 from the first, 4 and 1 from the second, only 2 from the third as its "k"
  // is empty, then the plain 5. The last element is an array, matches neither branch and shows
  // only in the round count.
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 0, 4, 1, 2, 5}));
  EXPECT_EQ(round, 5);
  // A second iteration reads the same.
  size_t n = 0;
  for (lazy::value item : doc.as_array()) n += item.error() == SUCCESS;
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(doc.count().value, 5u);
  EXPECT_EQ(doc.at(4).count().value, 2u);
  // For an object the count is that of its fields, here "k" and "v".
  EXPECT_EQ(doc.at(0).count().value, 2u);
}

// Which of two equal keys answers depends on where the cursor stands, so the order of the three
// lookups is the test. After "b" the search runs forward and meets the second "a" before it would
// wrap to the first.
TEST_P(lazy_reader, duplicate_keys_follow_the_cursor) {
  lazy::parser reader(kernel_ptr());
  const padded_string input("{\"a\":1,\"b\":2,\"a\":3}");
  auto doc = reader.parse(input);
  EXPECT_EQ(doc["a"].as_int64().value, 1);  // the first one, from a new object
  EXPECT_EQ(doc["b"].as_int64().value, 2);
  EXPECT_EQ(doc["a"].as_int64().value, 3);  // the next one after the cursor
}

TEST_P(lazy_reader, strings_keys_and_sources) {
  lazy::parser reader(kernel_ptr());
  const padded_string input(
      "{ \"a\\u0062\" : [1, 2] , \"q\":\"x\\\"y\\u00e9\\ud83d\\ude00\" ,\"z\":\"\\u0000\"}");
  const auto doc = reader.parse(input);
  // The raw key is the text between the quotes with its escapes left in, the unescaped one is what
  // the key means. Lookups below use the latter: "ab" finds the key written with an escape.
  std::vector<std::string> raw, unescaped;
  std::vector<std::string_view> views;
  for (lazy::field f : doc.as_object()) {
    raw.emplace_back(f.key().value);
    unescaped.emplace_back(f.unescaped_key().value);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"a\\u0062", "q", "z"}));
  EXPECT_EQ(unescaped, (std::vector<std::string>{"ab", "q", "z"}));
  // A source keeps the blanks inside the value and drops those after it.
  EXPECT_EQ(doc["ab"].source().value, "[1, 2]");
  EXPECT_EQ(doc["q"].source().value, "\"x\\\"y\\u00e9\\ud83d\\ude00\"");
  EXPECT_EQ(doc.source().value, input.view());
  // Views stay valid while more strings are read, also when one string is
  // read many times.
  const std::string_view q = doc["q"].as_string().value;
  const std::string_view z = doc["z"].as_string().value;
  // The escape for U+00E9 becomes the bytes C3 A9. The pair D83D DE00 combines to 0x10000 + 0x3D *
  // 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(doc["q"].as_string().value, "x\"y\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(q, "x\"y\xc3\xa9\xf0\x9f\x98\x80");
  // The length is given because a string_view made from the literal alone would stop at the null
  // byte and be empty.
  EXPECT_EQ(z, std::string_view("\0", 1));
  EXPECT_EQ(doc["ab"].at(1).source().value, "2");
}

// The scan for a string's end reads the input in blocks: a closing quote
// or a backslash at every offset of the first blocks, with quotes and
// backslashes of the next strings close behind, as keys and as values.
TEST_P(lazy_reader, strings_end_at_any_offset) {
  std::string json = "[";
  std::vector<std::string> want;
  for (size_t length = 0; length < 70; ++length) {
    // escape_at equal to length means no escape at all, so each length also has its plain form.
    // That makes 1 + 2 + ... + 70 = 2485 objects.
    for (size_t escape_at = 0; escape_at <= length; ++escape_at) {
      std::string text(length, 'a');
      std::string unescaped = text;
      if (escape_at < length) {
        // One letter gives way to a backslash and a quote, so the raw text grows by one while the
        // unescaped one keeps its length. Length 3 with the escape at 1 is written a\"a and reads
        // a"a.
        text.replace(escape_at, 1, "\\\"");
        unescaped[escape_at] = '"';
      }
      // The same text is key and value, so both paths meet every offset. The second member's key
      // is a lone escaped backslash with an empty value, which puts a backslash directly before a
      // closing quote.
      json += "{\"" + text + "\":\"" + text + "\",\"\\\\\":\"\"},";
      want.push_back(unescaped);
    }
  }
  // Every object was followed by a comma; the last comma becomes the closing bracket.
  json.back() = ']';
  lazy::parser reader(kernel_ptr());
  const padded_string input(json);
  const auto doc = reader.parse(input);
  size_t i = 0;
  for (lazy::value o : doc.as_array()) {
    // Stops before want is indexed past its end, should the iteration yield too many objects.
    ASSERT_LT(i, want.size());
    std::vector<std::string> got;
    for (lazy::field f : o.as_object()) {
      got.emplace_back(f.unescaped_key().value);
      got.emplace_back(f.value().as_string().value);
    }
    ASSERT_EQ(got, (std::vector<std::string>{want[i], want[i], "\\", ""})) << "string " << i;
    ++i;
  }
  EXPECT_EQ(i, want.size());
  EXPECT_EQ(doc.validate(), SUCCESS);
}

TEST_P(lazy_reader, root_scalars_at_the_end_of_the_input) {
  struct root_case {
    std::string_view json;
    dom::element_kind kind;
    std::string_view source;
  };
  // 18446744073709551615 is 2^64 - 1, too large for int64_t, so its kind is unsigned; 42 fits and
  // is signed. The sources leave out the blanks around the root.
  const root_case cases[] = {
      {"42", dom::kind_int64, "42"},          {"-1.5e3", dom::kind_double, "-1.5e3"},
      {"  true", dom::kind_bool, "true"},     {"false ", dom::kind_bool, "false"},
      {"null", dom::kind_null, "null"},       {"\"s\"", dom::kind_string, "\"s\""},
      {"18446744073709551615", dom::kind_uint64, "18446744073709551615"},
  };
  lazy::parser reader(kernel_ptr());
  for (const root_case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    // The padding holds digits: nothing past the input may count.
    std::string text(c.json);
    text.append(TARNWICK_PADDING, '7');
    // The length passed is that of the JSON alone. With 42 a reader that went one byte too far
    // would see 427.
    const auto doc = reader.parse(text.data(), c.json.size());
    ASSERT_EQ(doc.error, SUCCESS);
    EXPECT_EQ(doc.kind().value, c.kind);
    EXPECT_EQ(doc.source().value, c.source);
    EXPECT_EQ(doc.at_end(), SUCCESS);
    EXPECT_EQ(doc.validate(), SUCCESS);
  }
  const auto doc = reader.parse("-1.5e3", 6);
  EXPECT_EQ(doc.as_double().value, -1500.0);
  // -1500 is a whole number, but it is written with a fraction and an exponent, which makes it a
  // double, and a double is not read as an integer.
  EXPECT_EQ(doc.get<int64_t>().error, INCORRECT_TYPE);
}

// A text parsed where it lies, followed by bytes that would change the
// outcome if any of them were read as part of it: every read, check and
// fault is the copying parse's.
TEST_P(lazy_reader, parse_in_place_reads_nothing_after_the_text) {
  const std::string_view texts[] = {
      "42", "-1.5e3", "true", "fals", "nul", "\"s\"", "\"open", "{\"a\":1,\"b\":[1,2,{\"c\":\"x\"}]}",
      "{\"a\":1,\"b\":[1,2", "[1,2,3", "{\"ab\"", "{\"a\":tru", "[\"\\u00e9\",12", "{\"k\":\"v\"} 7",
      "\xEF\xBB\xBF[0]", "[1e", "{\"a\":{\"b\":{}}}]", "\"\xC3",
  };
  // Each filler would change some text if it were read: nines lengthen 42, quotes close "open,
  // brackets close [1,2,3, an e completes fals, and the byte A9 completes the character begun by
  // C3. All are at least TARNWICK_PADDING bytes long, so that much of the buffer follows the text.
  const std::string fillers[] = {
      std::string(TARNWICK_PADDING + 8, '9'), std::string(TARNWICK_PADDING + 8, '"'),
      std::string(TARNWICK_PADDING + 8, ']'), std::string(TARNWICK_PADDING + 8, 'e'),
      std::string(TARNWICK_PADDING + 8, '\xA9'), std::string(TARNWICK_PADDING + 8, '\0'),
      "\":1}\n{\"b\":\"" + std::string(TARNWICK_PADDING, '\x01'),
  };
  lazy::parser copying(kernel_ptr());
  lazy::parser in_place(kernel_ptr());
  const std::vector<std::string> pointers = {"", "/a", "/b/2/c", "/ab", "/0", "/k"};
  for (const std::string_view text : texts) {
    for (const std::string& filler : fillers) {
      // PrintToString escapes the control bytes and broken UTF-8 that some texts and fillers hold,
      // which keeps the trace readable.
      SCOPED_TRACE(testing::PrintToString(std::string(text)) + " then " +
                   testing::PrintToString(filler.substr(0, 4)));
      const std::string buffer = std::string(text) + filler;
      // Each outcome on a fresh parse of both, so that no read depends on
      // an earlier one.
      const auto outcome = [&](lazy::parser& p, bool place, int what) {
        const auto doc = place ? p.parse_in_place(buffer.data(), text.size())
                               : p.parse(buffer.data(), text.size());
        // A failed parse is an outcome too, not a reason to stop: the text "open fails here, and
        // both parsers have to say so alike.
        std::string seen = std::to_string(doc.error);
        if (doc.error == SUCCESS) {
          if (what == 0) {
            seen += " validate " + std::to_string(doc.validate());
          } else if (what == 1) {
            seen += " walk " + std::to_string(walk(doc.value));
            seen += " end " + std::to_string(doc.at_end());
          } else {
            const auto v = doc.at_pointer(pointers[static_cast<size_t>(what - 2)]);
            seen += " at " + std::to_string(v.error);
            if (v.error == SUCCESS) {
              const auto source = v.source();
              seen += " source " + std::to_string(source.error) + " " + std::string(source.value);
              // Both conversions run whatever the value's type is, since the errors for an
              // unsuitable type have to agree as well.
              const auto d = v.get<double>();
              seen += " double " + std::to_string(d.error) + " " + std::to_string(d.value);
              const auto str = v.get<std::string_view>();
              seen += " string " + std::to_string(str.error) + " " + std::string(str.value);
            }
            seen += " end " + std::to_string(doc.at_end());
          }
        }
        // Asked last, so that it also covers a fault met by the operations above and not just one
        // of the parse.
        return seen + " offset " + std::to_string(p.error_offset());
      };
      for (int what = 0; what < 2 + static_cast<int>(pointers.size()); ++what) {
        EXPECT_EQ(outcome(in_place, true, what), outcome(copying, false, what)) << what;
      }
    }
  }
}

TEST_P(lazy_reader, big_integers_when_kept) {
  lazy::parser reader(kernel_ptr());
  // Without this setting such a number is a BIGINT_ERROR, as the table of error rules has it. With
  // it, the number is a kind of its own.
  reader.set_keep_big_integers(true);
  const padded_string input("[-123456789012345678901234, 5, 123456789012345678901234x]");
  // The third element shows that keeping the digits does not waive the grammar: its trailing x is
  // still a NUMBER_ERROR.
  const auto doc = reader.parse(input);
  EXPECT_EQ(doc.at(0).kind().value, dom::kind_big_integer);
  EXPECT_EQ(doc.at(0).as_big_integer().value, "-123456789012345678901234");
  // as_int64() goes by kind, and a big integer is another kind. get<int64_t>() further down sees
  // an integer that does not fit, and so reports the range instead.
  EXPECT_EQ(doc.at(0).as_int64().error, INCORRECT_TYPE);
  EXPECT_EQ(doc.at(1).as_big_integer().error, INCORRECT_TYPE);
  EXPECT_EQ(doc.at(2).kind().error, NUMBER_ERROR);
  EXPECT_EQ(doc.validate(), NUMBER_ERROR);
  // As the element view reads them through get<T>.
  EXPECT_EQ(doc.at(0).get<int64_t>().error, NUMBER_OUT_OF_RANGE);
  EXPECT_EQ(doc.at(0).get<uint32_t>().error, NUMBER_OUT_OF_RANGE);
  // A double can hold the magnitude if not every digit, so this conversion succeeds with the
  // rounded value.
  EXPECT_EQ(doc.at(0).get<double>().value, -123456789012345678901234.0);
  EXPECT_EQ(doc.at(1).get<float>().value, 5.0f);
}

TEST_P(lazy_reader, results_chain) {
  lazy::parser reader(kernel_ptr());
  const padded_string input("{\"a\":{\"b\":[10,{\"c\":true}]}}");
  const auto doc = reader.parse(input);
  EXPECT_EQ(doc["a"]["b"].at(1)["c"].get<bool>().value, true);
  // The first error wins: the steps after the missing "x" pass NO_SUCH_FIELD along and do not
  // replace it with one of their own.
  EXPECT_EQ(doc["x"]["b"].at(1)["c"].get<bool>().error, NO_SUCH_FIELD);
  EXPECT_EQ(doc["a"]["b"].at(7)["c"].as_bool().error, INDEX_OUT_OF_BOUNDS);
  // A result unpacks as the value first and the error second.
  auto [v, e] = doc["a"]["b"].at(0);
  EXPECT_EQ(e, SUCCESS);
  EXPECT_EQ(v.get<int64_t>().value, 10);
  // Turning a failed result into a plain value does not lose the error; later reads through the
  // value give it back.
  const lazy::value missing = doc["nope"];
  EXPECT_EQ(missing.error(), NO_SUCH_FIELD);
  EXPECT_EQ(missing.as_double().error, NO_SUCH_FIELD);
  size_t elements = 0;
  // Iterating a failed result yields one element with the error and then ends. A loop that checks
  // its elements thus cannot take the failure for an empty array.
  for (tarnwick_result<lazy::value> r : doc["nope"].as_array()) {
    EXPECT_EQ(r.error, NO_SUCH_FIELD);
    ++elements;
  }
  EXPECT_EQ(elements, 1u);
  const padded_string empty_input("");
  // A document whose parse failed can still be asked: lookups and at_end() answer with the parse's
  // own error.
  const auto failed = reader.parse(empty_input);
  EXPECT_EQ(failed.error, EMPTY);
  EXPECT_EQ(failed["a"].error, EMPTY);
  EXPECT_EQ(failed.at_end(), EMPTY);
}

TEST_P(lazy_reader, stage1_faults_fail_the_parse) {
  struct case_t {
    std::string_view json;
    error_code code;
  };
  // These faults are found by parse() itself, before anything is read, unlike those in the table
  // of error rules.
  const case_t cases[] = {
      {"", EMPTY},
      {"  \n", EMPTY},
      {"[\"abc]", UNCLOSED_STRING},
      {"[\"a\x01\"]", UNESCAPED_CHARS},
      {"[\"\xff\"]", UTF8_ERROR},
  };
  lazy::parser reader(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const padded_string input(c.json);
    EXPECT_EQ(reader.parse(input).error, c.code);
  }
  // The second argument is the capacity in bytes: the text has five, one more than allowed.
  lazy::parser small(kernel_ptr(), 4);
  const padded_string pair("[1,2]");
  EXPECT_EQ(small.parse(pair).error, CAPACITY);
}

// What a stream yields for each document: its source, or an error.
std::vector<std::string> stream_outcome(const implementation* kernel, std::string_view text,
                                        size_t batch, bool read_documents) {
  // The prefix of an entry tells where a fault came up: "error" if the stream yielded it in place
  // of a document, "read" if a document was yielded and then failed when read.
  lazy::parser reader(kernel);
  const padded_string input(text);
  std::vector<std::string> out;
  for (tarnwick_result<lazy::document> doc : reader.parse_stream(input, batch)) {
    if (doc.error != SUCCESS) {
      out.push_back(std::string("error ") + error_message(doc.error));
      // Going on after an error, and not leaving the loop, lets the comparison show whether the
      // stream ends by itself: anything yielded later would be an extra entry.
      continue;
    }
    if (read_documents) {
      // With read_documents off, only the source is taken, so a document like "[1 2]" passes, its
      // missing comma unseen.
      const error_code e = walk(doc.value);
      if (e != SUCCESS) {
        out.push_back(std::string("read ") + error_message(e));
        continue;
      }
    }
    const auto source = doc.value.source();
    out.push_back(source.error == SUCCESS ? std::string(source.value)
                                          : std::string("read ") + error_message(source.error));
  }
  return out;
}

TEST_P(lazy_reader, streams) {
  struct stream_case {
    std::string_view json;
    std::vector<std::string> want;
  };
  const std::string incomplete = std::string("read ") + error_message(INCOMPLETE_ARRAY_OR_OBJECT);
  const std::string trailing = std::string("error ") + error_message(TRAILING_CONTENT);
  // After a token that starts no document the stream gives one error and ends: in "{} , {}" the
  // second object is not reached. A truncated last document is still yielded, and its fault comes
  // out when it is read.
  const stream_case cases[] = {
      {"1 [2] {\"a\":3}\"x\"true", {"1", "[2]", "{\"a\":3}", "\"x\"", "true"}},
      {"\n[1]\n\n[2,[3]]\n", {"[1]", "[2,[3]]"}},
      {"[1] ] [2]", {"[1]", trailing}},
      {"{} , {}", {"{}", trailing}},
      {"[1] [2", {"[1]", incomplete}},
      {"", {}},
      {"   ", {}},
  };
  for (const stream_case& c : cases) {
    // The batch may affect how the input is taken in, but not what comes out, so one expectation
    // serves all sizes.
    for (const size_t batch : {size_t(1), size_t(3), size_t(7), size_t(1) << 20}) {
      SCOPED_TRACE(std::string(c.json) + ", batch " + std::to_string(batch));
      EXPECT_EQ(stream_outcome(kernel_ptr(), c.json, batch, true), c.want);
    }
  }
  // Documents the program does not read are skipped, checked for balance
  // only; a stage 1 fault ends the stream.
  EXPECT_EQ(stream_outcome(kernel_ptr(), "[1 2] [3]", 1 << 20, false),
            (std::vector<std::string>{"[1 2]", "[3]"}));
  const auto faulty = stream_outcome(kernel_ptr(), "[1] [\"\xff\"] [2]", 1 << 20, false);
  // back() on an empty vector is undefined, hence the assertion first. Only the last entry is
  // compared here; how many documents precede a fault is the next test's concern.
  ASSERT_FALSE(faulty.empty());
  EXPECT_EQ(faulty.back(), std::string("error ") + error_message(UTF8_ERROR));
  // Handles of a document are gone once the stream moves on.
  lazy::parser reader(kernel_ptr());
  const padded_string input("{\"a\":1} {\"a\":2}");
  lazy::value previous;
  int64_t sum = 0;
  size_t docs = 0;
  for (tarnwick_result<lazy::document> doc : reader.parse_stream(input)) {
    // True in the second round only, and before previous is replaced: the handle still belongs to
    // the first document.
    if (docs++ == 1) {
      EXPECT_EQ(previous.as_int64().error, OUT_OF_ORDER_ITERATION);
    }
    previous = doc["a"];
    sum += previous.as_int64().value;
    // For a document of a stream, the next document behind it does not count as trailing content.
    EXPECT_EQ(doc.at_end(), SUCCESS);
    EXPECT_EQ(doc.validate(), SUCCESS);
  }
  EXPECT_EQ(sum, 3);
}

// A log of records, one per line, with one faulty line: the stream yields
// every record before it, whatever the batch, and then the fault's error at
// the fault's offset.
TEST_P(lazy_reader, streams_yield_every_document_before_a_fault) {
  // A column here is zero-based and counted in bytes from the start of the line.
  struct fault_case {
    const char* name;
    std::string line;     // replaces the faulty record
    size_t fault_column;  // where in the line the fault lies
    error_code code;
  };
  // The cut record is 23 bytes long, so column 23 is the newline after it, a raw control character
  // inside the open string. For the truncated UTF-8 the fault lies at the lead byte, column 17,
  // not at the quote that reveals it.
  const fault_case faults[] = {
      {"record cut inside a string", R"({"id":42,"text":"cut of)", 23, UNESCAPED_CHARS},
      {"invalid UTF-8 in a string", "{\"id\":42,\"text\":\"a\xff\"}", 18, UTF8_ERROR},
      {"control byte in a string", "{\"id\":42,\"text\":\"a\x01\"}", 18, UNESCAPED_CHARS},
      {"truncated UTF-8 in a string", "{\"id\":42,\"text\":\"\xc3\"}", 17, UTF8_ERROR},
      {"content that starts no document", R"(],{"id":42})", 0, TRAILING_CONTENT},
  };
  constexpr size_t records = 300;
  constexpr size_t faulty = 217;  // 0-based line of the fault
  for (const fault_case& f : faults) {
    std::string log;
    size_t fault_offset = 0;
    for (size_t i = 0; i < records; ++i) {
      if (i == faulty) {
        // Computed before the line is appended, while the log's size is still the offset where the
        // line starts.
        fault_offset = log.size() + f.fault_column;
        log += f.line;
      } else {
        // The run of x makes the records differ in length, so their borders do not keep step with
        // the batches. The "]" inside a string must not be counted as a bracket.
        log += R"({"id":)" + std::to_string(i) + R"(,"text":"record \u00e9 )" +
               std::string(i % 37, 'x') + R"(","tags":[1,[2,{"k":"]"}]]})";
      }
      log += '\n';
    }
    const padded_string input(log);
    for (const size_t batch : {size_t(1), size_t(7), size_t(64), size_t(1000), size_t(4096),
                               size_t(65536), size_t(1) << 20}) {
      SCOPED_TRACE(std::string(f.name) + ", batch " + std::to_string(batch));
      // A new parser for each batch size, so the offset checked below can only stem from this
      // stream.
      lazy::parser reader(kernel_ptr());
      size_t good = 0;
      error_code end = SUCCESS;
      for (tarnwick_result<lazy::document> doc : reader.parse_stream(input, batch)) {
        if (doc.error != SUCCESS) {
          end = doc.error;
          break;
        }
        // Two fields read, the rest skipped: records stay whole.
        const auto id = doc["id"].get<uint64_t>();
        const auto text = doc["text"].get<std::string_view>();
        // Ids count up from 0, so a lost, repeated or misread record stops the loop here with end
        // still SUCCESS, and the checks below fail.
        if (id.error != SUCCESS || text.error != SUCCESS || id.value != good) break;
        ++good;
      }
      EXPECT_EQ(good, faulty);
      EXPECT_EQ(end, f.code);
      // The offset is that in the whole log, not in a batch or a document. Line and column count
      // from 1, hence the additions below.
      EXPECT_EQ(reader.error_offset(), fault_offset);
      EXPECT_EQ(reader.error_location().line, faulty + 1);
      EXPECT_EQ(reader.error_location().column, f.fault_column + 1);
    }
  }
}

TEST_P(lazy_reader, error_offsets) {
  struct case_t {
    std::string_view json;
    error_code code;
    size_t offset;
  };
  // Faults of stage 1 at the parse, faults met by validate() and kept by
  // the cursor.
  const case_t cases[] = {
      {"[\"ab\x01\"]", UNESCAPED_CHARS, 4},
      {"[1, \"\xc3\x28\"]", UTF8_ERROR, 5},
      {"{\"a\": [1, \"unclosed]}", UNCLOSED_STRING, 10},
      {"[1, 2, ]", TAPE_ERROR, 7},
      {"{\"a\": 1 \"b\": 2}", TAPE_ERROR, 8},
      {"[1, [2, 3]", INCOMPLETE_ARRAY_OR_OBJECT, 10},
      {"[1] 2", TRAILING_CONTENT, 4},
  };
  lazy::parser reader(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const padded_string input(c.json);
    const auto doc = reader.parse(input);
    // validate() is asked only if the parse went through, so each row is checked at whichever
    // stage finds its fault.
    const error_code code = doc.error != SUCCESS ? doc.error : doc.validate();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(reader.error_offset(), c.offset);
    // None of the inputs has a line break, so the column is simply the offset counted from 1.
    EXPECT_EQ(reader.error_location().column, c.offset + 1);
  }
  // A fault met while reading, kept by the document.
  const padded_string input("[[1, 2], [3 4]]");
  auto doc = reader.parse(input);
  int64_t sum = 0;
  error_code met = SUCCESS;
  for (lazy::value row : doc.as_array()) {
    for (lazy::value x : row.as_array()) {
      // The error arrives as an element of the inner loop. It is noted without leaving the loops,
      // so the sum shows what was read around it.
      if (x.error() != SUCCESS) met = x.error();
      sum += x.get<int64_t>().value;
    }
  }
  EXPECT_EQ(met, TAPE_ERROR);
  // 1 + 2 + 3: the element carrying the fault adds nothing.
  EXPECT_EQ(sum, 6);
  // Byte 12 is the 4, the token that stands where a comma or a bracket was due.
  EXPECT_EQ(reader.error_offset(), 12u);
  // A new parse starts afresh.
  const padded_string fresh(std::string("[1]"));
  doc = reader.parse(fresh);
  // The fault of the parse before is forgotten; with no fault the location is the start of the
  // text.
  EXPECT_EQ(reader.error_offset(), 0u);
  EXPECT_EQ(reader.error_location().line, 1u);
  EXPECT_EQ(reader.error_location().column, 1u);
}

}  // namespace
