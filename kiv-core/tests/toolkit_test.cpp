// The C++ toolkit: round trips at the representation's edges, lists, strings, tuples, forcing,
// application, suspension, raising and catching exceptions, constructors and comparisons.
#include <gtest/gtest.h>
#include <unistd.h>  // declares link(const char*, const char*)

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "Kiv/Classes.hpp"
#include "kiv/kiv.hpp"

// A program's own function that happens to share its name with one of the C library: the name is
// overloaded, which a suspension must still accept.
static kiv::Ref link(kiv::Ref a, kiv::Ref b) { return Kiv::Types::op_colon(a, b); }

namespace {

using kiv::Ref;
using namespace Kiv::Types;

// ---- Fixtures: suspended computations that count their runs or raise ----------------------------

std::atomic<long> runs{0};

// The body of lazy_int's thunk; runs counts its evaluations, so a test can tell whether and how
// often an element was demanded.
Ref counted_int(int64_t v) {
  runs++;
  return kiv::make_int(v);
}
// A suspended make_int: runs goes up only when the value is demanded.
Ref lazy_int(int64_t v) { return rts::thunk<counted_int>(v); }

// raise_it raises the given exception value when run; failing wraps it in a thunk, so the raise
// happens only on demand.
Ref raise_it(Ref exception) { rts::raise(exception); }
Ref failing(Ref exception) { return rts::thunk<raise_it>(exception); }

// [i, i+1 .. n-1], every cell and every element suspended until demanded.
Ref count_from(int64_t i, int64_t n) {
  // Every call counts one run, one per cell plus the final call that returns []; with the n
  // elements, count_from(0, n) runs 2n + 1 times in all, e.g. 7 for n = 3.
  runs++;
  if (i >= n) return Nil;
  // Both the head and the tail are suspended; the tail thunk calls count_from again one step on.
  return op_colon(lazy_int(i), rts::thunk<count_from>(i + 1, n));
}

// (nest (d-1), d) d levels deep, nested in the first component, each level suspended.
Ref nest(int64_t d) {
  // Depth 0 ends the chain: nest(2) is (thunk of nest 1, 2), which forces to ((Nil, 1), 2).
  if (d == 0) return Nil;
  return kiv::make_tuple(rts::thunk<nest>(d - 1), kiv::make_int(d));
}

// to_int evaluates its argument, so plus accepts suspended operands.
Ref plus(Ref a, Ref b) { return kiv::make_int(kiv::to_int(a) + kiv::to_int(b)); }
// A zero divisor raises the run-time's divide-by-zero before any C++ division happens.
Ref checked_div(Ref a, Ref b) {
  if (kiv::to_int(b) == 0) rts::raise_divide_by_zero();
  return kiv::make_int(kiv::to_int(a) / kiv::to_int(b));
}

// ---- Boxes --------------------------------------------------------------------------------------

TEST(Toolkit, BoxesRoundTripAtTheEdges) {
  // The extremes of int64 together with -1 and 0.
  for (int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0},
                    std::numeric_limits<int64_t>::max()})
    EXPECT_EQ(kiv::to_int(kiv::make_int(v)), v);
  // Words with the top bit set and the maximum.
  for (uint64_t v : {uint64_t{0}, uint64_t{1} << 63, std::numeric_limits<uint64_t>::max()})
    EXPECT_EQ(kiv::to_word(kiv::make_word(v)), v);
  // Char edges: NUL, the top of ASCII, the first two-byte value, a surrogate, the top of the BMP,
  // the first supplementary value and U+10FFFF.
  for (char32_t c : {0x0u, 0x7Fu, 0x80u, 0xD800u, 0xFFFFu, 0x10000u, 0x10FFFFu})
    EXPECT_EQ(kiv::to_char(kiv::make_char(c)), c);
  // -0.0 equals 0.0 under ==, so the sign is checked separately; 5e-324 is the smallest denormal.
  for (double d : {-0.0, 5e-324, std::numeric_limits<double>::infinity(), -1.5}) {
    double back = kiv::to_double(kiv::make_double(d));
    EXPECT_EQ(std::signbit(back), std::signbit(d));
    EXPECT_EQ(back, d);
  }
  // NaN never compares equal, so only its NaN-ness is checked.
  EXPECT_TRUE(std::isnan(kiv::to_double(kiv::make_double(std::nan("")))));
  EXPECT_EQ(kiv::make_bool(false), False);
  EXPECT_EQ(kiv::make_bool(true), True);
  EXPECT_TRUE(kiv::to_bool(kiv::make_bool(true)));
  // One past U+10FFFF is refused.
  EXPECT_THROW(kiv::make_char(0x110000), std::invalid_argument);
}

