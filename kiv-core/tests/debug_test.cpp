// Debug printing: the bytes that reach the C streams, and where exceptions leave the actions.
#include "Kiv/Debug.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/Tuple.data.hpp"
#include "Kiv/Types.hpp"

namespace {

using namespace Kiv::Debug;
using rts::Ref;

Ref list_of(const std::vector<uint64_t>& codes) {
  Ref l = Kiv::Types::Nil;
  for (size_t i = codes.size(); i > 0; i--)
    l = Kiv::Types::op_colon(Kiv::Types::C_h(codes[i - 1]), l);
  return l;
}

/*
 * What a body writes to file descriptors 1 and 2, through the C streams included: both streams are
 * flushed and the descriptors pointed at temporary files around it.  Files rather than pipes, so a
 * long line cannot fill a pipe nobody reads yet.
 */
struct Output {
  std::string out, err;
};

std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
  std::fclose(f);
  return s;
}

Output capture(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  std::exception_ptr raised;
  try {
    body();
  } catch (...) {
    raised = std::current_exception();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  Output o{slurp(out), slurp(err)};
  if (raised) std::rethrow_exception(raised);
  return o;
}

struct Printer {
  const char* name;
  Ref (*action)(Ref, rts::World);
  bool to_stderr;
};
const Printer kPrinters[] = {{"debugLn", debugLn, false}, {"debugErrLn", debugErrLn, true}};

TEST(Debug, PrintsTheLowByteOfEachCharacterAndOneNewline) {
  struct Case {
    const char* what;
    std::vector<uint64_t> chars;
    std::string printed;
  } cases[] = {
      {"empty list", {}, "\n"},
      {"plain letters", {'a', 'b', 'c'}, "abc\n"},
      {"U+0141 keeps its low byte", {0x141}, "A\n"},
      {"not encoded", {0xE9, 0x20AC}, "\xE9\xAC\n"},
      {"U+0100 is a 0 byte and ends the text", {'a', 0x100, 'b'}, "a\n"},
      {"U+0000 likewise", {0, 'b'}, "\n"},
  };
  for (const Printer& p : kPrinters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      Ref result;
      Output o = capture([&] { result = p.action(list_of(c.chars), rts::World{}); });
      EXPECT_EQ(p.to_stderr ? o.err : o.out, c.printed);
      EXPECT_EQ(p.to_stderr ? o.out : o.err, "");
      EXPECT_EQ(result, Kiv::Tuple::Unit);
    }
  }
}

// The C entry points, called by their C names.
TEST(Debug, CPrintersWriteTheStringAndOneNewline) {
  Output o = capture([] { ::debugLn("to out"); });
  EXPECT_EQ(o.out, "to out\n");
  EXPECT_EQ(o.err, "");
  o = capture([] { ::debugErrLn("to err %s"); });
  EXPECT_EQ(o.err, "to err %s\n");
  EXPECT_EQ(o.out, "");
}

TEST(Debug, ActionsRunAsFunctionValuesOfTheWorldToken) {
  Ref action = rts::apply(debugErrLn_closure, list_of({'o', 'k'}));  // not yet run
  Output o = capture([&] { EXPECT_EQ(rts::run_io(action), Kiv::Tuple::Unit); });
  EXPECT_EQ(o.err, "ok\n");
  o = capture([&] { rts::run_io(rts::apply(debugLn_closure, list_of({'h', 'i'}))); });
  EXPECT_EQ(o.out, "hi\n");
}

TEST(Debug, CountAndFillStepsStartWhereTheyAreTold) {
  Ref abc = list_of({'a', 'b', 0x163});
  EXPECT_EQ(debugErrLn_len(1, Kiv::Types::Nil), 1);
  EXPECT_EQ(debugErrLn_len(5, abc), 8);
  Ref array = rts::new_byte_array(6);
  uint8_t* bytes = rts::byte_array_contents(array);
  std::fill(bytes, bytes + 6, 0xEE);
  debugErrLn_write(array, 2, abc, rts::World{});
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
            (std::vector<uint8_t>{0xEE, 0xEE, 'a', 'b', 0x63, 0}));
}

// A lazily produced list of a million characters: both walks are loops, not recursion.
Ref letters_from(int64_t i, int64_t n) {
  if (i == n) return Kiv::Types::Nil;
  return Kiv::Types::op_colon(Kiv::Types::C_h(uint64_t('a' + i % 26)),
                              rts::thunk<letters_from>(i + 1, n));
}

TEST(Debug, LongListPrintsInConstantStack) {
  const int64_t n = int64_t(rts::gc_stress_size(1000000, 20000));
  Output o = capture([&] { debugLn(rts::thunk<letters_from>(int64_t{0}, n), rts::World{}); });
  ASSERT_EQ(o.out.size(), size_t(n) + 1);
  EXPECT_EQ(o.out.substr(0, 3), "abc");
  EXPECT_EQ(o.out[size_t(n) - 1], char('a' + (n - 1) % 26));
  EXPECT_EQ(o.out.back(), '\n');
}

/*
 * Exceptions: the spine is counted first, then the array is allocated, then the elements are read.
 * A raising tail therefore leaves before any element is looked at or anything is allocated; a
 * raising element leaves after the whole spine has been walked.  Nothing is printed either way.
 */
int evaluated_elements = 0;
int evaluated_tails = 0;
Ref raises() { rts::raise(rts::arith_overflow); }
Ref counted_element(uint64_t c) {
  evaluated_elements++;
  return Kiv::Types::C_h(c);
}
Ref counted_tail(uint64_t c) {
  evaluated_tails++;
  return list_of({c});
}

void expect_overflow(const std::function<void()>& body) {
  try {
    body();
    ADD_FAILURE() << "no exception";
  } catch (const rts::LangException& e) {
    EXPECT_EQ(e.value(), rts::arith_overflow);
  }
}

TEST(Debug, RaisingTailLeavesBeforeAnythingIsAllocatedOrPrinted) {
  for (const Printer& p : kPrinters) {
    SCOPED_TRACE(p.name);
    evaluated_elements = 0;
    Ref chars =
        Kiv::Types::op_colon(rts::thunk<counted_element>(uint64_t{'a'}), rts::thunk<raises>());
    int64_t allocated = 0;
    Output o = capture([&] {
      int64_t before = rts::allocation_counter();
      expect_overflow([&] { p.action(chars, rts::World{}); });
      allocated = before - rts::allocation_counter();
    });
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(evaluated_elements, 0);
    EXPECT_EQ(allocated, 0);
  }
}

TEST(Debug, RaisingElementLeavesAfterTheCountAndPrintsNothing) {
  for (const Printer& p : kPrinters) {
    SCOPED_TRACE(p.name);
    evaluated_tails = 0;
    Ref chars = Kiv::Types::op_colon(
        Kiv::Types::C_h('a'),
        Kiv::Types::op_colon(rts::thunk<raises>(), rts::thunk<counted_tail>(uint64_t{'c'})));
    Output o = capture([&] { expect_overflow([&] { p.action(chars, rts::World{}); }); });
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(evaluated_tails, 1);
  }
}

}  // namespace
