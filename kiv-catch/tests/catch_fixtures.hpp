// Helpers of the kiv-catch tests: exceptions to raise, reading what a raise carried, masking
// states.
#pragma once

#include <string>
#include <vector>

#include "Control/Monad/Catch.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace fixtures {

using rts::Ref;
using rts::World;
namespace Catch = Control::Monad::Catch;
namespace Ex = Kiv::Internal::Exception;
namespace KB = Kiv::Internal::Base;
namespace Stack = Kiv::Internal::Stack;

/// An error call of the message, as an exception value of type ErrorCall.
inline Ref error_call(const char* message) { return Ex::ErrorCall(kiv::make_string(message)); }

/// The message of an ErrorCall, or of the ErrorCall a SomeException holds.
inline std::string message_of(Ref x) {
  x = rts::eval(x);
  if (x.obj()->info_relaxed() == &Ex::SomeException_info.info)
    x = rts::eval(rts::field(x.obj(), 1));
  return kiv::to_string(rts::field(x.obj(), 0));
}

/// The entries of a call stack, innermost first: "name file:line:col-line:col package:module".
inline std::vector<std::string> entries(Ref stack) {
  std::vector<std::string> out;
  for (;;) {
    stack = rts::eval(stack);
    if (stack.tag() == Stack::FreezeCallStack_con) {
      stack = rts::field(stack.obj(), 0);
      continue;
    }
    if (stack.tag() == Stack::EmptyCallStack_con) return out;
    const rts::Obj* e = stack.obj();
    const rts::Obj* l = rts::eval(rts::field(e, 1)).obj();
    auto num = [&](unsigned i) { return std::to_string(kiv::to_int(rts::field(l, i))); };
    out.push_back(kiv::to_string(rts::field(e, 0)) + " " + kiv::to_string(rts::field(l, 2)) + ":" +
                  num(3) + ":" + num(4) + "-" + num(5) + ":" + num(6) + " " +
                  kiv::to_string(rts::field(l, 0)) + ":" + kiv::to_string(rts::field(l, 1)));
    stack = rts::field(e, 2);
  }
}

/// The number of FreezeCallStack wrappers around a stack, and the stack inside them.
inline int freeze_depth(Ref stack, Ref* inner = nullptr) {
  int n = 0;
  for (stack = rts::eval(stack); stack.tag() == Stack::FreezeCallStack_con;
       stack = rts::eval(rts::field(stack.obj(), 0)))
    ++n;
  if (inner) *inner = stack;
  return n;
}

/// The call stack a SomeException carries in its context (EmptyCallStack when it has none).
inline Ref context_stack(Ref se) {
  Ref ctx = rts::eval(rts::field(rts::eval(se).obj(), 2));
  return ctx.tag() == Ex::CallStackContext_con ? rts::field(ctx.obj(), 0) : Stack::emptyCallStack;
}

/// Runs an IO action; the SomeException it raised, or null when it returned (result in *result).
inline Ref run_catching(Ref action, Ref* result = nullptr) {
  try {
    Ref r = rts::run_io(action);
    if (result) *result = r;
    return Ref{0};
  } catch (const rts::LangException& e) {
    return Ex::some_exception(e.value());
  }
}

/// The masking state of the running thread as getMaskingState# numbers it.
inline int state() { return int(Ex::getMaskingState_h(World{})); }

/// rts::MaskState of a state numbered as getMaskingState# does (0, 1 uninterruptible, 2).
inline rts::MaskState mask_state_of(int s) {
  return s == 0   ? rts::MaskState::Unmasked
         : s == 1 ? rts::MaskState::MaskedUninterruptible
                  : rts::MaskState::MaskedInterruptible;
}

}  // namespace fixtures