TEST(Toolkit, ReadersEvaluateAndCheckTheType) {
  runs = 0;
  // to_int evaluates the suspended 9, so its body runs once.
  EXPECT_EQ(kiv::to_int(lazy_int(9)), 9);
  EXPECT_EQ(runs, 1);
  // The error text names the reader, the type it expected and the constructor it found.
  try {
    kiv::to_int(kiv::make_char(U'x'));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kiv::to_int: expected an Int, got kiv-core:Kiv.Types.C#");
  }
  // Readers refuse the wrong constructor: an Int as Bool, a list of Int as a string, an Int as a
  // list.
  EXPECT_THROW(kiv::to_bool(kiv::make_int(1)), std::invalid_argument);
  EXPECT_THROW(kiv::to_string(kiv::make_list({kiv::make_int(1)})), std::invalid_argument);
  EXPECT_THROW(kiv::to_vector(kiv::make_int(1)), std::invalid_argument);
}

TEST(Toolkit, ReadersRefuseANullReferenceWithTheirOwnName) {
  // What a failed Outcome holds: reading it must be an error the caller can catch, not a crash.
  const Ref null = kiv::try_force(failing(rts::arith_overflow)).value;
  ASSERT_TRUE(null.null());
  struct Case {
    const char* reader;
    std::function<void()> read;
  } cases[] = {
      {"to_int", [&] { kiv::to_int(null); }},
      {"to_word", [&] { kiv::to_word(null); }},
      {"to_char", [&] { kiv::to_char(null); }},
      {"to_double", [&] { kiv::to_double(null); }},
      {"to_bool", [&] { kiv::to_bool(null); }},
      {"to_vector", [&] { kiv::to_vector(null); }},
      {"to_vector", [&] { kiv::to_vector(null, kiv::to_int); }},
      {"string reader", [&] { kiv::to_string(null); }},
      {"string reader", [&] { kiv::to_u32string(null); }},
      {"component", [&] { kiv::component(null, 0); }},
      {"components", [&] { kiv::components<2>(null); }},
      {"list reader", [&] { kiv::next_cell(null); }},
      {"force", [&] { kiv::force(null); }},
  };
  // Each reader must throw invalid_argument with text of the form "kiv::" + reader + ": expected a
  // value, got a null reference"; shared names such as "string reader" cover both string readers.
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.reader << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("kiv::") + c.reader + ": expected a value, got a null reference");
    }
  }
}

// ---- Strings ------------------------------------------------------------------------------------

