// Module Kiv.Internal.List: lazy append, map, concatMap and lines.
#include "Kiv/Internal/List.hpp"

namespace Kiv::Internal::List {

rts::Ref op_plus_plus(rts::Ref xs, rts::Ref ys) {
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return ys;  // the caller evaluates it: a tail call
  const rts::Obj* c = xs.obj();
  return Types::op_colon(Types::op_colon_field<0>(c),
                         rts::thunk<op_plus_plus>(Types::op_colon_field<1>(c), ys));
}

rts::Ref map(rts::Ref f, rts::Ref xs) {
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return Types::Nil;
  const rts::Obj* c = xs.obj();
  return Types::op_colon(rts::suspend_apply(f, Types::op_colon_field<0>(c)),
                         rts::thunk<map>(f, Types::op_colon_field<1>(c)));
}

rts::Ref concatMap(rts::Ref f, rts::Ref xs) {
  // Skips the elements whose lists are empty in a loop, so a long run of them costs no stack.
  for (;;) {
    xs = rts::eval(xs);
    if (xs.tag() == Types::Nil_con) return Types::Nil;
    const rts::Obj* c = xs.obj();
    rts::Ref ys = rts::eval(rts::apply(f, Types::op_colon_field<0>(c)));
    if (ys.tag() != Types::Nil_con)
      return op_plus_plus(ys, rts::thunk<concatMap>(f, Types::op_colon_field<1>(c)));
    xs = Types::op_colon_field<1>(c);
  }
}

namespace {

bool is_line_feed(rts::Ref ch) { return Types::unbox_char(ch) == '\n'; }

// The characters of s up to its first line feed.
rts::Ref line_of(rts::Ref s) {
  s = rts::eval(s);
  if (s.tag() == Types::Nil_con) return Types::Nil;
  const rts::Obj* c = s.obj();
  if (is_line_feed(Types::op_colon_field<0>(c))) return Types::Nil;
  return Types::op_colon(Types::op_colon_field<0>(c),
                         rts::thunk<line_of>(Types::op_colon_field<1>(c)));
}

// The lines after the first line of s: a walk to its first line feed, which looks for a kill now
// and then (a cyclic text without a line feed evaluates nothing new).  The suspension hands its
// text over to the walk, so a long line is not kept whole while it is skipped (Note [Streaming a
// list] in rts/gc.hpp); the dead stack is cleared as a long line goes by.
rts::Ref lines_after(rts::Handover& text) {
  rts::Ref s = text.take();
  Types::KillPoll poll;
  for (uint64_t steps = 1;; ++steps) {
    poll.step();
    rts::scrub_while_walking(steps);
    s = rts::eval(s);
    if (s.tag() == Types::Nil_con) return Types::Nil;
    const rts::Obj* c = s.obj();
    s = Types::op_colon_field<1>(c);
    if (is_line_feed(Types::op_colon_field<0>(c))) return lines(s);
  }
}

}  // namespace

rts::Ref lines(rts::Ref s) {
  s = rts::eval(s);
  if (s.tag() == Types::Nil_con) return Types::Nil;
  return Types::op_colon(rts::thunk<line_of>(s), rts::consuming_thunk<lines_after>(s));
}

constinit const rts::Ref op_plus_plus_closure = RTS_FUN(op_plus_plus);
constinit const rts::Ref map_closure = RTS_FUN(map);
constinit const rts::Ref concatMap_closure = RTS_FUN(concatMap);
constinit const rts::Ref lines_closure = RTS_FUN(lines);

}  // namespace Kiv::Internal::List
