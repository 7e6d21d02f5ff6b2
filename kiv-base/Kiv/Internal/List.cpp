// Module Kiv.Internal.List: lazy append, map and concatMap.
#include "Kiv/Internal/List.hpp"

namespace Kiv::Internal::List {

rts::Ref op_plus_plus(rts::Ref xs, rts::Ref ys) {
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return ys;  // the caller evaluates it: a tail call
  const rts::Obj* c = xs.obj();
  return Types::op_colon(rts::field(c, 0), rts::thunk<op_plus_plus>(rts::field(c, 1), ys));
}

rts::Ref map(rts::Ref f, rts::Ref xs) {
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return Types::Nil;
  const rts::Obj* c = xs.obj();
  return Types::op_colon(rts::suspend_apply(f, rts::field(c, 0)),
                         rts::thunk<map>(f, rts::field(c, 1)));
}

rts::Ref concatMap(rts::Ref f, rts::Ref xs) {
  // Skips the elements whose lists are empty in a loop, so a long run of them costs no stack.
  for (;;) {
    xs = rts::eval(xs);
    if (xs.tag() == Types::Nil_con) return Types::Nil;
    const rts::Obj* c = xs.obj();
    rts::Ref ys = rts::eval(rts::apply(f, rts::field(c, 0)));
    if (ys.tag() != Types::Nil_con)
      return op_plus_plus(ys, rts::thunk<concatMap>(f, rts::field(c, 1)));
    xs = rts::field(c, 1);
  }
}

constinit const rts::Ref op_plus_plus_closure = RTS_FUN(op_plus_plus);
constinit const rts::Ref map_closure = RTS_FUN(map);
constinit const rts::Ref concatMap_closure = RTS_FUN(concatMap);

}  // namespace Kiv::Internal::List
