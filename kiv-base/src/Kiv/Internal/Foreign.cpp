// Module Kiv.Internal.Foreign.
#include "Kiv/Internal/Foreign.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/IO/Messages.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::Foreign {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;

// The indices follow the field order KIV_STORABLE_RECORD gives every record: size, alignment,
// element peek and poke, byte-offset peek and poke, then peek and poke at the address itself.
KIV_SELECTOR(sizeOf, 0);
KIV_SELECTOR(alignment, 1);
KIV_SELECTOR(peekElemOff, 2);
KIV_SELECTOR(pokeElemOff, 3);
KIV_SELECTOR(peekByteOff, 4);
KIV_SELECTOR(pokeByteOff, 5);
KIV_SELECTOR(peek, 6);
KIV_SELECTOR(poke, 7);

namespace {

// Raises the error call of a message made at run time (its text is read when shown).
[[noreturn]] void raise_error(const std::string& message) {
  ::Kiv::Internal::Exception::errorWithoutStackTrace(kiv::make_string(message));
  // errorWithoutStackTrace raises and does not come back; this tells the compiler so, which lets
  // the function stay [[noreturn]].
  __builtin_unreachable();
}

// Evaluates the Ptr (or FunPtr) to its constructor and returns the raw address in its one field,
// made writable for the pokes.
uint8_t* address(Ref ptr) {
  return const_cast<uint8_t*>(::Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr)));
}
using ::Kiv::Types::unbox_int;

// One Storable instance: T is the stored type, Box the constructor of the boxed value.
template <class T, auto Box>
struct Stored {
  // The record argument is ignored, so sizeOf and alignment can be applied to a unit placeholder,
  // as byte_count does.
  static Ref size(Ref) { return ::Kiv::Types::box_int(int64_t(sizeof(T))); }
  static Ref align(Ref) { return ::Kiv::Types::box_int(int64_t(alignof(T))); }
  // memcpy reads sizeof(T) bytes at any alignment, in the processor's byte order, and Box wraps
  // the result.
  static Ref load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return Box(v);
  }
  static void store(uint8_t* p, Ref x) {
    // Any box (Box's): the raw value of its one field, read as T.
    T v = Derived::unbox<T>(x);
    std::memcpy(p, &v, sizeof v);
  }
  static Ref peek_elem(Ref ptr, Ref i, rts::World) {
    // The index counts elements, not bytes: for Int32, i = 3 reads bytes 12 to 15 past the
    // address.
    return load(address(ptr) + unbox_int(i) * int64_t(sizeof(T)));
  }
  static Ref poke_elem(Ref ptr, Ref i, Ref x, rts::World) {
    store(address(ptr) + unbox_int(i) * int64_t(sizeof(T)), x);
    return Tuple::Unit;
  }
  // Here i is a byte offset and is added unscaled.
  static Ref peek_byte(Ref ptr, Ref i, rts::World) { return load(address(ptr) + unbox_int(i)); }
  static Ref poke_byte(Ref ptr, Ref i, Ref x, rts::World) {
    store(address(ptr) + unbox_int(i), x);
    return Tuple::Unit;
  }
  static Ref peek0(Ref ptr, rts::World) { return load(address(ptr)); }
  static Ref poke0(Ref ptr, Ref x, rts::World) {
    store(address(ptr), x);
    return Tuple::Unit;
  }
};

// These adapters give each box the raw parameter type Stored loads: a Char from a 32-bit code
// point, and Ptr and FunPtr from an address.
Ref box_char(uint32_t c) { return ::Kiv::Types::C_h(c); }
Ref box_ptr(rts::Addr a) { return ::Kiv::Internal::Types::Ptr(a); }
Ref box_funptr(rts::Addr a) { return ::Kiv::Internal::Types::FunPtr(a); }

}  // namespace

// The eight operations go in selector order 0 to 7, each taken from the Stored instantiation for
// one stored type and box.
#define KIV_STORABLE_RECORD(name, T, box)                                                   \
  KIV_STATIC_RECORD(name, C_Storable, 8, KIV_F((Stored<T, box>::size)),                     \
                    KIV_F((Stored<T, box>::align)), KIV_F((Stored<T, box>::peek_elem)),     \
                    KIV_F((Stored<T, box>::poke_elem)), KIV_F((Stored<T, box>::peek_byte)), \
                    KIV_F((Stored<T, box>::poke_byte)), KIV_F((Stored<T, box>::peek0)),     \
                    KIV_F((Stored<T, box>::poke0)))

