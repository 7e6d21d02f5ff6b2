// Module Kiv.Internal.ByteString.
#include "Kiv/Internal/ByteString.hpp"

#include <cstring>
#include <string>

#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::ByteString {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KI = ::Kiv::Internal::Types;

rts::Addr data_address(Ref s) { return BS_field<0>(rts::eval(s)); }

// The owner is read from its slot as a reference and is not evaluated.
Ref storage_owner(Ref s) { return rts::field(rts::eval(s).obj(), BS_slot[1]); }

int64_t length_bytes(Ref s) { return BS_field<2>(rts::eval(s)); }

// Pinned, so the address stored in the BS stays valid while the array lives. memcpy is skipped for
// empty input, where bytes.data() may be null.
Ref from_bytes(std::string_view bytes) {
  Ref arr = rts::new_pinned_byte_array(int64_t(bytes.size()));
  uint8_t* data = rts::byte_array_contents(arr);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return BS(data, Foreign::MallocPtr(arr), int64_t(bytes.size()));
}

std::string_view bytes_of(Ref s) {
  const rts::Obj* o = rts::eval(s).obj();
  return {reinterpret_cast<const char*>(rts::raw_field(o, BS_slot[0])),
          size_t(rts::raw_field(o, BS_slot[2]))};
}

// Each cell and each Word8 box is evaluated before anything is copied, so the whole list must be
// finite.
Ref pack(Ref list) {
  std::string bytes;
  for (Ref cell = rts::eval(list); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    bytes.push_back(char(KI::W8_h_field<0>(rts::eval(KT::op_colon_field<0>(cell)))));
  return from_bytes(bytes);
}

Ref unpack(Ref s) {
  s = rts::eval(s);
  std::string_view b = bytes_of(s);
  Ref list = KT::Nil;
  // Built from the last byte backwards, so the list comes out in order without a reverse.
  for (size_t i = b.size(); i-- > 0;)
    list = KT::op_colon(::Kiv::Internal::Types::W8_h(uint8_t(b[i])), list);
  // Keeps the owner alive until after the last read through b.
  Foreign::keep_alive(s);
  return list;
}

constinit const Ref pack_closure = RTS_FUN(pack);
constinit const Ref unpack_closure = RTS_FUN(unpack);

}  // namespace Kiv::Internal::ByteString
