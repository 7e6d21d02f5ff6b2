// Module Kiv.Debug: copying a character list into a byte string for the C printers.
#include "Kiv/Debug.hpp"

#include "Kiv/Tuple.data.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Debug {

namespace {

inline rts::Ref tail_of(rts::Ref cell) { return Types::op_colon_field<1>(cell); }

/*
 * Count, allocate, fill, print.  Both walks are loops, so a list of any length costs constant
 * native stack.  The printer is called directly with the address of the contents: the collector
 * never moves an object, and that address alone keeps the array alive (interior pointers count), so
 * the bytes stay put while the printer reads them.
 */
template <void (*Print)(const char*)>
rts::Ref print_line(rts::Ref chars) {
  chars = rts::eval(chars);
  int64_t n = debugErrLn_len(1, chars);
  rts::Ref array = rts::new_byte_array(size_t(n));
  debugErrLn_write(array, 0, chars, rts::World{});
  Print(reinterpret_cast<const char*>(rts::byte_array_contents(array)));
  return Tuple::Unit;
}

}  // namespace

int64_t debugErrLn_len(int64_t count, rts::Ref chars) {
  for (rts::Ref l = rts::eval(chars); l.tag() == Types::op_colon_con; l = rts::eval(tail_of(l)))
    count++;
  return count;
}

void debugErrLn_write(rts::Ref array, int64_t offset, rts::Ref chars, rts::World) {
  uint8_t* bytes = rts::byte_array_contents(array);
  for (rts::Ref l = rts::eval(chars); l.tag() == Types::op_colon_con; l = rts::eval(tail_of(l))) {
    bytes[offset++] = uint8_t(Types::unbox_char(Types::op_colon_field<0>(l)));
  }
  bytes[offset] = 0;
}

rts::Ref debugLn(rts::Ref chars, rts::World) { return print_line<::debugLn>(chars); }
rts::Ref debugErrLn(rts::Ref chars, rts::World) { return print_line<::debugErrLn>(chars); }

constinit const rts::Ref debugLn_closure = RTS_FUN(debugLn);
constinit const rts::Ref debugErrLn_closure = RTS_FUN(debugErrLn);
constinit const rts::Ref debugErrLn_len_closure = RTS_FUN(debugErrLn_len);
constinit const rts::Ref debugErrLn_write_closure = RTS_FUN(debugErrLn_write);

}  // namespace Kiv::Debug
