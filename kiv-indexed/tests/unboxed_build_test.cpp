// Building, accumulating and copy-and-update of unboxed arrays, and the order in which every
// operation evaluates its arguments (shown by which of several failing values is raised).
#include <functional>
#include <random>

#include "unboxed_fixture.hpp"

namespace unboxed_test {
namespace {

using Kiv::Types::False;
using Kiv::Types::True;

// Short builders for boxed Word16 and Int values and for lists, so that each order case below fits
// on a line or two.
Ref W16(uint16_t v) { return Kiv::Internal::Types::W16_h(v); }
Ref I(int64_t v) { return kiv::make_int(v); }
Ref list(std::initializer_list<Ref> xs) { return kiv::make_list(xs); }

// Accumulating functions: the old element is the first argument.
Ref minus(Ref old, Ref x) { return I(kiv::to_int(old) - kiv::to_int(x)); }
// Returns the old element without evaluating the new one, so an accumulation with it never forces
// an association's value; the "not forced" cases rely on this.
Ref keep_old(Ref old, Ref) { return old; }
// Not symmetric in its arguments: old 1 with x 2 gives 5, but swapped gives 7, so an
// implementation that passed them the other way round or applied updates out of order would
// produce different bytes.
Ref int_mix(Ref old, Ref x) { return I(kiv::to_int(old) * 3 + kiv::to_int(x)); }
// Gives x when old is True and True otherwise. With True as the initial element and three False
// updates at offset 1, the results are False, then True, then False again.
Ref bool_mix(Ref old, Ref x) {
  return rts::con_number(rts::eval(old)) == Kiv::Types::True_con ? x : True;
}
// old*2 - x is not symmetric either, so argument order and the order of updates both show up in
// the resulting bit patterns.
Ref double_mix(Ref old, Ref x) {
  return Kiv::Types::D_h(kiv::to_double(old) * 2 - kiv::to_double(x));
}

// Records of the element types the order cases use.
Ref mw16() { return A::MArray_STUArray_Word16_ST; }
Ref iw16() { return A::IArray_UArray_Word16; }
Ref mbool() { return A::MArray_STUArray_Bool_ST; }
Ref ibool() { return A::IArray_UArray_Bool; }
Ref iint() { return A::IArray_UArray_Int; }

// Lower bound, upper bound, then the other failing values: tags 1 .. 9.
Ref bad_bounds() { return pair(failing(1), failing(2)); }

// One expectation: a description for the failure message, an action that raised_tag runs, and the
// tag that action must raise.
struct OrderCase {
  const char* what;
  std::function<void()> run;
  int64_t tag;  // the tag raised; 0 when nothing is raised
};

// Each action passes several failing values, each with its own tag. The tag that comes out is the
// one forced first, which shows the order in which the operation evaluates its arguments. When
// nothing fails, the expected tag is 0.
TEST(EvaluationOrder, WhichFailureIsRaised) {
  // ix3 and ix0 make the element count three or zero, so the cases can contrast what is forced
  // with elements and without any.
  Ref ix3 = ix_counting(3), ix0 = ix_counting(0);
  OrderCase cases[] = {
      // Filled allocation: bounds pair, rangeSize, then (count > 0) lower, upper, value.
      {"newArray: the bounds pair first",
       [&] { st(mw16(), kNewArray, ix3, failing(1), failing(9)); }, 1},
      {"newArray: rangeSize before the value",
       [&] { st(mw16(), kNewArray, ix_counting(failing(3)), bounds(0, 2), failing(9)); }, 3},
      {"newArray: lower before upper and value",
       [&] { st(mw16(), kNewArray, ix3, bad_bounds(), failing(9)); }, 1},
      {"newArray: upper before value",
       [&] { st(mw16(), kNewArray, ix3, pair(I(0), failing(2)), failing(9)); }, 2},
      {"newArray: the value", [&] { st(mw16(), kNewArray, ix3, bounds(0, 2), failing(9)); }, 9},
      {"newArray: no element, the value untouched",
       [&] { demand(st(mw16(), kNewArray, ix0, bounds(0, 0), failing(9))); }, 0},
      {"newArray_: lower first", [&] { st(mw16(), kNewArray_, ix3, bad_bounds()); }, 1},
      {"Bool newArray: the value before the count",
       [&] { st(mbool(), kNewArray, ix_counting(failing(3)), bounds(0, 2), failing(9)); }, 9},
      {"Bool newArray: the bounds pair before the value",
       [&] { st(mbool(), kNewArray, ix3, failing(1), failing(9)); }, 1},
      {"Bool newArray: no element, the value still evaluated",
       [&] { st(mbool(), kNewArray, ix0, bounds(0, 0), failing(9)); }, 9},
      {"Bool newArray: the record is built on demand",
       [&] { st(mbool(), kNewArray, ix3, bad_bounds(), True); }, 0},
      {"Bool newArray: building it evaluates lower first",
       [&] { demand(st(mbool(), kNewArray, ix3, bad_bounds(), True)); }, 1},
      {"unsafeNewArray_: the record is built on demand",
       [&] { st(mw16(), kUnsafeNewArray_, ix3, bad_bounds()); }, 0},
      {"unsafeNewArray_: building it evaluates lower first",
       [&] { demand(st(mw16(), kUnsafeNewArray_, ix3, bad_bounds())); }, 1},
      // Access: the array, the offset, then the value (for Bool after its word is loaded).
      {"unsafeRead: the array before the offset",
       [&] { st(mw16(), kUnsafeRead, ix3, failing(4), failing(5)); }, 4},
      {"unsafeWrite: the array first",
       [&] { st(mw16(), kUnsafeWrite, ix3, failing(4), failing(5), failing(6)); }, 4},
      {"unsafeWrite: the offset before the value",
       [&] {
         // The array here is a real three-element Bool array, so it cannot fail. The offset (tag
         // 5) is then the first failing value reached, ahead of the written value (tag 6).
         st(mbool(), kUnsafeWrite, ix3, st(mbool(), kNewArray_, ix3, bounds(0, 2)), failing(5),
            failing(6));
       },
       5},
      {"unsafeAt: the array before the offset",
       [&] { call(iw16(), kUnsafeAt, ix3, failing(4), failing(5)); }, 4},
      {"==: the first array first", [&] { A::Eq_STUArray_op_eq_eq(failing(4), failing(5)); }, 4},
      {"/=: the first array first", [&] { A::Eq_STUArray_op_slash_eq(failing(4), failing(5)); }, 4},
      {"the Ix record is never used by the queries",
       [&] { st(mw16(), kGetBounds, failing(7), st(mw16(), kNewArray_, ix3, bounds(0, 2))); }, 0},
      // Building from associations: with elements, the bounds before the list.
      {"unsafeArray: bounds before the list",
       [&] { demand(call(iw16(), kUnsafeArray, ix3, bad_bounds(), failing(7))); }, 1},
      {"unsafeArray: no element, the list cell first",
       [&] { demand(call(iw16(), kUnsafeArray, ix0, bad_bounds(), failing(7))); }, 7},
      {"unsafeArray: no element, the pair before the bounds",
       [&] { demand(call(iw16(), kUnsafeArray, ix0, bad_bounds(), list({failing(8)}))); }, 8},
      {"unsafeArray: no element, the bounds before the offset",
       [&] {
         // With no elements the offset is never used. The bounds are still forced at the end, so
         // the lower bound's tag 1 is raised, not 5 or 6.
         demand(
             call(iw16(), kUnsafeArray, ix0, bad_bounds(), list({pair(failing(5), failing(6))})));
       },
       1},
      {"unsafeArray: no element, no pair: the bounds at the end",
       [&] { demand(call(iw16(), kUnsafeArray, ix0, bad_bounds(), list({}))); }, 1},
      {"Bool unsafeArray: the pair before the bounds",
       [&] { demand(call(ibool(), kUnsafeArray, ix3, bad_bounds(), list({failing(8)}))); }, 8},
      {"unsafeArray: the offset before the value",
       [&] {
         // With three elements the association's offset (tag 5) is forced before its value (tag
         // 6).
         demand(
             call(iw16(), kUnsafeArray, ix3, bounds(0, 2), list({pair(failing(5), failing(6))})));
       },
       5},
      {"unsafeArray: the first failing value stops the walk",
       [&] {
         // The value at offset 0 fails first with tag 5. Its failure ends the walk, so the
         // association at offset 1 and its tag 6 are never reached.
         demand(call(iw16(), kUnsafeArray, ix3, bounds(0, 2),
                     list({assoc(0, failing(5)), assoc(1, failing(6))})));
       },
       5},
      {"unsafeArray: the negative count before the list",
       [&] { demand(call(iw16(), kUnsafeArray, ix_counting(-1), bounds(0, 2), failing(7))); }, -1},
      // Accumulation: the old value is handed over; the pair's value is never evaluated by it.
      {"unsafeAccumArray: no element, the value untouched",
       [&] {
         // For a non-Bool type with no elements the initial element is never forced, so no tag
         // comes out. Compare the Bool case that follows, which raises 9.
         demand(call(iint(), kUnsafeAccumArray, ix0, RTS_FUN(keep_old), failing(9), bounds(0, 0),
                     list({})));
       },
       0},
      {"Bool unsafeAccumArray: no element, the value still evaluated",
       [&] {
         demand(call(ibool(), kUnsafeAccumArray, ix0, RTS_FUN(keep_old), failing(9), bounds(0, 0),
                     list({})));
       },
       9},
      {"Bool unsafeAccumArray: the value before the count",
       [&] {
         // Bool forces its initial element before the count, so tag 9 is raised instead of the
         // failure from the negative count.
         demand(call(ibool(), kUnsafeAccumArray, ix_counting(-1), RTS_FUN(keep_old), failing(9),
                     bounds(0, 0), list({})));
       },
       9},
      {"unsafeAccumArray: the pair's value is not forced",
       [&] {
         // keep_old hands back the old element, so the association's failing value is never forced
         // and nothing is raised.
         demand(call(iint(), kUnsafeAccumArray, ix3, RTS_FUN(keep_old), I(1), bounds(0, 2),
                     list({assoc(1, failing(6))})));
       },
       0},
      {"unsafeAccumArray: the result of f is",
       [&] {
         // minus evaluates both arguments, so the failing value is forced through f's result and
         // tag 6 comes out.
         demand(call(iint(), kUnsafeAccumArray, ix3, RTS_FUN(minus), I(1), bounds(0, 2),
                     list({assoc(1, failing(6))})));
       },
       6},
      {"unsafeAccum: the pair's value is not forced",
       [&] {
         // The same holds for unsafeAccum on an existing array: the source is an empty-list build
         // of three elements.
         demand(call(iint(), kUnsafeAccum, ix3, RTS_FUN(keep_old),
                     call(iint(), kUnsafeArray, ix3, bounds(0, 2), list({})),
                     list({assoc(1, failing(6))})));
       },
       0},
      {"unsafeReplace: the source before the list",
       [&] { demand(call(iint(), kUnsafeReplace, ix3, failing(4), failing(7))); }, 4},
      {"unsafeReplace: a value overwritten later still fails",
       [&] {
         // Both associations name offset 1. The first one's value is forced when it is written,
         // even though the second would replace it.
         demand(call(iint(), kUnsafeReplace, ix3,
                     call(iint(), kUnsafeArray, ix3, bounds(0, 2), list({})),
                     list({assoc(1, failing(6)), assoc(1, I(2))})));
       },
       6},
  };
  // Every case runs even after a mismatch. The message gives the description and the tag actually
  // raised.
  for (auto& c : cases) {
    int64_t tag = raised_tag(c.run);
    EXPECT_EQ(tag, c.tag) << c.what << " (tag " << tag << ")";
  }
}

// The last association of an offset wins; unnamed elements are all-bits zero (+0.0).
TEST(Building, LastWinsAndZeroFill) {
  Ref ix = int_ix();
  // Ten Doubles with bounds 10..19. The associations use offsets from the lower bound. Offset 2 is
  // written twice, first -0.0 and then 2.5, and the later write wins.
  Ref a = call(A::IArray_UArray_Double, kUnsafeArray, ix, bounds(10, 19),
               list({assoc(2, Kiv::Types::D_h(-0.0)), assoc(0, Kiv::Types::D_h(1.5)),
                     assoc(2, Kiv::Types::D_h(2.5))}));
  EXPECT_EQ(kiv::to_double(call(A::IArray_UArray_Double, kUnsafeAt, ix, a, I(2))), 2.5);
  EXPECT_EQ(kiv::to_double(call(A::IArray_UArray_Double, kUnsafeAt, ix, a, I(0))), 1.5);
  std::string bytes = contents(a);
  // Offsets 3 to 9 are never named: 7 elements of 8 bytes starting at byte 24, all zero.
  EXPECT_EQ(bytes.substr(24), std::string(56, '\0'));
  // 65 Bools take two 64-bit words, 16 bytes. Offset 64 is bit 0 of byte 8. At offset 3 the later
  // False cancels the True, so byte 0 stays zero.
  Ref b = call(ibool(), kUnsafeArray, ix, bounds(0, 64),
               list({assoc(64, True), assoc(3, True), assoc(3, False)}));
  EXPECT_EQ(contents(b), std::string(8, '\0') + '\x01' + std::string(7, '\0'));
}

TEST(Accumulation, OldElementFirstAndChained) {
  Ref ix = int_ix();
  // The initial element is 10. Offset 2 goes 10-1=9, then 9-2=7. Offset 0 becomes 10-5=5. Offsets
  // 1 and 3 keep 10.
  Ref a = call(iint(), kUnsafeAccumArray, ix, RTS_FUN(minus), I(10), bounds(0, 3),
               list({assoc(2, I(1)), assoc(2, I(2)), assoc(0, I(5))}));
  int64_t expected[] = {5, 10, 7, 10};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(kiv::to_int(call(iint(), kUnsafeAt, ix, a, I(k))), expected[k]);
  // Bool: the shared constants go to f (True, False, True at offset 1); the updates touch their
  // bits only.
  Ref b = call(ibool(), kUnsafeAccumArray, ix, RTS_FUN(bool_mix), True, bounds(0, 64),
               list({assoc(64, False), assoc(1, False), assoc(1, False), assoc(1, False)}));
  // Bit 1 ends clear, so byte 0 is 0xfd. Offset 64 goes from True to False, clearing bit 0 of byte
  // 8 to give 0xfe. Every other byte, padding included, keeps the 0xff from the True fill.
  EXPECT_EQ(contents(b), "\xfd" + std::string(7, '\xff') + "\xfe" + std::string(7, '\xff'));
}

// Copy-and-update never changes the source, also when it fails half-way; an empty list gives a
// copy of its own with the same bytes, Bool padding included.
TEST(CopyAndUpdate, SourceNeverChanges) {
  Ref ix = int_ix();
  // 70 Bools filled with True: two words, all 16 bytes 0xff, including the 58 padding bits.
  Ref m = st(mbool(), kNewArray, ix, bounds(0, 69), True);
  // The immutable source shares m's byte array rather than copying it.
  Ref src = A::unboxed::frame::make_uarray(I(0), I(69), 70, bytes_of(m));
  std::string before = contents(src);
  Ref copy = call(ibool(), kUnsafeReplace, ix, src, list({}));
  EXPECT_EQ(contents(copy), before);
  // The empty-list result equals the source byte for byte but lives in a byte array of its own.
  EXPECT_NE(bytes_of(copy).obj(), bytes_of(src).obj());
  EXPECT_EQ(raised_tag([&] {
              demand(call(ibool(), kUnsafeReplace, ix, src,
                          list({assoc(3, False), assoc(4, failing(6))})));
            }),
            6);
  // The third association's offset fails (tag 5) after two bits have been written into the copy.
  EXPECT_EQ(raised_tag([&] {
              demand(call(ibool(), kUnsafeAccum, ix, RTS_FUN(bool_mix), src,
                          list({assoc(3, False), assoc(4, False), pair(failing(5), True)})));
            }),
            5);
  EXPECT_EQ(raised_tag([&] {
              // The generic closure, given the mutable Bool record, must leave the source alone on
              // failure too.
              run(rts::apply(A::unsafeReplaceUArray_closure, mbool(), ix, src,
                             list({assoc(3, False), assoc(4, failing(6))})));
            }),
            6);
  EXPECT_EQ(contents(src), before);
  // Offset 63 is the top bit of byte 7, giving 0x7f, and offset 64 is bit 0 of byte 8, giving
  // 0xfe. Offset 0 in the next call clears bit 0 of byte 0.
  Ref one = call(ibool(), kUnsafeReplace, ix, src, list({assoc(63, False), assoc(64, False)}));
  Ref two = call(ibool(), kUnsafeReplace, ix, src, list({assoc(0, False)}));
  EXPECT_EQ(contents(one), std::string(7, '\xff') + "\x7f\xfe" + std::string(7, '\xff'));
  EXPECT_EQ(contents(two), "\xfe" + std::string(15, '\xff'));
  EXPECT_EQ(contents(src), before);
}

// The generic actions, which go through a record's unsafeRead and unsafeWrite, agree with the
// specialised methods on random association lists.
TEST(CopyAndUpdate, GenericAgreesWithSpecialised) {
  // One row per element type: its immutable and mutable records, a random value generator, and a
  // non-symmetric accumulating function.
  struct Type {
    const char* name;
    const Ref *iarray, *marray;
    Ref (*value)(std::mt19937_64&);
    Ref f;
  };
  Type types[] = {
      {"Int", &A::IArray_UArray_Int, &A::MArray_STUArray_Int_ST,
       [](std::mt19937_64& r) { return I(int64_t(r() % 1000) - 500); }, RTS_FUN(int_mix)},
      {"Bool", &A::IArray_UArray_Bool, &A::MArray_STUArray_Bool_ST,
       [](std::mt19937_64& r) { return (r() & 1) ? True : False; }, RTS_FUN(bool_mix)},
      {"Double", &A::IArray_UArray_Double, &A::MArray_STUArray_Double_ST,
       [](std::mt19937_64& r) { return Kiv::Types::D_h(double(r() % 1000) / 8); },
       RTS_FUN(double_mix)},
  };
  Ref ix = int_ix();
  std::mt19937_64 rng(5);
  for (const Type& t : types) {
    for (int round = 0; round < 20; ++round) {
      // n is at least 1, so the rng() % n below never divides by zero.
      int64_t n = 1 + int64_t(rng() % 150);
      Ref ies = Kiv::Types::Nil, init = Kiv::Types::Nil;
      // Every offset 0..n-1 gets exactly one initial association, so the source names each
      // element.
      for (int64_t k = 0; k < n; ++k) init = Kiv::Types::op_colon(assoc(k, t.value(rng)), init);
      // Up to 59 updates at random offsets. Repeats are likely, which tests both last-wins
      // replacement and chained accumulation.
      for (int i = int(rng() % 60); i > 0; --i)
        ies = Kiv::Types::op_colon(assoc(int64_t(rng() % uint64_t(n)), t.value(rng)), ies);
      Ref src = call(*t.iarray, kUnsafeArray, ix, bounds(0, n - 1), init);
      Ref replaced = call(*t.iarray, kUnsafeReplace, ix, src, ies);
      Ref replaced_g = run(rts::apply(A::unsafeReplaceUArray_closure, *t.marray, ix, src, ies));
      EXPECT_EQ(contents(replaced), contents(replaced_g)) << t.name;
      Ref f = t.f;
      Ref accum = call(*t.iarray, kUnsafeAccum, ix, f, src, ies);
      Ref accum_g = run(rts::apply(A::unsafeAccumUArray_closure, *t.marray, ix, f, src, ies));
      EXPECT_EQ(contents(accum), contents(accum_g)) << t.name;
      // The generic accumulation keeps the element count of the source.
      EXPECT_EQ(count_of(accum_g), n);
    }
  }
}

// Equality of mutable arrays is identity of the byte array: the bounds and the contents play no
// part.
TEST(Identity, SameByteArrayOnly) {
  Ref ix = int_ix();
  Ref a = st(mw16(), kNewArray, ix, bounds(0, 3), W16(7));
  Ref b = st(mw16(), kNewArray, ix, bounds(0, 3), W16(7));
  // a2 has different bounds and count, yet because it shares a's bytes it compares equal to a.
  Ref a2 =
      A::unboxed::frame::make_stuarray(I(9), I(9), 1, bytes_of(a));  // other bounds, same bytes
  EXPECT_EQ(A::Eq_STUArray_op_eq_eq(a, a).bits, True.bits);
  EXPECT_EQ(A::Eq_STUArray_op_eq_eq(a, a2).bits, True.bits);
  // b holds the same four 7s as a in a separate byte array, so a and b are unequal.
  EXPECT_EQ(A::Eq_STUArray_op_eq_eq(a, b).bits, False.bits);
  EXPECT_EQ(A::Eq_STUArray_op_slash_eq(a, b).bits, True.bits);
  EXPECT_EQ(A::Eq_STUArray_op_slash_eq(a, a2).bits, False.bits);
  // Method 0 of the Eq record gives the same answer as == for a and b.
  EXPECT_EQ(call(A::Eq_STUArray, 0, a, b).bits, False.bits);
}

}  // namespace
}  // namespace unboxed_test
