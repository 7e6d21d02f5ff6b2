// Module Kiv.Internal.Stack: pushing, freezing, listing and rendering call stacks.
#include "Kiv/Internal/Stack.hpp"

#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::Stack {

namespace {}  // namespace

// The shared empty stack is a static tagged object, so it needs no start-up code. Both
// entries_from and render_call_stack stop walking when they reach its tag.
constinit const rts::Ref emptyCallStack = RTS_TAGGED(EmptyCallStack_closure, EmptyCallStack_con);

rts::Ref push_site(rts::Ref name, rts::Ref loc, rts::Ref stack) {
  stack = rts::eval(stack);
  // A frozen stack is handed back unchanged, so functions called under it add no entries.
  if (stack.tag() == FreezeCallStack_con) return stack;
  return PushCallStack(name, loc, stack);
}

rts::Ref pushCallStack(rts::Ref entry, rts::Ref stack) {
  stack = rts::eval(stack);
  if (stack.tag() == FreezeCallStack_con) return stack;
  // The entry is forced only after the frozen check, so pushing onto a frozen stack never
  // evaluates the (name, SrcLoc) pair.
  entry = rts::eval(entry);
  return PushCallStack(Kiv::Tuple::Tuple2_field<0>(entry), Kiv::Tuple::Tuple2_field<1>(entry),
                       stack);
}

rts::Ref freezeCallStack(rts::Ref stack) { return FreezeCallStack(stack); }

namespace {

// The entries of a stack from `stack` on, built one cell at a time as the list is demanded.
rts::Ref entries_from(rts::Ref stack) {
  for (;;) {
    stack = rts::eval(stack);
    // Freeze wrappers are stepped through, so a frozen stack lists the same entries as the stack
    // it wraps. Freezing only stops later pushes.
    if (stack.tag() == FreezeCallStack_con) {
      stack = FreezeCallStack_field<0>(stack);
      continue;
    }
    if (stack.tag() == EmptyCallStack_con) return Kiv::Types::Nil;
    const rts::Obj* o = stack.obj();
    rts::Ref pair = Kiv::Tuple::Tuple2(PushCallStack_field<0>(o), PushCallStack_field<1>(o));
    // The tail is a suspension over the caller's stack, so each cell of the list is built only
    // when it is demanded. For example, Push a l1 (Push b l2 Empty) gives (a,l1) followed by a
    // thunk. Forcing that thunk gives (b,l2) : [].
    return Kiv::Types::op_colon(pair, rts::thunk<entries_from>(PushCallStack_field<2>(o)));
  }
}

std::string int_text(rts::Ref box) { return std::to_string(kiv::to_int(box)); }

}  // namespace

rts::Ref getCallStack(rts::Ref stack) { return entries_from(stack); }

std::string render_entry(rts::Ref name, rts::Ref loc) {
  loc = rts::eval(loc);
  const rts::Obj* l = loc.obj();
  // KIV_CALL_SITE lays out SrcLoc fields 0 to 4 as package, module, file, start line and start
  // column. The end line and end column are not rendered.
  std::string out = "  " + kiv::to_string(name) + Messages::kCalledAt +
                    kiv::to_string(SrcLoc_field<2>(l)) + ":" + int_text(SrcLoc_field<3>(l)) + ":" +
                    int_text(SrcLoc_field<4>(l)) + Messages::kIn +
                    kiv::to_string(SrcLoc_field<0>(l)) + ":" + kiv::to_string(SrcLoc_field<1>(l));
  return out;
}

std::string render_call_stack(rts::Ref stack) {
  std::string out;
  for (;;) {
    stack = rts::eval(stack);
    if (stack.tag() == FreezeCallStack_con) {
      stack = FreezeCallStack_field<0>(stack);
      continue;
    }
    // This walks the same shape as entries_from, but eagerly: the whole stack is forced before any
    // text is returned.
    if (stack.tag() == EmptyCallStack_con) break;
    const rts::Obj* o = stack.obj();
    out += "\n" + render_entry(PushCallStack_field<0>(o), PushCallStack_field<1>(o));
    stack = PushCallStack_field<2>(o);
  }
  // The heading is added only when at least one entry was written, so an empty stack, frozen or
  // not, renders as "". Each entry brings its own leading newline.
  return out.empty() ? out : Messages::kCallStackHeading + out;
}

rts::Ref prettyCallStack(rts::Ref stack) { return kiv::make_string(render_call_stack(stack)); }

constinit const rts::Ref pushCallStack_closure = RTS_FUN(pushCallStack);
constinit const rts::Ref freezeCallStack_closure = RTS_FUN(freezeCallStack);
constinit const rts::Ref getCallStack_closure = RTS_FUN(getCallStack);
constinit const rts::Ref prettyCallStack_closure = RTS_FUN(prettyCallStack);

}  // namespace Kiv::Internal::Stack
