// Modules Kiv.Exts.Heap.FFIClosures_ProfilingDisabled and _ProfilingEnabled: the numeric fields
// read from a thread object or a stack chunk at the offsets of the plain or the profiling layout.
#include <cstring>
#include <type_traits>

#include "Kiv/Exts/Heap/Closures.hpp"
#include "Kiv/Exts/Heap/FFIClosures_ProfilingDisabled.hpp"
#include "Kiv/Exts/Heap/FFIClosures_ProfilingEnabled.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Types.hpp"

namespace Kiv::Exts::Heap::ffi_fields {
namespace {

using rts::Ref;
namespace KI = Kiv::Internal::Types;

// Readers for both layouts: `shift` is 0 in the plain one and 16 in the profiling one, whose header
// has two more words.
template <class V>
V read_at(const uint8_t* object, size_t offset) {
  // memcpy copies bytes, so the offset need not be aligned for V. The value is read in host byte
  // order.
  V v;
  std::memcpy(&v, object + offset, sizeof v);
  return v;
}
// The Ptr box is evaluated and the address it holds is returned.
const uint8_t* address(Ref ptr) { return KI::Ptr_field<0>(rts::eval(ptr)); }

// Make is the record constructor of the calling module, so one reader serves both layouts.
template <size_t shift, Ref (*Make)(Ref, Ref, Ref, Ref, Ref, Ref, Ref, Ref, Ref)>
Ref peek_tso(Ref ptr) {
  const uint8_t* t = address(ptr);
  // All eight fields are loaded now, when the action runs. A later change to the object does not
  // alter the record.
  auto what_next = read_at<uint16_t>(t, shift + 32);
  auto flags = read_at<uint32_t>(t, shift + 36);
  auto why_blocked = read_at<uint16_t>(t, shift + 40);
  auto id = read_at<uint64_t>(t, shift + 56);
  auto saved_errno = read_at<uint32_t>(t, shift + 64);
  auto dirty = read_at<uint32_t>(t, shift + 68);
  auto alloc_limit = read_at<int64_t>(t, shift + 120);
  auto tot_stack_size = read_at<uint32_t>(t, shift + 128);
  // The three codes are captured as plain numbers, and each is decoded only when its field is
  // demanded. The final field, tso_prof, is Nothing.
  return Make(rts::thunk<Closures::detail::what_next>(what_next),
              rts::thunk<Closures::detail::why_blocked>(why_blocked),
              rts::thunk<Closures::detail::tso_flags>(flags), KI::W64_h(id), KI::W32_h(saved_errno),
              KI::W32_h(dirty), KI::I64_h(alloc_limit), KI::W32_h(tot_stack_size),
              Kiv::Internal::Base::Nothing);
}

template <size_t shift, Ref (*Make)(Ref, Ref, Ref, rts::Addr)>
Ref peek_stack(Ref ptr) {
  const uint8_t* s = address(ptr);
  // In the profiling layout, stack_size is at 16 + 8 = 24, dirty at 28, marking at 29 and sp at
  // 32.
  return Make(KI::W32_h(read_at<uint32_t>(s, shift + 8)), KI::W8_h(read_at<uint8_t>(s, shift + 12)),
              KI::W8_h(read_at<uint8_t>(s, shift + 13)),
              reinterpret_cast<rts::Addr>(read_at<uint64_t>(s, shift + 16)));
}

// The number in an evaluated box of a sized word (Word16, Word32).
template <class V>
V unbox(Ref box) {
  // The box must be evaluated before its field is read.
  box = rts::eval(box);
  // The accessor is chosen at compile time. Any V other than uint16_t or uint32_t stops the build
  // at the static_assert.
  if constexpr (std::is_same_v<V, uint16_t>) {
    return KI::W16_h_field<0>(box);
  } else {
    static_assert(std::is_same_v<V, uint32_t>);
    return KI::W32_h_field<0>(box);
  }
}

}  // namespace
}  // namespace Kiv::Exts::Heap::ffi_fields

namespace Kiv::Exts::Heap::FFIClosures_ProfilingDisabled {

using rts::Ref;
namespace d = Kiv::Exts::Heap::ffi_fields;

// shift is 0 here. The first argument is ignored and never evaluated.
Ref peekTSOFields(Ref, Ref ptr, rts::World) { return d::peek_tso<0, TSOFields>(ptr); }
Ref peekStackFields(Ref ptr, rts::World) { return d::peek_stack<0, StackFields>(ptr); }

// Unlike the lazy fields of peekTSOFields, these decode at once when their result is evaluated.
Ref parseWhatNext(Ref code) { return Closures::detail::what_next(d::unbox<uint16_t>(code)); }
Ref parseWhyBlocked(Ref code) { return Closures::detail::why_blocked(d::unbox<uint16_t>(code)); }
Ref parseTsoFlags(Ref word) { return Closures::detail::tso_flags(d::unbox<uint32_t>(word)); }

// The result is True when the words share any bit. For example, 0x6 and 0x4 give True, and 0x6 and
// 0x8 give False.
Ref isSet(Ref a, Ref b) {
  return Kiv::Types::box_bool((d::unbox<uint32_t>(a) & d::unbox<uint32_t>(b)) != 0);
}
// The result is the XOR of the two words. Mask 0x4 on 0x6 gives 0x2, and mask 0x8 on 0x6 gives
// 0xe.
Ref unset(Ref mask, Ref word) {
  return Kiv::Internal::Types::W32_h(d::unbox<uint32_t>(mask) ^ d::unbox<uint32_t>(word));
}

constinit const Ref peekTSOFields_closure = RTS_FUN(peekTSOFields);
constinit const Ref peekStackFields_closure = RTS_FUN(peekStackFields);
constinit const Ref parseWhatNext_closure = RTS_FUN(parseWhatNext);
constinit const Ref parseWhyBlocked_closure = RTS_FUN(parseWhyBlocked);
constinit const Ref parseTsoFlags_closure = RTS_FUN(parseTsoFlags);
constinit const Ref isSet_closure = RTS_FUN(isSet);
constinit const Ref unset_closure = RTS_FUN(unset);

}  // namespace Kiv::Exts::Heap::FFIClosures_ProfilingDisabled

namespace Kiv::Exts::Heap::FFIClosures_ProfilingEnabled {

using rts::Ref;
namespace d = Kiv::Exts::Heap::ffi_fields;
// The two extra header words take 16 bytes, so what-next moves from 32 to 48.
constexpr size_t kProfilingHeader = 16;

Ref peekTSOFields(Ref, Ref ptr, rts::World) {
  return d::peek_tso<kProfilingHeader, TSOFields>(ptr);
}
Ref peekStackFields(Ref ptr, rts::World) {
  return d::peek_stack<kProfilingHeader, StackFields>(ptr);
}

constinit const Ref peekTSOFields_closure = RTS_FUN(peekTSOFields);
constinit const Ref peekStackFields_closure = RTS_FUN(peekStackFields);

}  // namespace Kiv::Exts::Heap::FFIClosures_ProfilingEnabled
