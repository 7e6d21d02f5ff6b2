// Opening terminals, the lookups against the C reference, the combinations of lookups, and the
// release of a dropped terminal.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Tuple.hpp"
#include "ttycaps_support.hpp"

// The library's calls, counted on their way to the real ones (the test program's definitions
// come first in the dynamic linker's lookup).
namespace {
// Guards released: every access to the map in these tests takes this lock.
std::mutex calls_mutex;
std::map<const void*, int> released;  // del_curterm calls per description
// Running totals since the program started; tests compare them before and after an action, never
// against fixed values.
int setupterm_calls = 0, tigetnum_calls = 0;
template <class F>
F* real(const char* name) {
  // RTLD_NEXT skips this program's own definition and finds the next one in lookup order, the
  // library's real function.
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
struct term;
extern struct term* cur_term;
// Counts the call for its description, then hands it on to the real del_curterm.
int del_curterm(struct term* t) {
  {
    std::lock_guard<std::mutex> g(calls_mutex);
    ++released[t];
  }
  // The real function is looked up once, on the first call, and kept in a static.
  static auto* f = real<int(struct term*)>("del_curterm");
  return f(t);
}
int setupterm(const char* name, int fd, int* status) {
  ++setupterm_calls;
  static auto* f = real<int(const char*, int, int*)>("setupterm");
  return f(name, fd, status);
}
int tigetnum(const char* name) {
  ++tigetnum_calls;
  static auto* f = real<int(const char*)>("tigetnum");
  return f(name);
}
}

namespace {

using namespace ttycaps_support;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace KT = Kiv::Types;

// The terminal's C description, read from its ForeignPtr slot, which is the same pointer
// del_curterm is later called with.
const void* description(Ref t) {
  return reinterpret_cast<const void*>(
      rts::raw_field(rts::eval(t).obj(), Kiv::Internal::Foreign::ForeignPtr_slot[0]));
}

Ref name(const char* s) { return kiv::make_string(s); }
// Applies a lookup function such as tiGetNum_closure to a capability name, giving a capability.
Ref lookup(Ref f, const char* cap) { return rts::apply(f, name(cap)); }

// ---- Lookups ------------------------------------------------------------------------------------

TEST(Lookups, NumbersFlagsAndStringsAreTheLibrarysOwn) {
  struct Case {
    const char* term;
    const char* kind;
    const char* cap;
  } cases[] = {
      {"kivt-full", "num", "lines"}, {"kivt-full", "num", "colors"},
      {"kivt-steps", "num", "cols"}, {"kivt-steps", "num", "it"},  // missing
      {"kivt-steps", "num", "xmc"},                                // present, 0
      {"kivt-full", "num", "cup"},                                 // not a number
      {"kivt-full", "flag", "am"},   {"kivt-steps", "flag", "am"},
      {"kivt-full", "flag", "cols"},                                 // not a flag
      {"kivt-full", "str", "cup"},   {"kivt-padded", "str", "rev"},  // bytes above 0x7F
      {"kivt-full", "str", "clear"},                                 // padding kept
      {"kivt-steps", "str", "cup"},                                  // missing
      {"kivt-full", "str", "cols"},                                  // not a string
      {"kivt-full", "str", "am"},    {"xterm", "str", "kbs"},
      {"xterm", "num", "colors"},    {"vt100", "str", "el"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.kind + " " + c.cap);
    Ref t = terminal(c.term);
    int status;
    // reference returns the bytes the C program wrote, with status 0 when the string was found;
    // reference.c exits with 3 when the capability is missing.
    std::string expected = reference({c.term, c.kind, c.cap}, &status);
    std::string kind = c.kind;
    // tigetnum gives a negative number for a missing capability or one that is not a number, and
    // for both of these the lookup must give Nothing.
    if (kind == "num") {
      Ref got = rts::eval(capability(t, lookup(TerminfoBase::tiGetNum_closure, c.cap)));
      int n = std::stoi(expected);
      if (n < 0) {
        EXPECT_FALSE(is_just(got));
      } else {
        EXPECT_EQ(kiv::to_int(just(got)), n);
      }
    } else if (kind == "flag") {
      // tigetflag gives 1 when the flag is set and 0 or less otherwise; tiGetFlag always gives
      // Just the bool, while tiGuardFlag gives Just only when the flag is set.
      bool set = std::stoi(expected) > 0;
      EXPECT_EQ(kiv::to_bool(just(capability(t, lookup(TerminfoBase::tiGetFlag_closure, c.cap)))),
                set);
      EXPECT_EQ(is_just(capability(t, lookup(TerminfoBase::tiGuardFlag_closure, c.cap))), set);
    } else {
      Ref got = capability(t, lookup(TerminfoBase::tiGetStr_closure, c.cap));
      // A string is present exactly when the reference found it; the missing, non-string and flag
      // cases must all give Nothing.
      ASSERT_EQ(is_just(got), status == 0);
      if (status == 0) {
        EXPECT_EQ(bytes(just(got)), expected);
      }
    }
  }
}

TEST(Lookups, AreMadeOnceAndOnlyWhenTheResultIsExamined) {
  Ref t = terminal("kivt-full");
  int before = tigetnum_calls;
  // Building the capability calls nothing; tigetnum runs only when just forces the result, and the
  // second read reuses that same result.
  Ref r = capability(t, lookup(TerminfoBase::tiGetNum_closure, "cols"));
  EXPECT_EQ(tigetnum_calls, before);
  EXPECT_EQ(kiv::to_int(just(r)), 80);
  EXPECT_EQ(kiv::to_int(just(r)), 80);
  EXPECT_EQ(tigetnum_calls, before + 1);
}

TEST(Lookups, ANameTheEncodingCannotTakeFailsBeforeAnyCall) {
  Ref t = terminal("kivt-full");
  std::u32string bad = U"co";
  // A lone surrogate code point has no encoding, so the name cannot be passed to C at all.
  bad += char32_t(0xD800);
  int numbers = tigetnum_calls, setups = setupterm_calls;
  for (Ref action : {rts::apply(RTS_FUN(TerminfoBase::setupTerm), kiv::make_string(bad)),
                     rts::apply(TerminfoBase::tiGetNum_closure, kiv::make_string(bad), t)}) {
    try {
      rts::run_io(action);
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      EXPECT_NE(std::string(e.what()).find("cannot encode character"), std::string::npos)
          << e.what();
    }
  }
  // Neither action reached the library: both failures happen before any call into it.
  EXPECT_EQ(tigetnum_calls, numbers);
  EXPECT_EQ(setupterm_calls, setups);
}

// A NUL inside a name would end the C string early, so "xterm\0junk" would open xterm and
// "cup\0zz" would look up cup: every name is refused whole, before any call, naming itself.
TEST(Lookups, ANameHoldingANulIsRefusedBeforeAnyCall) {
  Ref t = terminal("kivt-full");
  const std::string term = std::string("kivt-full") + '\0' + "junk";
  const std::string cap = std::string("cup") + '\0' + "zz";
  // name refers to the term and cap strings declared above, which outlive the loop.
  struct Case {
    const char* location;
    const std::string& name;
    Ref action;
  } cases[] = {
      {"setupTerm", term, rts::apply(RTS_FUN(TerminfoBase::setupTerm), kiv::make_string(term))},
      {"tiGetNum", cap, rts::apply(TerminfoBase::tiGetNum_closure, kiv::make_string(cap), t)},
      {"tiGetFlag", cap, rts::apply(TerminfoBase::tiGetFlag_closure, kiv::make_string(cap), t)},
      {"tiGuardFlag", cap, rts::apply(TerminfoBase::tiGuardFlag_closure, kiv::make_string(cap), t)},
      {"tiGetStr", cap, rts::apply(TerminfoBase::tiGetStr_closure, kiv::make_string(cap), t)},
      {"tiGetOutput", cap, rts::apply(TerminfoBase::tiGetOutput_closure, kiv::make_string(cap), t)},
      {"tiGetOutput1", cap,
       rts::apply(TerminfoBase::tiGetOutput1_closure, kiv::make_string(cap),
                  TerminfoBase::OutputCap_TermOutput, t)},
  };
  int numbers = tigetnum_calls, setups = setupterm_calls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    try {
      rts::run_io(c.action);
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      // fromException with the IOException record gives Just the exception when the raised value
      // is an IOException.
      Ref m = rts::eval(
          rts::apply(Ex::fromException(IOE::Exception_IOException), Ex::some_exception(e.value())));
      ASSERT_EQ(rts::con_number(m), KB::Just_con) << e.what();
      // Fields of the IOException used here: 1 is its type, compared by constructor number with
      // InvalidArgument; 2 is the location; 5 is a Maybe holding the name.
      const rts::Obj* o = rts::eval(rts::field(m.obj(), 0)).obj();
      EXPECT_EQ(rts::con_number(rts::eval(rts::field(o, 1))),
                rts::con_number(rts::eval(IOE::InvalidArgument)));
      EXPECT_EQ(kiv::to_string(rts::field(o, 2)), c.location);
      Ref named = rts::eval(rts::field(o, 5));
      ASSERT_EQ(rts::con_number(named), KB::Just_con);
      // The name is reported whole, including the NUL and everything after it.
      EXPECT_EQ(kiv::to_string(rts::field(named.obj(), 0)), c.name) << "the name as it was given";
    }
  }
  EXPECT_EQ(tigetnum_calls, numbers);
  EXPECT_EQ(setupterm_calls, setups);
}

// ---- Opening terminals --------------------------------------------------------------------------

Ref setup_and_catch(Ref term_name, World) {
  // Lets a failed setup pass silently, so current_after can still report what the library left
  // current.
  try {
    TerminfoBase::setupTerm(term_name, World{});
  } catch (const rts::LangException&) {
  }
  return Kiv::Tuple::Unit;
}
Ref setup_only(Ref term_name, World) {
  TerminfoBase::setupTerm(term_name, World{});
  return Kiv::Tuple::Unit;
}
// Runs the action, then returns the library's current pointer wrapped as a Ptr.
Ref current_after(Ref act, World) {
  rts::run_io(act);
  return Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(cur_term));
}

