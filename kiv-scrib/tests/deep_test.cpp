// Long and deep trees: every walk over a million-long DocAppend spine and over nesting a hundred
// thousand deep runs in constant native stack, measured from the callbacks the walks call.
#include <functional>

#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Foldable = Kiv::Internal::Foldable;

// The native stack a walk may take, whatever the depth of the document: a fixed bound, some times
// what the deepest walk takes (2.5 KiB in the optimised build).  The address sanitizer's red zones
// make every frame larger (the walks took up to 23 KiB there), so its builds have a bound of
// their own.  Growth with the depth, even a byte a level, would take the full-size walks past
// either.
#ifdef RTS_ADDRESS_SANITIZER
constexpr uintptr_t kBound = 48 * 1024;
#else
constexpr uintptr_t kBound = 16 * 1024;
#endif
const int64_t kLong = int64_t(rts::gc_stress_size(1000000, 2000));
const int64_t kDeep = int64_t(rts::gc_stress_size(100000, 500));

// Callbacks that note the stack depth.
Ref noting_succ(Ref x) {
  StackProbe::note();
  return I(kiv::to_int(x) + 1);
}
Ref noting_just(Ref x) {
  StackProbe::note();
  return KB::Just(x);
}
Ref noting_cons(Ref x, Ref rest) {
  StackProbe::note();
  return KT::op_colon(x, rest);
}
Ref noting_ident(int64_t i) {
  StackProbe::note();
  return ident(i);
}
Ref noting_render(Ref x) {
  StackProbe::note();
  return kiv::make_string(std::to_string(kiv::to_int(x)));
}
Ref noting_shows_prec(Ref, Ref x, Ref s) {
  StackProbe::note();
  return Show::show_int_append(kiv::to_int(x), s);
}
Ref noting_show(Ref x) { return noting_shows_prec(I(0), x, KT::Nil); }
Ref noting_show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(noting_show), xs, s); }
Ref noting_eq(Ref a, Ref b) {
  StackProbe::note();
  return kiv::make_bool(kiv::to_int(a) == kiv::to_int(b));
}
Ref noting_ne(Ref a, Ref b) { return kiv::make_bool(!kiv::to_bool(noting_eq(a, b))); }

const Ref show_int =
    Show::C_Show(RTS_FUN(noting_shows_prec), RTS_FUN(noting_show), RTS_FUN(noting_show_list));
const Ref eq_int = KC::C_Eq(RTS_FUN(noting_eq), RTS_FUN(noting_ne));

// Reads the list `make` gives (of anything) to its end, holding only the cell in hand, so the part
// read can be collected; its length.
template <class Make>
[[gnu::noinline]] int64_t consume(Make make) {
  int64_t n = 0;
  for (Ref c = rts::eval(make()); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1)))
    ++n;
  return n;
}
int64_t positions(Ref doc) {
  return consume([doc] { return rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), doc); });
}
Ref plain_record() { return Markup::plainMarkup(RTS_FUN(noting_render), RTS_FUN(noting_render)); }
Ref itself(Ref x) { return x; }
// plainMarkup with one field swapped: markup then takes the general fold.
Ref general_plain_record() {
  const rts::Obj* o = rts::eval(plain_record()).obj();
  Ref f[24];
  for (unsigned k = 0; k < 24; ++k) f[k] = k == 2 ? RTS_FUN(itself) : rts::field(o, k);
  return ScribTypes::Markup(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                            f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20],
                            f[21], f[22], f[23]);
}

