// Modules Kiv.Exts.Heap.InfoTable and Kiv.Exts.Heap.InfoTableProf: the standard record of an info
// table decoded into a value and encoded from one, in the plain and the profiling layout.
#include "Kiv/Exts/Heap/InfoTable.hpp"

#include <cstring>

#include "Kiv/Exts/Heap/ClosureTypes.hpp"
#include "Kiv/Exts/Heap/InfoTableProf.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Exts::Heap::InfoTable {

using rts::Ref;
namespace KB = Kiv::Internal::Base;

namespace detail {

namespace {
// memcpy reads the word at any alignment of p.
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t unbox32(Ref box) { return rts::narrow_field<uint32_t>(rts::eval(box).obj(), 0); }
}  // namespace

// Four 32-bit words at byte offsets 0, 4, 8 and 12 become ptrs, nptrs, the closure type and srt;
// the first and last fields of the value are always Nothing.
Ref peek_at(const uint8_t* record, size_t offset) {
  const uint8_t* p = record + offset;
  uint32_t ptrs = u32(p), nptrs = u32(p + 4), type = u32(p + 8), srt = u32(p + 12);
  using Kiv::Internal::Types::W32_h;
  return Types::StgInfoTable(KB::Nothing, W32_h(ptrs), W32_h(nptrs),
                             ClosureTypes::closure_type_of(type), W32_h(srt), KB::Nothing);
}

// This reverses peek_at for the four words, taking fields slot[1]..slot[4]; the closure type is
// written back as its constructor number less one, and field slot[0] is not read.
void poke_at(uint8_t* record, size_t offset, Ref itbl) {
  const rts::Obj* t = rts::eval(itbl).obj();
  uint8_t* p = record + offset;
  const unsigned* slot = Types::StgInfoTable_slot;
  put_u32(p, unbox32(rts::field(t, slot[1])));
  put_u32(p + 4, unbox32(rts::field(t, slot[2])));
  put_u32(p + 8, rts::con_number(rts::eval(rts::field(t, slot[3]))) - 1);
  put_u32(p + 12, unbox32(rts::field(t, slot[4])));
  Ref code = rts::eval(rts::field(t, slot[5]));
  // When the code field is Nothing, only the first 16 bytes are written.
  if (rts::con_number(code) == KB::Nothing_con) return;
  Ref either = rts::eval(rts::field(code.obj(), 0));
  // The code bytes start at byte 16: a Left list is written one byte per element, a Right list one
  // 32-bit word per element.
  bool bytes = rts::con_number(either) == KB::Left_con;
  uint8_t* out = p + 16;
  // The loop follows each cons cell's tail and stops at the first value that is not a cons.
  for (Ref l = rts::eval(rts::field(either.obj(), 0));
       rts::con_number(l) == Kiv::Types::op_colon_con; l = rts::eval(rts::field(l.obj(), 1))) {
    const rts::Obj* x = rts::eval(rts::field(l.obj(), 0)).obj();
    if (bytes) {
      *out++ = rts::narrow_field<uint8_t>(x, 0);
    } else {
      put_u32(out, rts::narrow_field<uint32_t>(x, 0));
      out += 4;
    }
  }
}

}  // namespace detail

namespace {
// The address is the raw field 0 of the evaluated pointer box.
uint8_t* address(Ref ptr) {
  return reinterpret_cast<uint8_t*>(rts::raw_field(rts::eval(ptr).obj(), 0));
}
}  // namespace

// In the plain layout the standard record starts at the pointer itself.
Ref peekItbl(Ref ptr, rts::World) { return detail::peek_at(address(ptr), 0); }
// Writes through the pointer and returns unit.
Ref pokeItbl(Ref ptr, Ref itbl, rts::World) {
  detail::poke_at(address(ptr), 0, itbl);
  return Tuple::Unit;
}
constinit const Ref peekItbl_closure = RTS_FUN(peekItbl);
constinit const Ref pokeItbl_closure = RTS_FUN(pokeItbl);

}  // namespace Kiv::Exts::Heap::InfoTable

namespace Kiv::Exts::Heap::InfoTableProf {

using rts::Ref;
namespace I = Kiv::Exts::Heap::InfoTable;

namespace {
// peek_at and poke_at add this to a byte pointer, so in the profiling layout the standard fields
// are read and written 16 bytes past ptr.
constexpr size_t kProfilingWords = 16;
uint8_t* address(Ref ptr) {
  return reinterpret_cast<uint8_t*>(rts::raw_field(rts::eval(ptr).obj(), 0));
}
}  // namespace

Ref peekItbl(Ref ptr, rts::World) { return I::detail::peek_at(address(ptr), kProfilingWords); }
Ref pokeItbl(Ref ptr, Ref itbl, rts::World) {
  I::detail::poke_at(address(ptr), kProfilingWords, itbl);
  return Tuple::Unit;
}
constinit const Ref peekItbl_closure = RTS_FUN(peekItbl);
constinit const Ref pokeItbl_closure = RTS_FUN(pokeItbl);

}  // namespace Kiv::Exts::Heap::InfoTableProf