TEST(Setup, AFailureSaysWhichEntryAndLeavesTheLibrarysCurrentTerminal) {
  Ref t = terminal("kivt-full");
  try {
    // The quote and the newline in the name appear escaped in the message checked below.
    TerminfoBase::setupTerm(name("vt\"999\n"), World{});
    FAIL() << "no exception";
  } catch (const rts::LangException& e) {
    Ref se = Ex::some_exception(e.value());
    EXPECT_TRUE(is_just(rts::apply(Ex::fromException(TerminfoBase::Exception_SetupTermError), se)));
    std::string what = e.what();
    EXPECT_EQ(what.substr(0, what.find('\n')),
              "setupTerm: Couldn't look up terminfo entry \"vt\\\"999\\n\"");
    EXPECT_NE(what.find("throwIO, called at libraries/kiv-ttycaps/System/Console/Terminfo/Base:"
                        "95:18 in kiv-ttycaps:System.Console.Terminfo.Base"),
              std::string::npos)
        << what;
  }
  // Inside withCurTerm t: a successful setup puts t back, a failed one leaves what the library
  // left.
  auto current = [&](Ref f, const char* term) {
    Ref act = rts::apply(RTS_FUN(current_after), rts::apply(f, name(term)));
    // withCurTerm makes t current while act runs, so the Ptr it returns shows what was current at
    // the end of act.
    Ref p = TerminfoBase::withCurTerm(t, act, World{});
    return reinterpret_cast<const void*>(rts::raw_field(rts::eval(p).obj(), 0));
  };
  // A successful setup of another entry still leaves t current afterwards.
  EXPECT_EQ(current(RTS_FUN(setup_only), "kivt-steps"), description(t));
  // A failed setup leaves whatever the library left current, which is not t.
  EXPECT_NE(current(RTS_FUN(setup_and_catch), "vt999"), description(t));
  EXPECT_EQ(cur_term, nullptr);  // and withCurTerm put back what it found
}