// The machine types: name, stored type, box.
KIV_STORABLE_RECORD(Storable_Int, int64_t, ::Kiv::Types::I_h);
KIV_STORABLE_RECORD(Storable_Word, uint64_t, ::Kiv::Types::W_h);
KIV_STORABLE_RECORD(Storable_Char, uint32_t, box_char);
KIV_STORABLE_RECORD(Storable_Double, double, ::Kiv::Types::D_h);
KIV_STORABLE_RECORD(Storable_Float, float, ::Kiv::Types::F_h);
KIV_STORABLE_RECORD(Storable_Int8, int8_t, ::Kiv::Internal::Types::I8_h);
KIV_STORABLE_RECORD(Storable_Int16, int16_t, ::Kiv::Internal::Types::I16_h);
KIV_STORABLE_RECORD(Storable_Int32, int32_t, ::Kiv::Internal::Types::I32_h);
KIV_STORABLE_RECORD(Storable_Int64, int64_t, ::Kiv::Internal::Types::I64_h);
KIV_STORABLE_RECORD(Storable_Word8, uint8_t, ::Kiv::Internal::Types::W8_h);
KIV_STORABLE_RECORD(Storable_Word16, uint16_t, ::Kiv::Internal::Types::W16_h);
KIV_STORABLE_RECORD(Storable_Word32, uint32_t, ::Kiv::Internal::Types::W32_h);
KIV_STORABLE_RECORD(Storable_Word64, uint64_t, ::Kiv::Internal::Types::W64_h);
// Both address types are stored as rts::Addr, so they share the same size and alignment.
KIV_STORABLE_RECORD(Storable_Ptr, rts::Addr, box_ptr);
KIV_STORABLE_RECORD(Storable_FunPtr, rts::Addr, box_funptr);

namespace {

// The C finaliser of a foreign pointer, run at most once.
struct CFinalizer {
  void (*fn)(void*);
  void* ptr;
  std::atomic<bool> ran{false};

  void run() {
    // exchange sets ran and returns its old value in one atomic step, so when finalizeForeignPtr
    // and the collector's finaliser both reach run, only the first one calls fn.
    if (!ran.exchange(true)) fn(ptr);
  }
};

// This is the collector's finaliser for a CFinalizers object: it runs the C finaliser if that has
// not run yet, then frees the cell, which nothing may touch afterwards.
void finalize_cell(void* data) {
  auto* cell = static_cast<CFinalizer*>(data);
  cell->run();
  delete cell;
}

Ref malloc_bytes(int64_t n) {
  // The memory is a pinned byte array aligned to 16 bytes; the foreign pointer keeps its address
  // and, through MallocPtr, the array itself, so the memory lives as long as the foreign pointer.
  Ref arr = rts::new_aligned_pinned_byte_array(n, 16);
  return ForeignPtr(rts::byte_array_contents(arr), MallocPtr(arr));
}

// Field 1 of a ForeignPtr holds its contents (MallocPtr, CFinalizers or PlainForeignPtr), and
// field 0 holds the address.
Ref contents_of(Ref fp) { return rts::field(rts::eval(fp).obj(), ForeignPtr_slot[1]); }

// n values of the record's type in bytes; raises (naming op) when n < 0 or it overflows.
int64_t byte_count(const char* op, Ref storable, int64_t n) {
  // The sign is checked before sizeOf is applied, so a negative n raises the negative-size message
  // whatever the record is.
  if (n < 0) raise_error(std::string(op) + ": " + Messages::kNegativeSize);
  int64_t size = unbox_int(rts::apply(sizeOf(storable), Tuple::Unit));
  int64_t bytes;
  // The product is checked for overflow, not just computed: n = 3 with an 8-byte type gives 24,
  // while n = 2^62 with 8 bytes overflows and raises.
  if (__builtin_mul_overflow(n, size, &bytes))
    raise_error(std::string(op) + ": " + Messages::kSizeOverflow);
  return bytes;
}

}  // namespace

Ref mallocForeignPtrBytes(Ref n, rts::World) {
  int64_t k = unbox_int(n);
  // A count of bytes needs no multiplication, so only the sign is checked here.
  if (k < 0) raise_error(std::string("mallocForeignPtrBytes: ") + Messages::kNegativeSize);
  return malloc_bytes(k);
}

Ref mallocForeignPtrArray(Ref storable, Ref n, rts::World) {
  return malloc_bytes(byte_count("mallocForeignPtrArray", storable, unbox_int(n)));
}

Ref newForeignPtr(Ref finalizer, Ref ptr, rts::World) {
  // The finaliser's address is taken as a function of one void* argument; the cell lives on the
  // heap and is owned by the finaliser registered below.
  auto* cell = new CFinalizer{reinterpret_cast<void (*)(void*)>(address(finalizer)), address(ptr)};
  Ref contents = CFinalizers(reinterpret_cast<rts::Addr>(cell));
  // The finaliser is attached to the contents object rather than the foreign pointer, so it runs
  // once the contents are unreachable, and finalizeForeignPtr finds the cell through any foreign
  // pointer that shares those contents.
  IO::add_finalizer(contents.obj(), finalize_cell, cell);
  return ForeignPtr(address(ptr), contents);
}