TEST(Toolkit, StringsRoundTrip) {
  // An empty string of either kind is Nil, and Nil reads back as "".
  EXPECT_EQ(kiv::make_string(""), Nil);
  EXPECT_EQ(kiv::make_string(U""), Nil);
  EXPECT_EQ(kiv::to_string(Nil), "");
  // NUL and U+10FFFF survive the round trip as Chars.
  std::u32string edges{U'\0', U'a', char32_t(0x10FFFF)};
  EXPECT_EQ(kiv::to_u32string(kiv::make_string(edges)), edges);
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: one to four bytes
  Ref s = kiv::make_string(text);
  // The four-byte text decodes to four Chars, and to_string encodes them back to the same bytes.
  EXPECT_EQ(kiv::to_u32string(s), U"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(kiv::to_string(s), text);
  // With an explicit length of 3 the embedded NUL is kept, where a C string would stop at it.
  EXPECT_EQ(kiv::to_string(kiv::make_string(std::string_view("a\0b", 3))), std::string("a\0b", 3));
  // A code point above U+10FFFF is refused when the string is built.
  EXPECT_THROW(kiv::make_string(std::u32string{char32_t(0x110000)}), std::invalid_argument);
}

TEST(Toolkit, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* bytes;
    std::u32string chars;
  };
  // In every case below each bad byte becomes one U+FFFD: two for the overlong pair, three for the
  // surrogate, four above U+10FFFF, and a valid byte after a cut-short sequence is kept.
  const Case cases[] = {
      {"\x80", U"\uFFFD"},                                // a lone continuation byte
      {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong NUL
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD\uFFFD"},                      // cut short at the end
      {"\xE2\x82x", U"\uFFFD\uFFFDx"},                    // cut short before ASCII
  };
  for (const Case& c : cases)
    EXPECT_EQ(kiv::to_u32string(kiv::make_string(c.bytes)), c.chars) << c.bytes;
  // A surrogate code point is a Char, but UTF-8 cannot carry it.
  EXPECT_EQ(kiv::to_string(kiv::make_string(U"a\xD800"
                                            U"b")),
            "a\xEF\xBF\xBD"
            "b");
}

// ---- Lists --------------------------------------------------------------------------------------

TEST(Toolkit, ListsKeepTheirElementsUnevaluated) {
  // An empty list is Nil, and Nil gives an empty vector.
  EXPECT_EQ(kiv::make_list({}), Nil);
  EXPECT_TRUE(kiv::to_vector(Nil).empty());
  runs = 0;
  // make_list stores the element references as they are, and to_vector walks the cells without
  // evaluating elements, so runs stays 0 until v[2] is read.
  Ref xs = kiv::make_list({lazy_int(1), lazy_int(2), lazy_int(3)});
  kiv::RefVector v = kiv::to_vector(xs);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(kiv::to_int(v[2]), 3);
  EXPECT_EQ(runs, 1);
  std::vector<int64_t> in{5, -6, 7};
  // The mapped overloads build from int64 values with make_int and read back with to_int.
  EXPECT_EQ(kiv::to_vector(kiv::make_list(in, kiv::make_int), kiv::to_int), in);
}

TEST(Toolkit, ATenMillionCellListIsForcedAndWalkedInConstantStack) {
  // n is whichever of the two sizes rts::gc_stress_size returns.
  const int64_t n = int64_t(rts::gc_stress_size(10'000'000, 20'000));
  runs = 0;
  Ref xs = rts::thunk<count_from>(int64_t{0}, n);
  // force evaluates every cell and every element of the list.
  Ref forced = kiv::force(xs);
  EXPECT_EQ(runs, 2 * n + 1);  // every cell, every element, and the final []
  int64_t sum = 0, count = 0;
  // next_cell is the loop's test, holding while cell is a cons; field 0 is the head and field 1
  // the tail, evaluated for the next round.
  for (Ref cell = forced; kiv::next_cell(cell); cell = kiv::eval(rts::field(cell.obj(), 1))) {
    sum += kiv::to_int(rts::field(cell.obj(), 0));
    count++;
  }
  EXPECT_EQ(count, n);
  // The elements are 0 to n - 1, so for n = 4 the sum is 0+1+2+3 = 6 = 4·3/2.
  EXPECT_EQ(sum, n * (n - 1) / 2);
  // Walking the forced list must add no runs.
  EXPECT_EQ(runs, 2 * n + 1) << "forcing left something unevaluated";
}

TEST(Toolkit, ADeeplyNestedStructureIsForcedInConstantStack) {
  const int64_t depth = int64_t(rts::gc_stress_size(1'000'000, 100'000));
  Ref t = kiv::force(rts::thunk<nest>(depth));
  int64_t levels = 0;
  // Follows the first components down to Nil; after force each one must already be a value or an
  // indirection to one, since force evaluates it in place.
  for (Ref v = t; v != Nil; v = kiv::eval(kiv::component(v, 0))) {
    EXPECT_TRUE(kiv::component(v, 0).evaluated() ||
                kiv::component(v, 0).obj()->info_relaxed() == rts::ind_info);
    levels++;
  }
  // One level for each d from depth down to 1.
  EXPECT_EQ(levels, depth);
}

// ---- Forcing ------------------------------------------------------------------------------------

TEST(Toolkit, ForcingReportsTheFirstFailingFieldWithItsText) {
  // The second field is suspended, and try_force still succeeds with the tuple's own evaluated
  // reference as its value.
  Ref ok = kiv::make_tuple(kiv::make_int(1), lazy_int(2));
  kiv::Outcome good = kiv::try_force(ok);
  ASSERT_TRUE(good);
  EXPECT_EQ(good.value, kiv::eval(ok));

  // The failing element sits inside the list in the second field, and the Outcome carries its
  // exception's text.
  Ref bad = kiv::make_tuple(kiv::make_int(1), kiv::make_list({failing(rts::arith_divide_by_zero)}));
  kiv::Outcome o = kiv::try_force(bad);
  EXPECT_FALSE(o);
  EXPECT_EQ(o.error, "divide by zero");
  // The first field is forced first, depth first.
  Ref both = kiv::make_tuple(kiv::make_list({failing(rts::arith_overflow)}),
                             failing(rts::arith_divide_by_zero));
  // raised_text gives the text of what the lambda raised, or nullopt if nothing was raised; the
  // first field's overflow comes out before the second field's divide by zero.
  EXPECT_EQ(kiv::raised_text([&] { kiv::force(both); }), "arithmetic overflow");
  // A failure is not remembered: forcing again raises again.
  EXPECT_EQ(kiv::try_force(bad).error, "divide by zero");
  EXPECT_EQ(kiv::raised_text([&] { kiv::force(ok); }), std::nullopt);
}

TEST(Toolkit, ForcingLeavesFunctionsAlone) {
  // The function value and the partial application both hold the raising thunk, but try_force does
  // not enter them, so inside is never evaluated and never overwritten by an indirection.
  Ref inside = failing(rts::arith_overflow);
  Ref f = rts::closure<plus>(inside);            // captures a computation that would raise
  Ref p = kiv::apply(kiv::fun<plus>(), inside);  // a partial application holding it
  Ref t = kiv::make_tuple(f, p);
  EXPECT_TRUE(kiv::try_force(t));
  EXPECT_FALSE(inside.obj()->info_relaxed() == rts::ind_info);
}

// ---- Tuples -------------------------------------------------------------------------------------

TEST(Toolkit, TuplesOfTwoToSixtyFourComponents) {
  // A pair is built with tag 1, and describe names it as package:module.constructor.
  Ref p = kiv::make_tuple(kiv::make_int(1), kiv::make_string("x"));
  EXPECT_EQ(p.tag(), 1u);
  EXPECT_EQ(kiv::describe(p), "kiv-core:Kiv.Tuple.(,)");
  auto [a, b] = kiv::components<2>(p);
  EXPECT_EQ(kiv::to_int(a), 1);
  EXPECT_EQ(kiv::to_string(b), "x");
  // Reading three components of a pair is invalid_argument, index 2 is out_of_range, and an Int
  // has no components at all.
  EXPECT_THROW(kiv::components<3>(p), std::invalid_argument);
  EXPECT_THROW(kiv::component(p, 2), std::out_of_range);
  EXPECT_THROW(kiv::component(kiv::make_int(1), 0), std::invalid_argument);

  Ref c[64];
  for (int i = 0; i < 64; i++) c[i] = kiv::make_int(i);
  // The generic lambda expands c[0] to c[63] into 64 arguments, the largest tuple the toolkit
  // builds.
  Ref big = [&]<size_t... I>(std::index_sequence<I...>) { return kiv::make_tuple(c[I]...); }
  (std::make_index_sequence<64>{});
  EXPECT_EQ(kiv::to_int(kiv::component(big, 63)), 63);
  // components<64> gives back the stored references themselves, so element 17 is identical to
  // c[17].
  EXPECT_EQ(kiv::components<64>(big)[17], c[17]);
}

// ---- Application --------------------------------------------------------------------------------

TEST(Toolkit, ApplyExactlyPartiallyAndRaising) {
  Ref f = kiv::fun<plus>();
  EXPECT_EQ(kiv::to_int(kiv::apply(f, kiv::make_int(40), kiv::make_int(2))), 42);
  // One argument gives a partial application, and one more completes the call: 1 + 1 = 2.
  Ref add1 = kiv::apply(f, kiv::make_int(1));
  EXPECT_EQ(kiv::to_int(kiv::apply(add1, kiv::make_int(1))), 2);
  // Applying the cons constructor's closure to 7 and Nil builds [7].
  Ref cell = kiv::apply(op_colon_closure, kiv::make_int(7), Nil);
  EXPECT_EQ(kiv::to_vector(cell, kiv::to_int), std::vector<int64_t>{7});
  runs = 0;
  // suspend_apply builds a thunk of the application; plus runs only when to_int demands it, and
  // its reads then run both lazy operands, so runs becomes 2.
  Ref later = rts::suspend_apply(f, lazy_int(5), lazy_int(6));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(kiv::to_int(later), 11);
  EXPECT_EQ(runs, 2);
  Ref d = kiv::fun<checked_div>();
  EXPECT_EQ(kiv::raised_text([&] { kiv::apply(d, kiv::make_int(1), kiv::make_int(0)); }),
            "divide by zero");
  // The caught LangException carries the run-time's exception value itself.
  try {
    kiv::apply(d, kiv::make_int(1), kiv::make_int(0));
  } catch (const kiv::LangException& e) {
    EXPECT_EQ(e.value(), rts::arith_divide_by_zero);
  }
}

// ---- Suspending and raising ---------------------------------------------------------------------

Ref count_plus(Ref a, int64_t b) {
  // Takes a Ref and a raw int64, showing that a suspension accepts both kinds of argument.
  runs++;
  return kiv::make_int(kiv::to_int(a) + b);
}

TEST(Toolkit, ASuspendedCallRunsOnceOnFirstDemand) {
  runs = 0;
  Ref s = kiv::suspend<count_plus>(lazy_int(40), int64_t{2});  // a reference and a raw value
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(kiv::to_int(s), 42);
  EXPECT_EQ(kiv::to_int(s), 42);
  EXPECT_EQ(runs, 2);  // lazy_int's and count_plus's, each once

  // An overloaded name is taken by the overload of references, from the toolkit and from rts.
  Ref one = kiv::make_int(1);
  // link also names a C library function, and both kiv::suspend and rts::thunk must pick the Ref
  // overload, building [1].
  for (Ref xs : {kiv::suspend<link>(one, Nil), rts::thunk<link>(one, Nil)})
    EXPECT_EQ(kiv::to_vector(xs, kiv::to_int), std::vector<int64_t>{1});

  runs = 0;
  // kiv::suspend_apply likewise runs nothing until the value is demanded.
  Ref later = kiv::suspend_apply(kiv::fun<plus>(), lazy_int(5), lazy_int(6));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(kiv::to_int(later), 11);
}

// Reads the enumerator's number and raises that standard exception from C++ code that a suspension
// runs.
Ref raise_from_cxx(Ref which) { kiv::raise(static_cast<kiv::StdException>(kiv::to_int(which))); }

TEST(Toolkit, StandardExceptionsAreRaisedWithTheirValuesAndTexts) {
  using E = kiv::StdException;
  struct Case {
    E e;
    Ref value;
    const char* text;
  };
  const Case cases[] = {
      {E::overflow, rts::arith_overflow, "arithmetic overflow"},
      {E::underflow, rts::arith_underflow, "arithmetic underflow"},
      {E::loss_of_precision, rts::arith_loss_of_precision, "loss of precision"},
      {E::divide_by_zero, rts::arith_divide_by_zero, "divide by zero"},
      {E::denormal, rts::arith_denormal, "denormal"},
      {E::ratio_zero_denominator, rts::arith_ratio_zero_denominator, "Ratio has zero denominator"},
      {E::non_termination, rts::non_termination, "<<loop>>"},
  };
  for (const Case& c : cases) {
    // exception_value maps each enumerator to the run-time's exception value.
    EXPECT_EQ(kiv::exception_value(c.e), c.value) << c.text;
    // Raised by C++ code that a suspension runs, caught by the C++ code that demanded it.
    Ref t = kiv::suspend<raise_from_cxx>(kiv::make_int(int64_t(c.e)));
    try {
      kiv::eval(t);
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const kiv::LangException& e) {
      EXPECT_EQ(e.value(), c.value);
      EXPECT_STREQ(e.what(), c.text);
    }
    // A raising value never gets one: every demand raises again.
    Ref r = kiv::raising(c.e);
    for (int demand = 0; demand < 2; demand++)
      EXPECT_EQ(kiv::raised_text([&] { kiv::eval(r); }), c.text) << demand;
  }
  // Inside a structure it raises only when forced.
  Ref xs = kiv::make_list({kiv::make_int(1), kiv::raising(kiv::make_int(7))});
  EXPECT_EQ(kiv::to_vector(xs).size(), 2u);
  EXPECT_EQ(kiv::try_force(xs).error, "exception kiv-core:Kiv.Types.I#");
}

// ---- Constructors and comparisons ---------------------------------------------------------------

TEST(Toolkit, ConstructorIndexEvaluatesAndCountsFromZero) {
  struct Case {
    Ref value;
    unsigned index;
  };
  // Indices count from 0 in declaration order: Nil 0, a cons 1, DoubleElemRep 9; the thunk
  // evaluates to a one-element list, so 1, and a tuple's only constructor is 0.
  const Case cases[] = {
      {False, 0},
      {True, 1},
      {LT, 0},
      {GT, 2},
      {Nil, 0},
      {kiv::make_list({Nil}), 1},
      {DoubleElemRep, 9},  // beyond the constructors a tag can tell
      {rts::thunk<count_from>(int64_t{0}, int64_t{1}), 1},
      {kiv::make_tuple(Nil, Nil), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::con_index(c.value), c.index) << kiv::describe(c.value);
  // A function value has no constructor, and a raising value passes its exception's text on.
  EXPECT_THROW(kiv::con_index(kiv::fun<plus>()), std::invalid_argument);
  EXPECT_EQ(kiv::raised_text([] { kiv::con_index(kiv::raising(kiv::StdException::overflow)); }),
            "arithmetic overflow");
}

TEST(Toolkit, OrderingsAndClassRecordsSeenAsCxxComparisons) {
  using std::strong_ordering;
  // All three orderings survive the round trip.
  for (strong_ordering o :
       {strong_ordering::less, strong_ordering::equal, strong_ordering::greater})
    EXPECT_EQ(kiv::to_ordering(kiv::make_ordering(o)), o);
  // make_ordering takes the result of <=> directly.
  EXPECT_EQ(kiv::make_ordering(1 <=> 2), LT);
  EXPECT_EQ(kiv::make_ordering(2 <=> 2), EQ);
  EXPECT_THROW(kiv::to_ordering(True), std::invalid_argument);

  namespace KC = Kiv::Classes;
  struct Case {
    Ref ord, x, y;
    strong_ordering expected;
  };
  // Only the lazy_int case counts, one run per operand, so runs ends at 2.
  runs = 0;
  // Ord_List(Ord_Char) builds the list record from the Char one; "ab" is greater than "a" because
  // the common prefix is followed by more elements.
  const Case cases[] = {
      {KC::Ord_Int, kiv::make_int(-1), kiv::make_int(0), strong_ordering::less},
      {KC::Ord_Int, lazy_int(3), lazy_int(3), strong_ordering::equal},  // operands evaluated
      {KC::Ord_Double, kiv::make_double(std::nan("")), kiv::make_double(1),
       strong_ordering::greater},
      {KC::Ord_List(KC::Ord_Char), kiv::make_string("ab"), kiv::make_string("a"),
       strong_ordering::greater},
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::compare(c.ord, c.x, c.y), c.expected);
  EXPECT_EQ(runs, 2);
  // equal takes an Eq record, and equal strings with non-ASCII Chars compare equal.
  EXPECT_TRUE(kiv::equal(KC::Eq_List_Char, kiv::make_string("wörld"), kiv::make_string("wörld")));
  EXPECT_FALSE(kiv::equal(KC::Eq_Int, kiv::make_int(1), kiv::make_int(2)));
  // compare needs an Ord record; an Eq record is refused with invalid_argument, naming the
  // record's constructor.
  try {
    kiv::compare(KC::Eq_Int, kiv::make_int(1), kiv::make_int(2));
    ADD_FAILURE() << "an Eq record compared";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kiv::compare: expected an Ord record, got kiv-core:Kiv.Classes.C:Eq");
  }
  // equal likewise refuses an Ord record.
  EXPECT_THROW(kiv::equal(KC::Ord_Int, kiv::make_int(1), kiv::make_int(1)), std::invalid_argument);
}

}  // namespace
