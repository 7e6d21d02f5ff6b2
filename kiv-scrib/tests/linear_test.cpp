// The inline entry points on long and adversarial text: time that grows linearly (openers without
// closers, repeated "[a" before a "]"), and native stack that stays bounded on a million
// characters.
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <functional>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The text `unit` repeated n times, then `tail`, as a String.
Ref repeated(const std::string& unit, int64_t n, const std::string& tail = "") {
  std::string s;
  s.reserve(unit.size() * size_t(n) + tail.size());
  for (int64_t i = 0; i < n; ++i) s += unit;
  return kiv::make_string(s + tail);
}

// The least thread time of three parses of the String, the document read to its end.
double parse_time(Ref input) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    double t0 = thread_seconds();
    kiv::force(Parser::parseString(input));
    best = std::min(best, thread_seconds() - t0);
  }
  return best;
}

// The exponent of the time over sizes growing a hundred times.
double exponent(const std::function<Ref(int64_t)>& make, int64_t small) {
  Ref a = make(small);
  Ref b = make(small * 100);
  double ta = parse_time(a), tb = parse_time(b);
  return std::log(std::max(tb, 1e-6) / std::max(ta, 1e-6)) / std::log(100.0);
}

const int64_t kSmall = 10'000;

TEST(Linear, AdversarialTextGrowsLinearly) {
  if (rts::kGcStress) GTEST_SKIP() << "timings mean nothing under collector stress";
  struct Family {
    const char* what;
    std::function<Ref(int64_t)> make;
  } families[] = {
      {"[a repeated", [](int64_t n) { return repeated("[a", n); }},
      {"<a repeated", [](int64_t n) { return repeated("<a", n); }},
      {" \\(a repeated", [](int64_t n) { return repeated(" \\(a", n); }},
      {"[a repeated, then ]", [](int64_t n) { return repeated("[a", n, "]"); }},
      {"![a repeated, then ]", [](int64_t n) { return repeated("![a", n, "]"); }},
      {"[a](b repeated", [](int64_t n) { return repeated("[a](b", n); }},
      {"__a repeated", [](int64_t n) { return repeated("__a ", n); }},
      {"<<a repeated", [](int64_t n) { return repeated(" <<a", n); }},
      {" \\[a repeated", [](int64_t n) { return repeated(" \\[a", n); }},
      {"@a then no @", [](int64_t n) { return repeated("a/", n, "@"); }},
  };
  // Linear time gives 1 and a quadratic parse 2; a loaded machine's caches and the collector's
  // heap growth have been seen to add up to a quarter.
  for (const Family& f : families) {
    double e = exponent(f.make, kSmall);
    EXPECT_LE(e, 1.4) << f.what;
  }
}

TEST(Linear, PlainParagraphOfAMegabyte) {
  // Words, spaces and line feeds: a million characters, and a hundredth of that.
  static const std::string unit = "lorem ipsum dolor\nsit amet ";
  auto words = [](int64_t n) { return repeated(unit, n / int64_t(unit.size())); };
  if (!rts::kGcStress) {
    EXPECT_LE(exponent(words, kSmall), 1.4);
  }
  const int64_t size = int64_t(rts::gc_stress_size(1'000'000, 20'000));
  Ref doc = rts::eval(Parser::parseString(words(size)));
  ASSERT_EQ(rts::con_number(doc), ScribTypes::DocString_con);
  int64_t n = 0;
  for (Ref c = rts::eval(rts::field(doc.obj(), 0)); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1)))
    ++n;
  EXPECT_EQ(n, size / int64_t(unit.size()) * int64_t(unit.size()));
}

TEST(Linear, EntryPointsInBoundedStack) {
  const int64_t n = int64_t(rts::gc_stress_size(1'000'000, 5'000));
  const std::string rich =
      "Some 'ident' and __bold /emph/ @mono [link](http://u) \"M.N\"__ <http://x y> &#65; "
      "\\(m\\) ![p](q) #a# text\n";
  Ref inputs[] = {repeated("[a", n / 2),
                  repeated("<a", n / 2),
                  repeated(" \\(a", n / 4),
                  repeated("[a", n / 2, "]"),
                  repeated(rich, n / int64_t(rich.size())),
                  repeated("\r \n", n / 3, "x")};
  for (Ref input : inputs) {
    Ref doc{0};
    size_t used = stack_used([&] { doc = kiv::force(Parser::parseString(input)); });
    EXPECT_LT(used, size_t(256) << 10);
    used = stack_used([&] { kiv::force(Parser::toRegular(doc)); });
    EXPECT_LT(used, size_t(256) << 10);
  }
  // parseText and parseParagraph over the same array.
  Ref text = InternalText::pack(repeated(rich, n / int64_t(rich.size())));
  EXPECT_LT(stack_used([&] { kiv::force(Parser::parseText(text)); }), size_t(256) << 10);
  EXPECT_LT(stack_used([&] { kiv::force(Parser::parseParagraph(text)); }), size_t(256) << 10);
}

}  // namespace
