// Coverage files that once took memory or time out of all proportion to their size: ten million
// parentheses, a count of a million digits, a large index file, a name with an escape.  Each is
// read within a bound on what the reader allocates, a small multiple of the file's size that the
// derived reader over the decoded text (a character list, tokens, every alternative) exceeds many
// times over; long numbers read in time near linear in their digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "Control/Settle.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Tix.hpp"
#include "rts/gc.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Tix = Trace::Tally::Tix;
namespace Mix = Trace::Tally::Mix;
namespace KB = Kiv::Internal::Base;

class Bounds : public ScratchDir {
 protected:
  // The record a file holds, shown in full (or the message raised), and the bytes allocated to
  // read it and evaluate it throughout: comparing the record with itself evaluates every part,
  // and a second comparison, of parts already evaluated, takes off what comparing allocates.
  struct Outcome {
    std::string text;
    int64_t allocated;
  };
  template <class Read>
  Outcome outcome(Ref show_record, Ref eq_record, Read read) {
    int64_t before = rts::allocation_counter();
    Ref x{};
    std::optional<std::string> raised = message_of([&] {
      x = read();
      (void)kiv::equal(eq_record, x, x);
    });
    int64_t allocated = before - rts::allocation_counter();
    if (raised) return {*raised, allocated};
    before = rts::allocation_counter();
    (void)kiv::equal(eq_record, x, x);
    allocated -= before - rts::allocation_counter();
    return {shown(show_record, x), allocated};
  }
  Outcome tix_outcome(const std::string& text) {
    put(path("t.tix"), text);
    return outcome(Tix::Show_Tix, Tix::Eq_Tix, [&] {
      Ref m = rts::eval(Tix::readTix(kiv::make_string(path("t.tix")), rts::World{}));
      return rts::field(m.obj(), 0);
    });
  }
  Outcome mix_outcome(const std::string& text) {
    put(path("A.mix"), text);
    return outcome(Mix::Show_Mix, Mix::Eq_Mix, [&] {
      return Mix::readMix(kiv::make_list({kiv::make_string(dir_)}), KB::Left(kiv::make_string("A")),
                          rts::World{});
    });
  }
};

std::string parens(size_t n, const std::string& inside) {
  return std::string(n, '(') + inside + std::string(n, ')');
}

TEST_F(Bounds, TenMillionParenthesesReadInBoundedMemory) {
  // Parentheses are counted as they open and matched as they close; the derived reader recursed
  // once per parenthesis and kept hundreds of bytes a level (a million took 567 MB).  A reader
  // that goes deep may instead end in the stack overflow, but within the same bound.
  const size_t n = rts::gc_stress_size(10000000, 20000);
  const std::string head = "Mix \"a\" 1970-01-01 00:00:00 UTC 40213 0 ";
  struct Case {
    const char* what;
    bool mix;
    std::string text, expected;
  } cases[] = {
      {"a Tix", false, parens(n, "Tix []"), "Tix []"},
      {"a TixModule", false, "Tix [" + parens(n, "TixModule \"a\" 1 1 [1]") + "]",
       "Tix [TixModule \"a\" 1 1 [1]]"},
      {"a tick", false, "Tix [TixModule \"a\" 1 1 [" + parens(n, "-7") + "]]",
       "Tix [TixModule \"a\" 1 1 [-7]]"},
      {"a label", true, head + "[(1:2-3:4," + parens(n, "ExpBox True") + ")]",
       head + "[(1:2-3:4,ExpBox True)]"},
      {"an entry", true, head + "[" + parens(n, "(1:2-3:4,ExpBox True)") + "]",
       head + "[(1:2-3:4,ExpBox True)]"},
      {"a Mix", true, parens(n, head + "[]"), head + "[]"},
  };
  for (const Case& c : cases) {
    Outcome o = c.mix ? mix_outcome(c.text) : tix_outcome(c.text);
    if (o.text != "stack overflow") {
      EXPECT_TRUE(o.text == c.expected) << c.what << ": " << o.text.substr(0, 200);
    }
    EXPECT_LT(o.allocated, int64_t(c.text.size()) * 2 + (int64_t(16) << 20)) << c.what;
  }
}

// The processor time of the whole process, the best of three runs of `body`.
template <class Body>
double best_seconds(Body body) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    rts::collect();
    timespec t0, t1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    body();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    best = std::min(best, double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9);
  }
  return best;
}

TEST_F(Bounds, LongCountsReadInNearLinearTime) {
  if (rts::kGcStress) GTEST_SKIP() << "timings mean nothing under collector stress";
  // A count of a million digits took seconds on the file's own parse and most of a minute on the
  // derived one, each adding eighteen digits at a time to the number so far (quadratic: ten times
  // the digits, a hundred times the time).  The name as a list of characters sends the second
  // file to the derived reader.
  for (const char* name : {"\"a\"", "['a']"}) {
    auto seconds_for = [&](size_t digits) {
      std::string number(digits, '0');
      for (size_t i = 0; i < digits; ++i) number[i] = char('1' + i * 7 % 9);
      const std::string text = "Tix [TixModule " + std::string(name) + " 1 1 [-" + number + "]]";
      return best_seconds([&] {
        // Compared whole, not shown: a failure would print a million digits.
        EXPECT_TRUE(tix_outcome(text).text == "Tix [TixModule \"a\" 1 1 [-" + number + "]]")
            << name << ", " << digits << " digits";
      });
    };
    double small = seconds_for(100000), large = seconds_for(1000000);
    EXPECT_LT(large, small * 30 + 0.05) << name << ": " << small << " s, " << large << " s";
  }
}

TEST_F(Bounds, ALargeIndexAndAnEscapedNameReadInBoundedMemory) {
  // A .mix of 10^5 entries (4 MB) took 266 MB; a .tix whose name has one escape missed the
  // file's own parse and took 85 times its size.  Now both allocate a few times the file: the
  // bytes, and the record, whose cells and characters are larger than the text they come from.
  const size_t n = rts::gc_stress_size(100000, 2000);
  std::string mix = "Mix \"src/Main.hs\" 2024-05-01 12:30:00.5 UTC 40213 8 [";
  for (size_t i = 0; i < n; ++i) {
    if (i) mix += ",";
    std::string at = std::to_string(i + 1);
    mix += "(" + at + ":5-" + at + ":17,";
    mix += i % 4 == 0   ? "ExpBox False"
           : i % 4 == 1 ? "TopLevelBox [\"main\",\"go\\n\"]"
           : i % 4 == 2 ? "LocalBox [\"x\"]"
                        : "BinBox GuardBinBox True";
    mix += ")";
  }
  mix += "]";
  Outcome m = mix_outcome(mix);
  EXPECT_TRUE(m.text == mix) << m.text.substr(0, 200);
  std::string tix = "Tix [TixModule \"Main\\1234\\n\\\"x\" 1 " + std::to_string(10 * n) + " [";
  for (size_t i = 0; i < 10 * n; ++i) tix += (i ? "," : "") + std::to_string(i * 7919 % 100003);
  tix += "]]";
  Outcome t = tix_outcome(tix);
  EXPECT_TRUE(t.text == tix) << t.text.substr(0, 200);
  EXPECT_LT(m.allocated, int64_t(mix.size()) * 16) << mix.size() << " bytes";
  EXPECT_LT(t.allocated, int64_t(tix.size()) * 16) << tix.size() << " bytes";
}

}  // namespace
