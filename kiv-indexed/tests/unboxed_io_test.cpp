// Unboxed arrays of IO: the same storage as the ST arrays, newArray_ that writes nothing, identity
// and the conversions from and to immutable arrays.
#include "unboxed_fixture.hpp"

namespace unboxed_test {
namespace {

namespace IOInternals = Data::Array::IO::Internals;
using Kiv::Types::False;
using Kiv::Types::True;

// Each instance takes one row of kElements, chosen by the suite's parameter; `e` refers to that
// row of the shared table.
class IOElements : public testing::TestWithParam<int> {
 protected:
  const Element& e = kElements[GetParam()];
};

// newArray and the element access of IO arrays make the bytes the ST records make; the newArray_
// slot holds the record's unsafeNewArray_ itself.
TEST_P(IOElements, SameStorageAsST) {
  Ref ix = int_ix();
  // Bool (width 0) is filled with 1, which its box turns into True; other types get the top
  // 8*width bits of the pattern, e.g. width 2 shifts by 48 to give 0x8877 and width 8 keeps all 64
  // bits.
  uint64_t bits = e.width == 0 ? 1 : 0x8877665544332211 >> (64 - 8 * e.width);
  // Char does not take the pattern's top 32 bits; it gets this value instead.
  if (std::string(e.name) == "Char") bits = 0x10fffe;
  // Bounds 0..66 give 67 elements, and the IO and ST arrays are filled with the same value.
  Ref io = st(*e.ioarray, kNewArray, ix, bounds(0, 66), e.box(bits));
  Ref s = st(*e.marray, kNewArray, ix, bounds(0, 66), e.box(bits));
  EXPECT_EQ(contents(io), contents(s));
  // Overwriting index 65 in both arrays with the zero value checks that single writes also leave
  // the same bytes.
  st(*e.ioarray, kUnsafeWrite, ix, io, kiv::make_int(65), e.box(0));
  st(*e.marray, kUnsafeWrite, ix, s, kiv::make_int(65), e.box(0));
  EXPECT_EQ(contents(io), contents(s));
  // Index 64 still holds the fill value after its neighbour was written; for Bool the two are
  // adjacent bits of the same storage.
  EXPECT_EQ(e.bits(st(*e.ioarray, kUnsafeRead, ix, io, kiv::make_int(64))), bits);
  // Comparing the bits of the two selected slots shows that newArray_ and unsafeNewArray_ are the
  // same object.
  EXPECT_EQ(Kiv::Internal::select(*e.ioarray, kNewArray_).bits,
            Kiv::Internal::select(*e.ioarray, kUnsafeNewArray_).bits);
  EXPECT_EQ(Kiv::Internal::select(*e.ioarray, kMonad).bits, Kiv::Internal::Base::Monad_IO.bits);
  // newArray_ writes no elements, but the count is still 67 and the byte size equals that of the
  // filled ST array of the same bounds.
  Ref unwritten = st(*e.ioarray, kNewArray_, ix, bounds(0, 66));
  EXPECT_EQ(count_of(unwritten), 67);
  EXPECT_EQ(rts::byte_array_size(bytes_of(unwritten)), contents(s).size());
}

// Range(0, 17) runs every row of kElements, and element_name names each instance after its type.
INSTANTIATE_TEST_SUITE_P(AllTypes, IOElements, testing::Range(0, 17), element_name);

// A Word8 array of the bytes 1..8 seen as Word32: the same object, count and bounds unchanged.
TEST(IOConversions, CastKeepsBytesAndCount) {
  Ref ix = int_ix();
  // Bounds 0..7 give eight Word8 elements: first all 0, then 1..8 by the loop below.
  Ref bytes = st(IOInternals::MArray_IOUArray_Word8_IO, kNewArray, ix, bounds(0, 7),
                 Kiv::Internal::Types::W8_h(0));
  for (int k = 0; k < 8; ++k)
    st(IOInternals::MArray_IOUArray_Word8_IO, kUnsafeWrite, ix, bytes, kiv::make_int(k),
       Kiv::Internal::Types::W8_h(uint8_t(k + 1)));
  Ref words = run(rts::apply(IOInternals::castIOUArray_closure, bytes));
  // Equal bits of the two evaluated references show that the cast result is the very same object,
  // not a copy.
  EXPECT_EQ(rts::eval(words).bits, rts::eval(bytes).bits);
  EXPECT_EQ(count_of(words), 8);
  auto word = [&](int k) {
    Ref w = st(IOInternals::MArray_IOUArray_Word32_IO, kUnsafeRead, ix, words, kiv::make_int(k));
    return rts::narrow_field<uint32_t>(rts::eval(w).obj(), 0);
  };
  // Word 0 reads bytes 01 02 03 04 as 0x04030201, which holds for a little-endian layout; word 1
  // takes bytes 5..8.
  EXPECT_EQ(word(0), 0x04030201u);
  EXPECT_EQ(word(1), 0x08070605u);
  // The same object seen at two element types: /= gives False and the == slot (0) gives True.
  EXPECT_EQ(IOInternals::Eq_IOUArray_op_slash_eq(bytes, words).bits, False.bits);
  EXPECT_EQ(call(IOInternals::Eq_IOUArray, 0, bytes, words).bits, True.bits);
}

// The unsafe conversions share the bytes; thaw copies them whole, Bool padding included.
TEST(IOConversions, SharingAndCopies) {
  Ref ix = int_ix();
  // unsafeAccumArray with no associations sets all 70 Bool elements to True; the assertion below
  // expects 16 bytes of 0xff, so the bits past index 69 are set as well.
  Ref src = call(A::IArray_UArray_Bool, kUnsafeAccumArray, ix, Kiv::Tuple::Unit, True,
                 bounds(0, 69), kiv::make_list({}));
  std::string before = contents(src);
  ASSERT_EQ(before, std::string(16, '\xff'));
  Ref shared = run(rts::apply(IOInternals::unsafeThawIOUArray_closure, src));
  Ref shared2 = run(rts::apply(IOInternals::unsafeThawIOUArray_closure, src));
  Ref copy = run(rts::apply(IOInternals::thawIOUArray_closure, src));
  Ref copy2 = run(rts::apply(IOInternals::thawIOUArray_closure, src));
  EXPECT_EQ(contents(copy), before);
  // The two unsafe thaws compare equal through == (slot 0), while the two thaws are distinct: ==
  // is False and /= (slot 1) is True.
  EXPECT_EQ(call(IOInternals::Eq_IOUArray, 0, shared, shared2).bits, True.bits);
  EXPECT_EQ(call(IOInternals::Eq_IOUArray, 0, copy, copy2).bits, False.bits);
  EXPECT_EQ(call(IOInternals::Eq_IOUArray, 1, copy, copy2).bits, True.bits);

  // A write to the thawed copy does not reach src, but a write through the unsafe thaw shows in
  // src at index 3.
  st(IOInternals::MArray_IOUArray_Bool_IO, kUnsafeWrite, ix, copy, kiv::make_int(3), False);
  EXPECT_EQ(contents(src), before);
  st(IOInternals::MArray_IOUArray_Bool_IO, kUnsafeWrite, ix, shared, kiv::make_int(3), False);
  EXPECT_EQ(call(A::IArray_UArray_Bool, kUnsafeAt, ix, src, kiv::make_int(3)).bits, False.bits);

  // unsafeFreeze shares the copy's bytes: the later write at index 4 is seen through the frozen
  // array, whose count stays 70.
  Ref frozen = run(rts::apply(IOInternals::unsafeFreezeIOUArray_closure, copy));
  st(IOInternals::MArray_IOUArray_Bool_IO, kUnsafeWrite, ix, copy, kiv::make_int(4), False);
  EXPECT_EQ(call(A::IArray_UArray_Bool, kUnsafeAt, ix, frozen, kiv::make_int(4)).bits, False.bits);
  EXPECT_EQ(count_of(frozen), 70);

  // Bounds 1..0 are empty, so thawing gives a count of 0 and a zero-byte array.
  Ref empty = call(A::IArray_UArray_Word16, kUnsafeArray, ix, bounds(1, 0), kiv::make_list({}));
  Ref thawed = run(rts::apply(IOInternals::thawIOUArray_closure, empty));
  EXPECT_EQ(count_of(thawed), 0);
  EXPECT_EQ(rts::byte_array_size(bytes_of(thawed)), 0u);
}

}  // namespace
}  // namespace unboxed_test