TEST(Setup, FromTheEnvironmentUnsetOrEmptyMeansDumb) {
  // Called only for its effect, before TERM is changed.
  terminfo_dir();
  const char* saved = std::getenv("TERM");
  // A copy is kept because setenv and unsetenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  struct Case {
    const char* term;  // nullptr: unset
    int columns;
  } cases[] = {{nullptr, 80}, {"", 80}, {"kivt-steps", 40}};
  for (const Case& c : cases) {
    if (c.term) {
      ::setenv("TERM", c.term, 1);
    } else {
      ::unsetenv("TERM");
    }
    Ref t = TerminfoBase::setupTermFromEnv(World{});
    EXPECT_EQ(kiv::to_int(just(capability(t, lookup(TerminfoBase::tiGetNum_closure, "cols")))),
              c.columns);
    // dumb cannot move the cursor down by a count.
    EXPECT_EQ(is_just(capability(t, lookup(TerminfoBase::tiGetStr_closure, "cud"))),
              c.columns != 80);
  }
  // Puts TERM back as it was found, unsetting it if it had not been set.
  if (saved) {
    ::setenv("TERM", keep.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
}

// ---- Combinations -------------------------------------------------------------------------------

Ref cap_call(Ref record, unsigned field, std::initializer_list<Ref> args) {
  // Selects the given field of a record and applies the arguments to it one at a time.
  Ref f = Kiv::Internal::select(record, field);
  for (Ref a : args) f = rts::apply(f, a);
  return f;
}
Ref plus_one(Ref n) { return kiv::make_int(kiv::to_int(n) + 1); }
Ref boom(Ref) { rts::raise(kiv::make_string("boom")); }
// At 80 columns, looks up "lines"; otherwise it looks up "colors".
Ref columns_then_lines(Ref cols) {
  return kiv::to_int(cols) == 80 ? lookup(TerminfoBase::tiGetNum_closure, "lines")
                                 : lookup(TerminfoBase::tiGetNum_closure, "colors");
}

TEST(Capabilities, CombineAsTheirRecordsSay) {
  // (The library makes up "lines" and "cols" where an entry lacks them, but not "it".)
  Ref cols = lookup(TerminfoBase::tiGetNum_closure, "cols"),
      missing = lookup(TerminfoBase::tiGetNum_closure, "it");
  // Fields used, as the case labels show: for Alternative, 1 is empty, 2 is <|>, 3 is some and 4
  // is many; for Applicative, 1 is pure, 2 is <*>, 4 is *> and 5 is <*; for Monad, 1 is >>=; for
  // Functor, 0 is fmap.
  Ref alt = TerminfoBase::Alternative_Capability, app = TerminfoBase::Applicative_Capability;
  Ref pure80 = cap_call(app, 1, {kiv::make_int(80)});
  Ref empty = Kiv::Internal::select(alt, 1);
  struct Case {
    const char* what;
    Ref capability;
    const char* term;
    const char* expected;  // "Nothing", or the Int, or the list of Ints
  } cases[] = {
      {"cols <|> pure 80, present", cap_call(alt, 2, {cols, pure80}), "kivt-steps", "40"},
      {"cols <|> pure 80, missing", cap_call(alt, 2, {cols, pure80}), "kivt-bare", "80"},
      {"empty <|> cols", cap_call(alt, 2, {empty, cols}), "kivt-steps", "40"},
      {"empty <|> missing", cap_call(alt, 2, {empty, missing}), "kivt-steps", "Nothing"},
      {"fmap (+1) cols", cap_call(TerminfoBase::Functor_Capability, 0, {RTS_FUN(plus_one), cols}),
       "kivt-full", "81"},
      {"fmap (+1) missing",
       cap_call(TerminfoBase::Functor_Capability, 0, {RTS_FUN(plus_one), missing}), "kivt-steps",
       "Nothing"},
      {"pure (+1) <*> cols", cap_call(app, 2, {cap_call(app, 1, {RTS_FUN(plus_one)}), cols}),
       "kivt-full", "81"},
      {"cols >>= (80 ? lines : colors)",
       cap_call(TerminfoBase::Monad_Capability, 1, {cols, RTS_FUN(columns_then_lines)}),
       "kivt-full", "24"},
      {"missing *> cols", cap_call(app, 4, {missing, cols}), "kivt-steps", "Nothing"},
      {"cols <* missing", cap_call(app, 5, {cols, missing}), "kivt-steps", "Nothing"},
      {"many missing", cap_call(alt, 4, {missing}), "kivt-steps", "[]"},
      {"some missing", cap_call(alt, 3, {missing}), "kivt-steps", "Nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref r = rts::eval(capability(terminal(c.term), c.capability));
    std::string got = "Nothing";
    if (is_just(r)) {
      // The lists here are empty: the value is an Int or [].
      Ref v = rts::eval(just(r));
      // For "[]" cases only the constructor is checked, so a non-empty list shows up as "a cell"
      // and fails the comparison.
      got = std::string(c.expected) == "[]" ? (v.tag() == KT::Nil_con ? "[]" : "a cell")
                                            : std::to_string(kiv::to_int(v));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Capabilities, AnExceptionInAMappedValueLeavesNoTerminalCurrent) {
  Ref t = terminal("kivt-full");
  Ref r = capability(t, cap_call(TerminfoBase::Functor_Capability, 0,
                                 {RTS_FUN(boom), lookup(TerminfoBase::tiGetNum_closure, "cols")}));
  EXPECT_TRUE(is_just(r));  // the mapped value is suspended
  // Forcing the mapped value runs boom, which raises.
  EXPECT_THROW((void)rts::eval(just(r)), rts::LangException);
  // The raise happens outside the lookup, and no terminal is left current.
  EXPECT_EQ(cur_term, nullptr);
}

// ---- Release ------------------------------------------------------------------------------------

[[gnu::noinline]] const void* open_and_drop(const char* term) {
  // Kept out of line, so t's reference lives only in this frame and is dropped when the function
  // returns.
  Ref t = terminal(term);
  EXPECT_TRUE(is_just(capability(t, lookup(TerminfoBase::tiGetStr_closure, "cr"))));
  // Counted from 0: the library may reuse the memory of a description released before.
  std::lock_guard<std::mutex> g(calls_mutex);
  released[description(t)] = 0;
  return description(t);
}

// Overwrites the stack space below the caller, so copies of t's reference left behind by
// open_and_drop are gone before the collector runs.
[[gnu::noinline]] void clobber_stack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

TEST(Release, ADroppedTerminalIsReleasedOnce) {
  const void* d = open_and_drop("kivt-full");
  // Collects and runs finalizers up to ten times, stopping as soon as the description has been
  // released.
  for (int i = 0; i < 10; ++i) {
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
    std::lock_guard<std::mutex> g(calls_mutex);
    if (released[d] > 0) break;
  }
  // Three more rounds, so that a second release, had one been pending, would show up in the count.
  for (int i = 0; i < 3; ++i) {
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  std::lock_guard<std::mutex> g(calls_mutex);
  // Exactly one del_curterm call for this description.
  EXPECT_EQ(released[d], 1);
}

}  // namespace
