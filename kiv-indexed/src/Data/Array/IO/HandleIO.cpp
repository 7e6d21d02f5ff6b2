// Module Data.Array.IO: hGetArray and hPutArray through a bounce buffer.
#include "Data/Array/IO/HandleIO.hpp"

#include <cstring>

#include "Data/Array/Base.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Data::Array::IO {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace IOE = ::Kiv::Internal::IO::Exception;
namespace IOH = ::Kiv::Internal::IO::Handle;
namespace A = ::Data::Array::Base;

namespace {

using ::Kiv::CString::lit;
using ::Kiv::CString::lit_append;
using ::Kiv::Types::unbox_int;

// "illegal buffer size 300", "illegal buffer size (-1)"
Ref description(int64_t n) {
  // Precedence 9 is what makes showsPrec put a negative count in parentheses. The text is built
  // only when the suspended description is forced.
  return lit_append("illegal buffer size ",
                    Kiv::Internal::Show::Show_Int_showsPrec(KT::I_h(9), KT::I_h(n), KT::Nil));
}

// Raises an input/output error of kind InvalidArgument. It carries the handle, the caller's name
// as location and a description suspended on n. The function is declared noreturn, so callers need
// no return path after it.
[[noreturn]] void illegalBufferSize(Ref h, const char* location, int64_t n) {
  Ref e = IOE::IOError(KB::Just(h), IOE::InvalidArgument, lit(location), rts::thunk<description>(n),
                       KB::Nothing, KB::Nothing);
  (void)IOE::ioException(A::illegal_buffer_size_stack, e, World{});
  __builtin_unreachable();
}

// The buffer is pinned, so the raw address wrapped here stays valid while hGetBuf or hPutBuf works
// through it.
Ref buffer_ptr(Ref buf) {
  return Kiv::Internal::Types::Ptr(static_cast<rts::Addr>(rts::byte_array_contents(buf)));
}

}  // namespace

Ref hGetArray(Ref h, Ref arr, Ref count, World w) {
  A::UFields f = A::ufields(arr);
  int64_t c = unbox_int(count);
  // A zero count returns at once, before the handle is used or the count checked.
  if (c == 0) return KT::I_h(0);
  if (c < 0 || c > f.count) illegalBufferSize(h, "hGetArray", c);
  // The read goes into a fresh pinned buffer of exactly c bytes rather than straight into the
  // array.
  Ref buf = rts::new_pinned_byte_array(c);
  int64_t r = unbox_int(IOH::hGetBuf(h, buffer_ptr(buf), KT::I_h(c), w));
  // This keeps buf reachable until hGetBuf has finished writing through its raw address.
  Kiv::Internal::Foreign::keep_alive(buf);
  // Only the r bytes that arrived are copied. For example, c = 100 with 40 bytes left gives r =
  // 40, and the array's bytes from offset 40 onward are left untouched.
  std::memcpy(rts::byte_array_contents(f.bytes), rts::byte_array_contents(buf), size_t(r));
  return KT::I_h(r);
}

Ref hPutArray(Ref h, Ref arr, Ref count, World w) {
  A::UFields f = A::ufields(arr);
  int64_t c = unbox_int(count);
  if (c == 0) return Kiv::Tuple::Unit;
  if (c < 0 || c > f.count) illegalBufferSize(h, "hPutArray", c);
  Ref buf = rts::new_pinned_byte_array(c);
  // The array's first c bytes must be in the pinned buffer before hPutBuf reads from its address.
  std::memcpy(rts::byte_array_contents(buf), rts::byte_array_contents(f.bytes), size_t(c));
  (void)IOH::hPutBuf(h, buffer_ptr(buf), KT::I_h(c), w);
  // This keeps buf reachable until hPutBuf has read everything through its raw address.
  Kiv::Internal::Foreign::keep_alive(buf);
  return Kiv::Tuple::Unit;
}

constinit const Ref hGetArray_closure = RTS_FUN(hGetArray);
constinit const Ref hPutArray_closure = RTS_FUN(hPutArray);

}  // namespace Data::Array::IO
