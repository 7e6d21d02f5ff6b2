// The checks of the debug build: reading a slot as the wrong kind, reading a thunk as if it were a
// constructor, applying a function to an argument of the wrong kind.  This program is always built
// with the checks (KIV_DEBUG); each fault must end the process with its message.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using rts::Ref;

// Functions whose parameters mix references and raw words: each case gives one of them arguments
// of matching or different kinds, and the checks compare those kinds with each parameter's
// recorded kind.
Ref plus_raw(Ref a, int64_t b) { return box(fixtures::unbox(a) + b); }
double scale(int64_t a, double b) { return double(a) * b; }
Ref raw_only(int64_t a) { return box(a); }
Ref add(Ref a, Ref b) { return box(fixtures::unbox(a) + fixtures::unbox(b)); }
// As a closure holding k and a, its payload keeps the reference a in slot 0 and the raw k in slot
// 1, although k is declared first; the closure cases read those slots.
Ref scaled_add(int64_t k, Ref a, Ref x) { return box(k * fixtures::unbox(a) + fixtures::unbox(x)); }

TEST(DebugChecks, FaultsEndTheProcessWithTheirMessage) {
  // The threadsafe style runs each death test in a freshly started copy of the program instead of
  // a plain fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* message;
  } cases[] = {
      {"reference read from a raw slot", [] { (void)rts::field(box(1).obj(), 0); },
       "a raw field read as a reference"},
      {"raw word read from a reference slot",
       [] { (void)rts::raw_field(fixtures::cons(box(1), fixtures::nil).obj(), 1); },
       "a reference field read as a raw word"},
      {"narrow raw read from a reference slot",
       [] { (void)rts::narrow_field<int8_t>(fixtures::cons(box(1), fixtures::nil).obj(), 0); },
       "a reference field read as a raw word"},
      {"index past the constructor",
       [] { (void)rts::field(fixtures::cons(box(1), fixtures::nil).obj(), 2); },
       "field index beyond the object's fields"},
      {"closure's raw capture read as a reference",
       [] { (void)rts::field(rts::closure<scaled_add>(int64_t{3}, box(1)).obj(), 1); },
       "a raw field read as a reference"},
      {"thunk read as a constructor",
       [] { (void)rts::field(rts::thunk<plus_raw>(box(1), int64_t{2}).obj(), 0); },
       "a field of a thunk read past its two-word header"},
      {"a cell's field read by a reader of another constructor",
       [] { (void)rts::con_field<0, Ref, Ref>(fixtures::cons(box(1), fixtures::nil).obj(), 1); },
       "a field read from an object of another constructor"},
      {"a thunk read by a constructor's reader",
       [] {
         (void)rts::con_field<0, Ref, int64_t>(rts::thunk<plus_raw>(box(1), int64_t{2}).obj(), 1);
       },
       "a field read from an object of another constructor"},
      {"raw argument given for a double", [] { (void)rts::apply<double>(rts::fun<scale>(), 1, 2); },
       "function value applied to an argument of another kind"},
      {"wrong kind given to a partial application",
       [] {
         // Applying scale to one raw word leaves a function value still waiting for a double, so
         // giving it a raw word is the same fault as giving both at once.
         Ref p = rts::apply(rts::fun<scale>(), int64_t{1});
         (void)rts::apply<double>(p, int64_t{2});
       },
       "function value applied to an argument of another kind"},
      {"reference given for a raw argument", [] { (void)rts::apply(rts::fun<raw_only>(), box(1)); },
       "function value applied to an argument of another kind"},
      {"suspended application of a function of a raw argument",
       [] { rts::demand(rts::suspend_apply(rts::fun<raw_only>(), box(1))); },
       "function value applied to an argument of another kind"},
      {"raw argument given for a reference in an exact call",
       [] { (void)rts::call_exact(rts::fun<add>(), box(1), int64_t{2}); },
       "function value applied to an argument of another kind"},
  };
  // EXPECT_DEATH runs the fault in a child process and matches the message, as a regular
  // expression, against what the child writes to standard error.
  for (const Case& c : cases) EXPECT_DEATH(c.fault(), c.message) << c.what;
}

TEST(DebugChecks, SoundAccessesPass) {
  // The closure captures k = 3 and a = box(1), so applying it to box(2) gives 3 * 1 + 2 = 5.
  Ref c = rts::closure<scaled_add>(int64_t{3}, box(1));
  EXPECT_EQ(fixtures::unbox(rts::field(c.obj(), 0)), 1);
  EXPECT_EQ(rts::raw_field(c.obj(), 1), 3u);
  EXPECT_EQ(fixtures::unbox(rts::apply(c, box(2))), 5);
  EXPECT_EQ(fixtures::unbox(rts::apply(rts::fun<plus_raw>(), box(1), int64_t{2})), 3);
  // scale(2, 1.5) reached through a partial application is 2 * 1.5 = 3.0.
  EXPECT_EQ(rts::apply<double>(rts::apply(rts::fun<scale>(), int64_t{2}), 1.5), 3.0);
  // unbox evaluates the suspended application, which gives 1 + 2 = 3.
  EXPECT_EQ(fixtures::unbox(rts::suspend_apply(rts::fun<add>(), box(1), box(2))), 3);
}

// A reader takes a field by its declared place, though the payload keeps references first.
constinit const auto tagged_info = rts::con_info("kiv-rts-tests:Test.Tagged", 0, 1, 1);
TEST(DebugChecks, ReadersTakeFieldsByDeclaredPlace) {
  Ref t = rts::construct(&tagged_info.info, 1, int64_t{-7}, fixtures::nil);
  // The last argument is the constructor's tag, the number construct was given, and index 0 names
  // the raw -7 as declared. A cons is built with tag 2, which is why its reader at 110 passes 2
  // and why tag 1 ends the process in the cases above.
  EXPECT_EQ((rts::con_field<0, int64_t, Ref>(t.obj(), 1)), -7);
  EXPECT_EQ((rts::con_field<1, int64_t, Ref>(t.obj(), 1)), fixtures::nil);
  Ref c = fixtures::cons(box(1), fixtures::nil);
  EXPECT_EQ((rts::con_field<1, Ref, Ref>(c.obj(), 2)), fixtures::nil);
}

// An exact call goes through the function's entry; any other shape of call is an application, and
// gives what apply gives.
TEST(DebugChecks, ExactCallsGiveWhatApplicationGives) {
  EXPECT_EQ(fixtures::unbox(rts::call_exact(rts::fun<plus_raw>(), box(1), int64_t{2})), 3);
  Ref c = rts::closure<scaled_add>(int64_t{3}, box(1));
  EXPECT_EQ(fixtures::unbox(rts::call_exact(c, box(2))), 5);
  // With fewer arguments than the arity, the exact call is an application that builds a partial
  // application. Once evaluated, it takes one more argument.
  Ref partial = rts::call_exact(rts::fun<add>(), box(1));
  EXPECT_EQ(rts::arity_of(rts::eval(partial)), 1u);
  EXPECT_EQ(fixtures::unbox(rts::call_exact(partial, box(2))), 3);
  // The function here is a suspended application, not an evaluated function value, so the call is
  // an application: 4 + 5 = 9.
  EXPECT_EQ(fixtures::unbox(rts::call_exact(rts::suspend_apply(rts::fun<add>(), box(4)), box(5))),
            9);
}

}  // namespace
