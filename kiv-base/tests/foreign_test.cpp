// Foreign memory: C finalisers, stored values at unaligned offsets, C strings, bad sizes.
#include "Kiv/Internal/Foreign.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Foreign = Kiv::Internal::Foreign;
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;

int finalised = 0;
void* finalised_ptr = nullptr;
// Called through the FunPtr. It counts its calls and keeps the pointer it received, so the tests
// check both how often it ran and on what.
extern "C" void count_finaliser(void* p) {
  ++finalised;
  finalised_ptr = p;
}

Ref funptr(void (*f)(void*)) { return KI::FunPtr(reinterpret_cast<rts::Addr>(f)); }
Ref ptr(const void* p) { return KI::Ptr(static_cast<rts::Addr>(p)); }

// noinline keeps fp in this frame, so it is unreachable once the function returns and only a
// collection can finalise it.
[[gnu::noinline]] void make_and_drop(void* p) {
  Ref fp = Foreign::newForeignPtr(funptr(count_finaliser), ptr(p), World{});
  Foreign::touchForeignPtr(fp, World{});
}

// Overwrites a stretch of stack so that stale copies of fp left by make_and_drop no longer point
// at it when the collector runs.
[[gnu::noinline]] void clobber_stack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

void collect_a_few_times() {
  for (int i = 0; i < 5; ++i) {
    clobber_stack();
    // Each round collects, then runs the finalisers that collection left pending.
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
}

TEST(ForeignPtr, CFinaliserRunsOnceAfterTheLastReferenceDies) {
  static int cell;
  finalised = 0;
  make_and_drop(&cell);
  collect_a_few_times();
  // The finaliser ran once, with the pointer given at creation.
  EXPECT_EQ(finalised, 1);
  EXPECT_EQ(finalised_ptr, &cell);

  // Finalised early: the collector does not run it a second time.
  finalised = 0;
  {
    Ref fp = Foreign::newForeignPtr(funptr(count_finaliser), ptr(&cell), World{});
    Foreign::finalizeForeignPtr(fp, World{});
    // A second finalizeForeignPtr does nothing, and after later collections the count is still 1.
    Foreign::finalizeForeignPtr(fp, World{});
    EXPECT_EQ(finalised, 1);
  }
  collect_a_few_times();
  EXPECT_EQ(finalised, 1);
}

// Every machine type written and read back at offsets 1..7 of a buffer.
TEST(Storable, RoundTripsEveryMachineTypeAtUnalignedOffsets) {
  struct Case {
    const char* name;
    Ref record;
    Ref value;
    int64_t size;
  } cases[] = {
      {"Int", Foreign::Storable_Int, KT::I_h(-0x123456789ABCDEF), 8},
      {"Word", Foreign::Storable_Word, KT::W_h(0xFEDCBA9876543210u), 8},
      {"Char", Foreign::Storable_Char, KT::C_h(0x10FFFF), 4},
      {"Double", Foreign::Storable_Double, KT::D_h(-1.5e300), 8},
      {"Float", Foreign::Storable_Float, KT::F_h(3.25f), 4},
      {"Int8", Foreign::Storable_Int8, KI::I8_h(-128), 1},
      {"Int16", Foreign::Storable_Int16, KI::I16_h(-30000), 2},
      {"Int32", Foreign::Storable_Int32, KI::I32_h(-2000000000), 4},
      {"Int64", Foreign::Storable_Int64, KI::I64_h(INT64_MIN), 8},
      {"Word8", Foreign::Storable_Word8, KI::W8_h(255), 1},
      {"Word16", Foreign::Storable_Word16, KI::W16_h(65535), 2},
      {"Word32", Foreign::Storable_Word32, KI::W32_h(0xDEADBEEF), 4},
      {"Word64", Foreign::Storable_Word64, KI::W64_h(UINT64_MAX), 8},
      {"Ptr", Foreign::Storable_Ptr, KI::Ptr(reinterpret_cast<rts::Addr>(0x1234567890)), 8},
      {"FunPtr", Foreign::Storable_FunPtr, KI::FunPtr(reinterpret_cast<rts::Addr>(0x7FFF0001)), 8},
  };
  for (const Case& c : cases) {
    // sizeOf takes a placeholder it must not evaluate.
    Ref placeholder = kiv::raising(kiv::StdException::divide_by_zero);
    // The placeholder raises divide by zero if forced, so a passing row shows that sizeOf answers
    // from the record alone.
    EXPECT_EQ(kiv::to_int(rts::apply(Foreign::sizeOf(c.record), placeholder)), c.size) << c.name;
    alignas(16) uint8_t buf[32];
    for (int off = 1; off < 8; ++off) {
      std::memset(buf, 0xAA, sizeof buf);
      rts::apply(Foreign::pokeByteOff(c.record), ptr(buf), KT::I_h(off), c.value, World{});
      // buf is filled with 0xAA first, so the bytes just before and just after the written range
      // reveal any stray write.
      EXPECT_EQ(buf[off - 1], 0xAA);       // nothing written before
      EXPECT_EQ(buf[off + c.size], 0xAA);  // nor after
      Ref back = rts::apply(Foreign::peekByteOff(c.record), ptr(buf), KT::I_h(off), World{});
      // Both raw words are masked to the value's size in bytes. Shifting by 64 would be undefined,
      // so size 8 uses all ones.
      EXPECT_EQ(rts::raw_field(rts::eval(back).obj(), 0) &
                    (c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1),
                rts::raw_field(rts::eval(c.value).obj(), 0) &
                    (c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1))
          << c.name << " at " << off;
    }
    // Element offsets count in elements.
    rts::apply(Foreign::pokeElemOff(c.record), ptr(buf + 1), KT::I_h(2), c.value, World{});
    // pokeElemOff at element 2 must land at byte 2 * size, which peekByteOff reads back.
    Ref back =
        rts::apply(Foreign::peekByteOff(c.record), ptr(buf + 1), KT::I_h(2 * c.size), World{});
    EXPECT_EQ(rts::raw_field(rts::eval(back).obj(), 0), rts::raw_field(rts::eval(c.value).obj(), 0))
        << c.name;
  }
}

Ref bytes_of_cstring(Ref p, World) {
  // Field 0 of the evaluated Ptr is its address. The copy includes the terminating zero, and each
  // char is masked to 0..255 because char may be signed.
  const uint8_t* a = reinterpret_cast<const uint8_t*>(rts::raw_field(rts::eval(p).obj(), 0));
  std::string s(reinterpret_cast<const char*>(a),
                std::strlen(reinterpret_cast<const char*>(a)) + 1);
  std::vector<int64_t> v(s.begin(), s.end());
  for (auto& x : v) x &= 0xFF;
  return kiv::make_list(v, kiv::make_int);
}

TEST(CString, WithCStringEncodesAndPeekCStringDecodes) {
  namespace Enc = Kiv::Internal::IO::Encoding;
  Ref bytes =
      Foreign::withCString(Enc::utf8, kiv::make_string("é"), RTS_FUN(bytes_of_cstring), World{});
  // withCString in UTF-8 writes é as C3 A9, followed by the terminating zero.
  EXPECT_EQ(kiv::to_vector(bytes, kiv::to_int), (std::vector<int64_t>{0xC3, 0xA9, 0}));
  const char raw[] = "a\xC3\xA9\xFF";
  // Under fileSystemEncoding the trailing 0xFF comes back as 0xDCFF, while UTF-8 decoding of the
  // same bytes raises. The lone 0xD800 cannot be encoded in UTF-8, so withCString raises too.
  EXPECT_EQ(kiv::to_u32string(Foreign::peekCString(Enc::fileSystemEncoding, ptr(raw), World{})),
            (std::u32string{U'a', 0xE9, 0xDCFF}));
  EXPECT_THROW(Foreign::peekCString(Enc::utf8, ptr(raw), World{}), rts::LangException);
  Ref lone = kiv::make_list({KT::C_h(0xD800)});
  EXPECT_THROW(Foreign::withCString(Enc::utf8, lone, RTS_FUN(bytes_of_cstring), World{}),
               rts::LangException);
}

TEST(ForeignPtr, BadSizesRaiseBeforeAllocating) {
  // INT64_MAX / 4 elements of the 8-byte Int overflow 64 bits, so the overflow message is
  // expected. INT64_MIN is reported as negative even though Word8's elements are one byte.
  struct Case {
    Ref record;
    int64_t n;
    const char* message;
  } cases[] = {
      {Foreign::Storable_Int, -1, "mallocForeignPtrArray: size must be >= 0"},
      {Foreign::Storable_Int, INT64_MAX / 4, "mallocForeignPtrArray: size overflow"},
      {Foreign::Storable_Word8, INT64_MIN, "mallocForeignPtrArray: size must be >= 0"},
  };
  // Counted by the bytes this thread allocates: the heap's size also moves when the collector
  // gives idle blocks back to the system after earlier tests and takes them again.
  for (const Case& c : cases) {
    // The check below bounds before minus the counter after the failed call by 1 MiB.
    int64_t before = rts::allocation_counter();
    try {
      Foreign::mallocForeignPtrArray(c.record, KT::I_h(c.n), World{});
      ADD_FAILURE() << c.n;
    } catch (const rts::LangException& e) {
      // Only the expected prefix is compared, so text after the message may vary.
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message);
    }
    EXPECT_LE(before - rts::allocation_counter(), int64_t{1} << 20);
  }
  EXPECT_THROW(Foreign::mallocForeignPtrBytes(KT::I_h(-5), World{}), rts::LangException);
  Ref fp = Foreign::mallocForeignPtrArray(Foreign::Storable_Word16, KT::I_h(3), World{});
  uintptr_t a = rts::raw_field(rts::eval(Foreign::unsafeForeignPtrToPtr(fp)).obj(), 0);
  // The Word16 array's address is expected to be 16-byte aligned.
  EXPECT_EQ(a % 16, 0u);
}

}  // namespace