// Runs each walk over `doc` with the probe reset, noting the test's own depth first.
void expect_flat(const char* shape, Ref doc, const std::function<Ref()>& make_copy,
                 int64_t expected_positions, bool general_markup) {
  Ref cons = RTS_FUN(noting_cons), succ = RTS_FUN(noting_succ);
  struct Walk {
    const char* name;
    std::function<void()> run;
  } walks[] = {
      {"show",
       [&] { consume([&] { return ScribTypes::Show_DocH_show(show_int, show_int, doc); }); }},
      {"==",
       [&] {
         EXPECT_TRUE(kiv::to_bool(ScribTypes::Eq_DocH_op_eq_eq(eq_int, eq_int, doc, make_copy())));
       }},
      {"fmap",
       [&] { EXPECT_EQ(positions(ScribTypes::Functor_DocH_fmap(succ, doc)), expected_positions); }},
      {"bimap",
       [&] {
         EXPECT_EQ(positions(ScribTypes::Bifunctor_DocH_bimap(succ, succ, doc)),
                   expected_positions);
       }},
      {"foldr",
       [&] {
         EXPECT_EQ(consume([&] { return ScribTypes::Foldable_DocH_foldr(cons, KT::Nil, doc); }),
                   expected_positions);
       }},
      {"toList", [&] { EXPECT_EQ(positions(doc), expected_positions); }},
      {"bifoldr",
       [&] {
         consume([&] { return ScribTypes::Bifoldable_DocH_bifoldr(cons, cons, KT::Nil, doc); });
       }},
      {"traverse in Maybe",
       [&] {
         Ref r = rts::eval(ScribTypes::Traversable_DocH_traverse(KB::Applicative_Maybe,
                                                                 RTS_FUN(noting_just), doc));
         EXPECT_EQ(positions(rts::field(r.obj(), 0)), expected_positions);
       }},
      {"markup plain", [&] { consume([&] { return Markup::markup(plain_record(), doc); }); }},
      {"markup identity",
       [&] { EXPECT_EQ(positions(Markup::markup(Markup::idMarkup, doc)), expected_positions); }},
  };
  for (const Walk& w : walks) {
    StackProbe::reset();
    StackProbe::note();
    w.run();
    EXPECT_LT(StackProbe::span(), kBound) << shape << ": " << w.name;
  }
  if (general_markup) {
    StackProbe::reset();
    StackProbe::note();
    consume([&] { return Markup::markup(general_plain_record(), doc); });
    EXPECT_LT(StackProbe::span(), kBound) << shape << ": markup by the general fold";
  }
}

// Leaves are identifiers, and every sixteenth a list holding a suspended one, which the walks
// evaluate themselves.
Ref leaf(int64_t i) {
  if (i % 16) return ident(i);
  return ScribTypes::DocUnorderedList(KT::op_colon(rts::thunk<noting_ident>(i), KT::Nil));
}

TEST(Deep, AMillionLongSpine) {
  expect_flat(
      "spine", spine(kLong, leaf), [] { return spine(kLong, leaf); }, kLong, true);
}

// Nesting kDeep deep around one identifier, by each kind of node that holds a document.
Ref nested(int shape, int64_t depth) {
  Ref d = ident(0);
  for (int64_t k = 0; k < depth; ++k) {
    switch (shape) {
      case 0:
        d = k % 2 ? ScribTypes::DocParagraph(d) : ScribTypes::DocBold(d);
        break;
      case 1:
        d = ScribTypes::DocUnorderedList(kiv::make_list({d}));
        break;
      case 2:
        d = ScribTypes::DocHeader(1, d);
        break;
      case 3:
        d = app(d, ScribTypes::DocEmpty);
        break;
      case 4:
        d = ScribTypes::DocModule(str("M"), KB::Just(d));
        break;
      case 5:
        d = ScribTypes::DocDefList(kiv::make_list({pair(d, text("x"))}));
        break;
      case 6:
        d = ScribTypes::DocTable(KT::Nil, kiv::make_list({kiv::make_list({cell(1, 1, d)})}));
        break;
      default:
        d = ScribTypes::DocOrderedList(kiv::make_list({pair(I(k), ScribTypes::DocCodeBlock(d))}));
        break;
    }
  }
  return d;
}

TEST(Deep, NestingAHundredThousandDeep) {
  const char* names[] = {"paragraphs", "lists",       "headers", "left appends",
                         "labels",     "definitions", "tables",  "ordered items"};
  for (int shape = 0; shape < 8; ++shape) {
    // The general fold demands a header's title and (++)'s first operand at once: those nest.
    bool general = shape != 2 && shape != 3;
    expect_flat(
        names[shape], nested(shape, kDeep), [shape] { return nested(shape, kDeep); }, 1, general);
  }
}

}  // namespace

namespace {

int64_t id_comparisons = 0;
Ref counting_eq(Ref a, Ref b) {
  ++id_comparisons;
  return kiv::make_bool(kiv::to_int(a) == kiv::to_int(b));
}

TEST(Deep, EqualityOfMillionLongSpinesStopsAtTheFirstDifference) {
  Ref eq = KC::C_Eq(RTS_FUN(counting_eq), RTS_FUN(counting_eq));
  Ref a = spine(kLong, ident);
  Ref b = spine(kLong, [](int64_t i) { return ident(i == 1 ? -1 : i); });
  id_comparisons = 0;
  EXPECT_FALSE(kiv::to_bool(ScribTypes::Eq_DocH_op_eq_eq(eq, eq, a, b)));
  EXPECT_EQ(id_comparisons, 1);  // decided at the first identifier: the rest is never looked at
  id_comparisons = 0;
  EXPECT_TRUE(kiv::to_bool(ScribTypes::Eq_DocH_op_eq_eq(eq, eq, a, spine(kLong, ident))));
  EXPECT_EQ(id_comparisons, kLong);  // one comparison per identifier
}

}  // namespace
