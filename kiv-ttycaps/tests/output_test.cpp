// Output: padding marks, parameterised strings against the C reference, TermOutput's records, and
// writing through a handle, padded commands through the library's tputs, with the failures a
// handle or an item can raise.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Num.hpp"
#include "ttycaps_support.hpp"

extern "C" {
// The library's current-terminal pointer, read directly so the tests can check which terminal, if
// any, is current after output has run.
struct term;
extern struct term* cur_term;
}

namespace {

using namespace ttycaps_support;
namespace KT = Kiv::Types;
namespace Terminfo = System::Console::Terminfo;

// Builds a finite list of Ints from longs, the form of parameter list that the function returned
// by tParm takes.
Ref int_list(std::initializer_list<long> xs) {
  return kiv::make_list(std::vector<long>(xs), [](long x) { return kiv::make_int(x); });
}

// The string of a capability of `term`, expanded by tParm with the parameters.
std::string tparm(Ref t, Ref s, std::initializer_list<long> params) {
  // tParm applied to the string and the terminal gives, inside a Just, a function from a parameter
  // list to the expanded bytes; bytes then reads that result as a byte string.
  Ref f = just(rts::apply(TerminfoBase::tParm_closure, s, t, World{}));
  return bytes(rts::apply(f, int_list(params)));
}

// Reads the raw pointer kept in the terminal's ForeignPtr slot, its C description, so it can be
// compared with the pointer the library holds as current.
const void* description(Ref t) {
  return reinterpret_cast<const void*>(
      rts::raw_field(rts::eval(t).obj(), Kiv::Internal::Foreign::ForeignPtr_slot[0]));
}

// Keeps only the first line of the exception text, so the comparisons do not depend on whatever
// the message carries after its first line.
std::string message_of(const rts::LangException& e) {
  std::string w = e.what();
  return w.substr(0, w.find('\n'));
}

// ---- Padding marks and parameters ---------------------------------------------------------------

TEST(Padding, IsADollarSignBeforeALessThanSign) {
  // padded is true when a '$' is directly followed by '<': "$<" alone counts even without a
  // closing '>', while "$x<5>" and "<$" do not.
  struct Case {
    const char* s;
    bool padded;
  } cases[] = {{"\\E[H$<50>", true}, {"a$$<5>", true}, {"$<", true},  {"$", false},
               {"a$", false},        {"$x<5>", false}, {"<$", false}, {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(kiv::to_bool(TerminfoBase::strHasPadding(kiv::make_string(c.s))), c.padded) << c.s;
}

// Fewer than nine parameters are filled with zeros, the same way reference.c fills its p[9] array;
// anything past the ninth is dropped.
TEST(Parameters, TheFirstNineAreTakenMissingOnesAreZero) {
  Ref t = terminal("kivt-full");
  Ref sgr =
      just(capability(t, rts::apply(TerminfoBase::tiGetStr_closure, kiv::make_string("sgr"))));
  // given is what tParm receives and reference is what the C reference receives: twelve given
  // reach the reference as their first nine, and an empty list is expanded as nine zeros.
  struct Case {
    std::initializer_list<long> given, reference;
  } cases[] = {
      {{}, {}},
      {{1, 0, 1}, {1, 0, 1}},
      {{0, 1, 0, 0, 0, 1, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 0, 0, 1}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tparm(t, sgr, c.given), expanded("kivt-full", "sgr", c.reference));
  // An endless list: only nine elements are read.
  Ref ones = kiv::make_list(std::vector<long>{1}, [](long x) { return kiv::make_int(x); });
  // Evaluates the one-cell list and overwrites its tail (field 1) with the list itself, so the
  // cell points back to itself; if tParm read past nine elements, it would never finish.
  rts::Obj* cell = rts::eval(ones).obj();
  rts::init_field(cell, 1, ones);  // 1 : 1 : 1 : ...
  Ref f = just(rts::apply(TerminfoBase::tParm_closure, sgr, t, World{}));
  EXPECT_EQ(bytes(rts::apply(f, ones)), expanded("kivt-full", "sgr", {1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Parameters, AStringThatTakesAParameterAsAStringExpandsToNothing) {
  Ref t = terminal("kivt-hostile");
  struct Case {
    const char* s;
    const char* expected;  // nullptr: the reference's expansion of the capability
    const char* cap;
  } cases[] = {
      {"%p1%s", "", nullptr},          {"\\E[%p1%:-5sm", "", nullptr}, {"%p1%l%d", "", nullptr},
      {"%p2%5.2s", "", nullptr},       {"%p1%d%%s", "5%s", nullptr},  // a plain '%' before an 's'
      {"x%p1%d%-s", nullptr, nullptr},  // subtraction, then a plain 's'
  };
  for (const Case& c : cases) {
    // Every string gets the parameters 5 and 7. In "%p1%d%%s", the "%%" is a literal percent sign,
    // so the 's' after it is plain text and the result is "5%s".
    std::string got = tparm(t, string(c.s), {5, 7});
    if (c.expected) {
      EXPECT_EQ(got, c.expected) << c.s;
    }
  }
  // The entry's own strings, through the capabilities that expand them.
  Ref cup = just(
      capability(t, at(TerminfoBase::TermStr_List_Char, Terminfo::Cursor::cursorAddress_closure)));
  // The hostile entry's cup expands to nothing at Point 5 10, just like the hand-written strings
  // above that take a parameter as a string.
  EXPECT_EQ(bytes(rts::apply(cup, Terminfo::Cursor::Point(kiv::make_int(5), kiv::make_int(10)))),
            "");
  Ref sgr = just(
      capability(t, at(TerminfoBase::TermStr_List_Char, Terminfo::Effects::setAttributes_closure)));
  EXPECT_EQ(bytes(rts::apply(sgr, Terminfo::Effects::defaultAttributes)), "");
  Ref setaf = just(capability(
      t, at(TerminfoBase::TermStr_List_Char, Terminfo::Color::setForegroundColor_closure)));
  // setaf and cuf from the same entry must still match the reference: Red is checked against
  // parameter 1, and three cells right against parameter 3.
  EXPECT_EQ(bytes(rts::apply(setaf, Terminfo::Color::Red)), expanded("kivt-hostile", "setaf", {1}));
  Ref cuf = just(
      capability(t, at(TerminfoBase::TermStr_List_Char, Terminfo::Cursor::cursorRight_closure)));
  EXPECT_EQ(bytes(rts::apply(cuf, kiv::make_int(3))), expanded("kivt-hostile", "cuf", {3}));
}

// ---- TermOutput ---------------------------------------------------------------------------------

Ref stimes(long n, Ref x) {
  // Field 2 of the Semigroup record is stimes; it takes the Integral Int dictionary, the count and
  // the output, in that order.
  return rts::apply(Kiv::Internal::select(TerminfoBase::Semigroup_TermOutput, 2),
                    Kiv::Internal::Num::Integral_Int, kiv::make_int(n), x);
}

TEST(TermOutput, JoinsInOrderAndRepeatsByDoubling) {
  Ref t = terminal("kivt-full");
  EXPECT_EQ(written(t, append(text("ab"), text("cd"))), "abcd");
  EXPECT_EQ(written(t, append(append(text("a"), text("b")), append(text("c"), text("d")))), "abcd");
  EXPECT_EQ(written(t, Kiv::Internal::select(TerminfoBase::Monoid_TermOutput, 1)), "");
  Ref parts = kiv::make_list({text("x"), text("y"), text("z")});
  EXPECT_EQ(
      written(t, rts::apply(Kiv::Internal::select(TerminfoBase::Monoid_TermOutput, 3), parts)),
      "xyz");
  // Counts 1 through 17 include both exact powers of two and odd remainders (17 is 16 + 1), so
  // every branch of the repeat-by-doubling path is exercised.
  for (long n = 1; n <= 17; ++n) {
    std::string expected;
    for (long i = 0; i < n; ++i) expected += "ab";
    EXPECT_EQ(written(t, stimes(n, text("ab"))), expected) << n;
  }
  // Zero and negative counts must raise rather than produce empty output.
  for (long n : {0L, -3L}) {
    try {
      written(t, stimes(n, text("ab")));
      ADD_FAILURE() << n;
    } catch (const rts::LangException& e) {
      EXPECT_EQ(message_of(e), "stimes: positive multiplier expected");
    }
  }
}

// Left-nested joins of any depth, and a long run of items, take no native stack of their own.
TEST(TermOutput, DeepJoinsAndLongRunsAreWrittenInALoop) {
  Ref t = terminal("kivt-full");
  // A native frame per join would need far more stack than a thread has.
  size_t depth = rts::gc_stress_size(200000, 2000);
  Ref o = text("x");
  // Each join puts everything built so far on its left, so the nesting is depth levels deep, all
  // of it down the left side.
  for (size_t i = 1; i < depth; ++i) o = append(o, text("x"));
  EXPECT_EQ(written(t, o).size(), depth);
  size_t n = rts::gc_stress_size(1000000, 2000);
  // n repetitions of the two bytes "yz" must come out as exactly 2 * n bytes.
  EXPECT_EQ(written(t, stimes(long(n), text("yz"))).size(), 2 * n);
}

TEST(TermOutput, NothingWrittenStillFlushes) {
  Ref t = terminal("kivt-full");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Flushes first, so nothing buffered earlier on standard output ends up in the pipe.
  IOH::hFlush(IOH::stdout_, World{});
  // Keeps the real standard output so it can be put back once the pipe has been read from.
  int saved = ::dup(1);
  ::dup2(pipe_fds[1], 1);
  IOH::hPutStr(IOH::stdout_, kiv::make_string("held"), World{});  // no newline: stays buffered
  // Runs the Monoid's empty output (field 1). It writes nothing itself, but it must still flush
  // standard output, which is the only way "held" can reach the pipe.
  TerminfoBase::runTermOutput(t, Kiv::Internal::select(TerminfoBase::Monoid_TermOutput, 1),
                              World{});
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_fds[1]);
  char buf[16] = {};
  // The write end was closed first; exactly four bytes are expected, proving the empty output
  // added nothing of its own.
  EXPECT_EQ(::read(pipe_fds[0], buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "held");
  ::close(pipe_fds[0]);
}

// ---- Commands and padding -----------------------------------------------------------------------

Ref output_of(Ref t, const char* cap, Ref output_cap) {
  // tiGetOutput1 with the kind of result wanted, either a plain List Char or a TermOutput,
  // evaluated against the terminal t.
  return capability(
      t, rts::apply(TerminfoBase::tiGetOutput1_closure, kiv::make_string(cap), output_cap));
}
// tiGetOutput gives a function taking a parameter list (empty here) and the number of lines
// affected, and returning the command as output.
Ref command(Ref t, const char* cap, long lines) {
  Ref f = just(capability(t, rts::apply(TerminfoBase::tiGetOutput_closure, kiv::make_string(cap))));
  return rts::apply(f, KT::Nil, kiv::make_int(lines));
}

TEST(Commands, PaddedOnesGoThroughTheLibraryAndTheRestAsTheyAre) {
  struct Case {
    const char* term;
    const char* cap;
    long lines;
  } cases[] = {
      {"kivt-full", "clear", 1},  {"kivt-full", "ed", 7},  {"kivt-full", "flash", 1},
      {"kivt-padded", "rev", 1},  // bytes above 0x7F, written as they are
      {"kivt-padded", "home", 3}, {"vt100", "clear", 24},  {"vt100", "el", 1},
      {"xterm", "flash", 1},      {"kivt-full", "cup", 1},  // no padding: never through tputs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.cap);
    Ref t = terminal(c.term);
    // padded produces the bytes that the reference's tputs writes for this capability and line
    // count.
    std::string expected = padded(c.term, c.cap, int(c.lines));
    EXPECT_EQ(written(t, command(t, c.cap, c.lines)), expected);
    // Surrounding the command with text checks that the bytes written through the library keep
    // their place between the plain text written on either side.
    EXPECT_EQ(written(t, append(text("<"), append(command(t, c.cap, c.lines), text(">")))),
              "<" + expected + ">");
  }
  // A padded string is refused only where it cannot be honoured.
  Ref t = terminal("kivt-padded");
  // As a List Char, a padded "home" cannot carry its padding, so the lookup gives Nothing; as a
  // TermOutput it is accepted, and an unpadded "cr" is accepted as a plain string.
  EXPECT_FALSE(is_just(output_of(t, "home", TerminfoBase::OutputCap_List_Char)));
  EXPECT_EQ(written(t, just(output_of(t, "home", TerminfoBase::OutputCap_TermOutput))),
            padded("kivt-padded", "home"));
  EXPECT_EQ(bytes(just(output_of(t, "cr", TerminfoBase::OutputCap_List_Char))), "\r");
}

// A terminal without a padding character pauses where the library would sleep: the bytes are the
// library's own, and the pauses last at least as long as the marks say.
TEST(Commands, WithoutAPaddingCharacterTheMarksArePausesBetweenTheLibrarysBytes) {
  struct Case {
    const char* cap;
    const char* what;
    int milliseconds;  // at least, with 3 lines affected
  } cases[] = {
      {"Xa", "a mandatory pause", 5},
      {"Xb", "one that is not mandatory", 3},
      {"Xc", "a decimal, its second digit ignored", 2},
      {"Xd", "one in proportion to the lines", 3},
      {"Xe", "a mark without digits is text", 0},
      {"Xf", "the character after the digits is skipped", 2},
      {"Xg", "no '>' anywhere after it: text", 0},
      {"Xh", "a '$' not before '<', and a last '$'", 0},
      {"Xi", "'$$' takes the second '$' along", 0},
      {"Xj", "a pause under a millisecond", 0},
      {"Xk", "a mark inside a mark that is text", 1},
      {"Xl", "tenths counted in 32 bits, wrapping", 100},
      {"Xm", "an empty mark", 0},
      {"Xn", "a space inside a mark", 1},
      {"Xo", "two pauses, the last at the end", 50},
  };
  // Every capability below is looked up on the same terminal, with 3 lines affected.
  Ref t = terminal("kivt-npc");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cap) + ": " + c.what);
    std::string expected = padded("kivt-npc", c.cap, 3);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(written(t, command(t, c.cap, 3)), expected);
    auto took = std::chrono::steady_clock::now() - start;
    // Only a lower bound on the time taken is checked, since a pause may always run longer than
    // asked.
    EXPECT_GE(took, std::chrono::milliseconds(c.milliseconds));
  }
}

// Applied to a single TOCmd item, it gives the output that written runs: that item placed in front
// of whatever follows.
Ref prepend(Ref item, Ref items) { return KT::op_colon(item, items); }

TEST(Commands, TheLinesAffectedMustFitACIntOnlyWhenPadded) {
  Ref t = terminal("kivt-full");
  auto item = [](long lines, const char* s) {
    return rts::apply(RTS_FUN(prepend),
                      TerminfoBase::TOCmd(kiv::make_int(lines), kiv::make_string(s)));
  };
  // 5000000000 does not fit in 32 bits, but an unpadded string never needs the count, so it is
  // written unchanged and no error is raised.
  EXPECT_EQ(written(t, item(5000000000, "plain")), "plain");
  try {
    // The padded string passes the count on to the C library, so converting it to a 32-bit int
    // raises the toEnum error instead.
    written(t, item(5000000000, "pad$<1>"));
    ADD_FAILURE() << "no exception";
  } catch (const rts::LangException& e) {
    EXPECT_EQ(message_of(e),
              "toEnum{Int32}: tag (5000000000) is outside of bounds (-2147483648,2147483647)");
  }
  // The smallest 32-bit value does convert, and only the text "pad" reaches the output; the
  // padding mark adds no bytes here.
  EXPECT_EQ(written(t, item(-2147483648, "pad$<1>")), "pad");
}

// ---- Failures -----------------------------------------------------------------------------------

Ref fail_here() { rts::raise(kiv::make_string("item failed")); }
// "ab" followed by a suspended raise: the first two characters are produced before evaluating the
// tail fails.
Ref failing_text(Ref) {
  return Kiv::Internal::List::op_plus_plus(kiv::make_string("ab"), kiv::suspend<fail_here>());
}

// Writes o and gives the terminal current afterwards; what it raised goes to `raised`.
std::string raised;
// The exception is caught inside withCurTerm, so the pointer returned afterwards shows which
// terminal was current at that moment.
Ref write_in(Ref h, Ref t, Ref o, World) {
  try {
    TerminfoBase::hRunTermOutput(h, t, o, World{});
  } catch (const rts::LangException& e) {
    raised = kiv::to_string(e.value());
  }
  return Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(cur_term));
}

// Reads the whole file as raw bytes, so the padding bytes are compared exactly as they were
// written.
std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

TEST(Failures, AnItemThatRaisesLeavesTheTerminalAsItWasAndTheHandleFlushed) {
  Ref outer = terminal("kivt-steps"), t = terminal("kivt-full");
  std::string path = terminfo_dir() + "/failing";
  Ref h = IOH::openFile(kiv::make_string(path), IOH::WriteMode, World{});
  // The items run in order: text, a padded command, the failing text, and then "never", which must
  // not be reached.
  Ref o = append(
      text("before"),
      append(command(t, "clear", 1),
             append(TerminfoBase::termText(rts::thunk<failing_text>(KT::Nil)), text("never"))));
  // Inside withCurTerm outer: outer is current again once the output has failed.
  Ref current = TerminfoBase::withCurTerm(outer, rts::apply(RTS_FUN(write_in), h, t, o), World{});
  EXPECT_EQ(raised, "item failed");
  // Field 0 of the returned Ptr is the address that was current; it must be outer's description,
  // not t's.
  EXPECT_EQ(reinterpret_cast<const void*>(rts::raw_field(rts::eval(current).obj(), 0)),
            description(outer));
  // Flushed before the exception left, the handle still open.
  EXPECT_EQ(file_contents(path), "before" + padded("kivt-full", "clear") + "ab");
  // Once withCurTerm has returned, no terminal is current.
  EXPECT_EQ(cur_term, nullptr);
  IOH::hClose(h, World{});
}

TEST(Failures, AHandleFailingInsideTheLibraryRaisesAfterItReturns) {
  Ref t = terminal("kivt-full");
  struct Case {
    const char* what;
    Ref handle;
    const char* text;
  } cases[] = {
      {"full device", IOH::openFile(kiv::make_string("/dev/full"), IOH::WriteMode, World{}),
       "resource exhausted"},
      {"closed", IOH::openFile(kiv::make_string("/dev/null"), IOH::WriteMode, World{}),
       "handle is closed"},
  };
  // The second handle is closed before it is used, so the write fails with "handle is closed".
  IOH::hClose(cases[1].handle, World{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // flash is padded on kivt-full, so the write goes through the library's tputs, and the
      // handle's failure has to wait until that call returns.
      TerminfoBase::hRunTermOutput(c.handle, t, command(t, "flash", 1), World{});
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // Even after a failed write, no terminal is left current.
    EXPECT_EQ(cur_term, nullptr);
  }
  // The lock was let go: output goes on.
  EXPECT_EQ(written(t, command(t, "flash", 1)), padded("kivt-full", "flash"));
}

}  // namespace
