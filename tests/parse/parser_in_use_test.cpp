// One parser used by two threads at once: the call that finds the parser
// busy returns PARSER_IN_USE and leaves the parser to the other thread, in
// both front ends and for stream steps. Under the sanitizers a missed
// refusal shows as a heap fault; here it shows as a crash or as an error
// other than the two allowed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

// An array of `count` small objects: long enough that a parse takes a while.
std::string big_array(size_t count) {
  std::string s = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) s += ',';
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  s += "]";
  return s;
}

struct side_count {
  size_t success{0};
  size_t in_use{0};
  size_t other{0};  // any other code: a fault
};

// Calls `a` on one thread and `b` on another, each in a loop, until the two
// together have met PARSER_IN_USE often enough or a few seconds have passed
// (a loaded machine may seldom overlap them). Each call returns the error
// of one parse or stream step. The results are never read: the other
// thread's next parse may overwrite them at any time.
template <class A, class B>
std::pair<side_count, side_count> race(A a, B b) {
  std::atomic<bool> stop{false};
  std::atomic<size_t> in_use{0};
  std::atomic<int> ready{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto loop = [&](auto& call, side_count& counts) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    while (!stop.load(std::memory_order_relaxed)) {
      const error_code e = call();
      if (e == SUCCESS) {
        ++counts.success;
      } else if (e == PARSER_IN_USE) {
        ++counts.in_use;
        if (in_use.fetch_add(1) + 1 >= 200) stop = true;
      } else {
        ++counts.other;
      }
      if (std::chrono::steady_clock::now() > deadline) stop = true;
    }
  };
  side_count ca, cb;
  std::thread ta([&] { loop(a, ca); });
  std::thread tb([&] { loop(b, cb); });
  ta.join();
  tb.join();
  return {ca, cb};
}

void expect_refusals(const std::pair<side_count, side_count>& r) {
  EXPECT_EQ(r.first.other, 0u);
  EXPECT_EQ(r.second.other, 0u);
  EXPECT_GT(r.first.in_use + r.second.in_use, 0u) << "the two threads never overlapped";
  EXPECT_GT(r.first.success + r.second.success, 0u);
}

TEST(parser_in_use, element_view_parses_on_two_threads) {
  const padded_string input(big_array(20000));
  const std::string copy(input.view());
  parser p;
  const auto r = race([&] { return p.parse(input).error; },
                      [&] { return p.parse(copy.data(), copy.size()).error; });
  expect_refusals(r);
  // The parser is whole afterwards.
  const auto doc = p.parse(input);
  ASSERT_EQ(doc.error, SUCCESS);
  EXPECT_EQ(doc.value.as_array().value.size(), 20000u);
  EXPECT_EQ(doc.at(19999)["name"].get<std::string_view>().value, "n19999");
}

TEST(parser_in_use, element_view_stream_step_against_a_parse) {
  const padded_string input(big_array(20000));
  const padded_string lines(std::string("{\"a\":1}\n") + std::string(input.view()) + "\n[2]\n");
  parser p;
  // Each stream is stepped once (its first document), so that no stream
  // outlives a parse made by the other thread in between.
  const auto r = race([&] { return p.parse(input).error; },
                      [&] {
                        document_stream s = p.parse_stream(lines, 1 << 16);
                        return (*s.begin()).error;
                      });
  expect_refusals(r);
  EXPECT_GT(r.second.in_use + r.first.in_use, 0u);
  size_t documents = 0;
  for (auto d : p.parse_stream(lines)) {
    ASSERT_EQ(d.error, SUCCESS);
    ++documents;
  }
  EXPECT_EQ(documents, 3u);
}

TEST(parser_in_use, lazy_reader_parses_and_steps_on_two_threads) {
  const padded_string input(big_array(40000));
  const std::string copy(input.view());
  lazy::parser p;
  const auto r = race([&] { return p.parse(input).error; },
                      [&] { return p.parse(copy.data(), copy.size()).error; });
  expect_refusals(r);

  const padded_string lines(std::string(input.view()) + "\n[2]\n");
  const auto s = race([&] { return p.parse(input).error; },
                      [&] {
                        lazy::document_stream st = p.parse_stream(lines, 1 << 16);
                        return (*st.begin()).error;
                      });
  expect_refusals(s);

  const auto doc = p.parse(input);
  ASSERT_EQ(doc.error, SUCCESS);
  EXPECT_EQ(doc.at(39999)["name"].get<std::string_view>().value, "n39999");
}

// One thread alone never meets PARSER_IN_USE, also when it parses between
// the steps of a stream of another parser, or moves a parser.
TEST(parser_in_use, one_thread_is_never_refused) {
  const padded_string input("[1,2]");
  parser p;
  parser q;
  for (auto d : p.parse_stream(input)) {
    ASSERT_EQ(d.error, SUCCESS);
    EXPECT_EQ(q.parse(input).error, SUCCESS);
  }
  parser moved(std::move(p));
  EXPECT_EQ(moved.parse(input).error, SUCCESS);
  lazy::parser lp;
  lazy::parser lmoved(std::move(lp));
  EXPECT_EQ(lmoved.parse(input).error, SUCCESS);
}

}  // namespace
