// Module Kiv.Internal.Stack: pushing, freezing, listing and rendering call stacks.
#include "Kiv/Internal/Stack.hpp"

#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::Stack {

namespace {}  // namespace

constinit const rts::Ref emptyCallStack = RTS_TAGGED(EmptyCallStack_closure, EmptyCallStack_con);

rts::Ref push_site(rts::Ref name, rts::Ref loc, rts::Ref stack) {
  stack = rts::eval(stack);
  if (stack.tag() == FreezeCallStack_con) return stack;
  return PushCallStack(name, loc, stack);
}

rts::Ref pushCallStack(rts::Ref entry, rts::Ref stack) {
  stack = rts::eval(stack);
  if (stack.tag() == FreezeCallStack_con) return stack;
  entry = rts::eval(entry);
  return PushCallStack(rts::field(entry.obj(), 0), rts::field(entry.obj(), 1), stack);
}

rts::Ref freezeCallStack(rts::Ref stack) { return FreezeCallStack(stack); }

namespace {

// The entries of a stack from `stack` on, built one cell at a time as the list is demanded.
rts::Ref entries_from(rts::Ref stack) {
  for (;;) {
    stack = rts::eval(stack);
    if (stack.tag() == FreezeCallStack_con) {
      stack = rts::field(stack.obj(), 0);
      continue;
    }
    if (stack.tag() == EmptyCallStack_con) return Kiv::Types::Nil;
    const rts::Obj* o = stack.obj();
    rts::Ref pair = Kiv::Tuple::Tuple2(rts::field(o, 0), rts::field(o, 1));
    return Kiv::Types::op_colon(pair, rts::thunk<entries_from>(rts::field(o, 2)));
  }
}

std::string int_text(rts::Ref box) { return std::to_string(kiv::to_int(box)); }

}  // namespace

rts::Ref getCallStack(rts::Ref stack) { return entries_from(stack); }

std::string render_entry(rts::Ref name, rts::Ref loc) {
  loc = rts::eval(loc);
  const rts::Obj* l = loc.obj();
  std::string out = "  " + kiv::to_string(name) + Messages::kCalledAt +
                    kiv::to_string(rts::field(l, 2)) + ":" + int_text(rts::field(l, 3)) + ":" +
                    int_text(rts::field(l, 4)) + Messages::kIn + kiv::to_string(rts::field(l, 0)) +
                    ":" + kiv::to_string(rts::field(l, 1));
  return out;
}

std::string render_call_stack(rts::Ref stack) {
  std::string out;
  for (;;) {
    stack = rts::eval(stack);
    if (stack.tag() == FreezeCallStack_con) {
      stack = rts::field(stack.obj(), 0);
      continue;
    }
    if (stack.tag() == EmptyCallStack_con) break;
    const rts::Obj* o = stack.obj();
    out += "\n" + render_entry(rts::field(o, 0), rts::field(o, 1));
    stack = rts::field(o, 2);
  }
  return out.empty() ? out : Messages::kCallStackHeading + out;
}

rts::Ref prettyCallStack(rts::Ref stack) { return kiv::make_string(render_call_stack(stack)); }

constinit const rts::Ref pushCallStack_closure = RTS_FUN(pushCallStack);
constinit const rts::Ref freezeCallStack_closure = RTS_FUN(freezeCallStack);
constinit const rts::Ref getCallStack_closure = RTS_FUN(getCallStack);
constinit const rts::Ref prettyCallStack_closure = RTS_FUN(prettyCallStack);

}  // namespace Kiv::Internal::Stack