// No finaliser is attached, so nothing runs when this foreign pointer becomes unreachable.
Ref newForeignPtr_(Ref ptr, rts::World) { return ForeignPtr(address(ptr), PlainForeignPtr); }

Ref finalizeForeignPtr(Ref fp, rts::World) {
  Ref c = rts::eval(contents_of(fp));
  // Only CFinalizers contents have a cell to run; for any other contents the call just returns
  // unit.
  if (rts::con_number(c) == CFinalizers_con)
    reinterpret_cast<CFinalizer*>(rts::raw_field(c.obj(), CFinalizers_slot[0]))->run();
  keep_alive(c);  // the collector's finaliser of c deletes the cell (Note [Finalised objects])
  return Tuple::Unit;
}

// Returns the raw address without keeping fp alive; under Note [Finalised objects] the caller must
// hold fp across its uses.
Ref unsafeForeignPtrToPtr(Ref fp) {
  return ::Kiv::Internal::Types::Ptr(ForeignPtr_field<0>(rts::eval(fp)));
}

Ref withForeignPtr(Ref fp, Ref action, rts::World) {
  // The action gets a fresh world token; the keep_alive after it returns stops the contents from
  // being finalised while the action uses the address.
  Ref r = rts::apply(action, unsafeForeignPtrToPtr(fp), rts::World{});
  keep_alive(fp);
  return r;
}

Ref touchForeignPtr(Ref fp, rts::World) {
  keep_alive(fp);
  return Tuple::Unit;
}

Ref allocaBytes(Ref n, Ref action, rts::World w) {
  // The memory is an ordinary collected foreign pointer, held by withForeignPtr only until the
  // action returns.
  Ref fp = mallocForeignPtrBytes(n, w);
  return withForeignPtr(fp, action, w);
}

Ref alloca_(Ref storable, Ref action, rts::World w) {
  // A count of one makes byte_count return the record's size, and any error it raises names
  // alloca.
  Ref fp = malloc_bytes(byte_count("alloca", storable, 1));
  return withForeignPtr(fp, action, w);
}

Ref withCString(Ref encoding, Ref s, Ref action, rts::World w) {
  // The whole string is forced and encoded before any memory is allocated, so an encoding error
  // raises before the action runs.
  std::u32string cps = Enc::string_code_points(s);
  std::string bytes;
  if (Enc::encode(Enc::codec_of(encoding), cps.data(), cps.size(), bytes, Enc::mode_of(encoding)) !=
      Enc::kOk)
    Enc::throw_encoding_error("withCString");
  // The extra byte holds the terminating zero written after the copy.
  Ref fp = malloc_bytes(int64_t(bytes.size()) + 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(rts::raw_field(fp.obj(), ForeignPtr_slot[0]));
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  return withForeignPtr(fp, action, w);
}

Ref peekCString(Ref encoding, Ref ptr, rts::World) {
  const uint8_t* p = address(ptr);
  // For UTF-16LE the text ends at the first aligned pair of zero bytes, so k counts bytes two at a
  // time: bytes 41 00 00 00 give k = 2. Other codecs stop at the first zero byte.
  size_t n = Enc::codec_of(encoding) == Enc::Codec::Utf16le
                 ? [&] { size_t k = 0; while (p[k] || p[k + 1]) k += 2; return k; }()
                 : std::strlen(reinterpret_cast<const char*>(p));
  std::u32string text;
  // The terminator is not among the n bytes that get decoded.
  if (Enc::decode(Enc::codec_of(encoding), p, n, text, Enc::mode_of(encoding)) != Enc::kOk)
    Enc::throw_decoding_error("peekCString");
  return Enc::make_string(text);
}

constinit const Ref mallocForeignPtrBytes_closure = RTS_FUN(mallocForeignPtrBytes);
constinit const Ref mallocForeignPtrArray_closure = RTS_FUN(mallocForeignPtrArray);
constinit const Ref newForeignPtr_closure = RTS_FUN(newForeignPtr);
constinit const Ref finalizeForeignPtr_closure = RTS_FUN(finalizeForeignPtr);
constinit const Ref withForeignPtr_closure = RTS_FUN(withForeignPtr);
constinit const Ref touchForeignPtr_closure = RTS_FUN(touchForeignPtr);
constinit const Ref unsafeForeignPtrToPtr_closure = RTS_FUN(unsafeForeignPtrToPtr);
constinit const Ref allocaBytes_closure = RTS_FUN(allocaBytes);
constinit const Ref alloca_closure = RTS_FUN(alloca_);
constinit const Ref withCString_closure = RTS_FUN(withCString);
constinit const Ref peekCString_closure = RTS_FUN(peekCString);

}  // namespace Kiv::Internal::Foreign
