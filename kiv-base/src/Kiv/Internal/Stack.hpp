// Module Kiv.Internal.Stack: call stacks, the record of where each function on them was called.
#pragma once

#include <string>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Stack.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Stack {

/*
 * A call stack is an immutable value (Stack.data):
 *
 *   EmptyCallStack                      no entries
 *   PushCallStack name srcloc rest      `name` was called at `srcloc`; `rest` is the caller's stack
 *   FreezeCallStack stack               nothing is pushed onto it any more; lists `stack`'s entries
 *
 * A function that takes a call stack and calls another one passes the received stack with its own
 * entry pushed (pushCallStack), unless the received stack is frozen.  Entries that name a fixed
 * place in a library are static (KIV_CALL_SITE below): no code runs to make them.
 */

/// A stack with the entry (name, loc) pushed on `stack`, or `stack` itself when it is frozen.
/// Evaluates `stack`.  `push_site(name, loc, EmptyCallStack)` is a stack of one entry.
rts::Ref push_site(rts::Ref name, rts::Ref loc, rts::Ref stack);

/// pushCallStack: the pair (name, SrcLoc) pushed on the stack, unless it is frozen.
rts::Ref pushCallStack(rts::Ref entry, rts::Ref stack);
/// freezeCallStack: the stack frozen.
rts::Ref freezeCallStack(rts::Ref stack);
/// getCallStack: the entries as a list of (name, SrcLoc) pairs, innermost call first.
rts::Ref getCallStack(rts::Ref stack);
/// emptyCallStack: the shared empty stack.
extern const rts::Ref emptyCallStack;
/// prettyCallStack: the rendered stack, as the text of an exception shows it.
rts::Ref prettyCallStack(rts::Ref stack);

extern const rts::Ref pushCallStack_closure, freezeCallStack_closure, getCallStack_closure,
    prettyCallStack_closure;

/// The rendering of prettyCallStack as C++ text (evaluates the whole stack); "" when it is empty.
///   "call stack:\n  error, called at libraries/x/A:3:5 in pkg:A"
std::string render_call_stack(rts::Ref stack);

/// One entry per line, "  name, called at file:line:column in package:module".
std::string render_entry(rts::Ref name, rts::Ref loc);

namespace detail {
// A string literal decoded on first use.
template <const char* S>
rts::Ref literal() {
  return Kiv::CString::lit(S);
}
}  // namespace detail

}  // namespace Kiv::Internal::Stack

/*
 * KIV_CALL_SITE(id, "fn", "package", "Module", "file", line, col, end_line, end_col) defines, in
 * the current namespace, three constants that need no start-up code:
 *
 *   id_name   the label (the called function's name), decoded from its literal on first use
 *   id_loc    the SrcLoc of the call
 *   id_stack  the call stack of that one entry on an empty stack
 *
 * Their objects are id_name_closure, id_loc_closure and id_stack_closure.
 */
#define KIV_CALL_SITE(id, fn, pkg, mod, file, l1, c1, l2, c2)                                    \
  namespace id##_texts {                                                                         \
    inline constexpr char fn_[] = fn, pkg_[] = pkg, mod_[] = mod, file_[] = file;                \
    constinit rts::StaticThunk fn_closure =                                                      \
        rts::static_thunk<::Kiv::Internal::Stack::detail::literal<fn_>>();                       \
    constinit rts::StaticThunk pkg_closure =                                                     \
        rts::static_thunk<::Kiv::Internal::Stack::detail::literal<pkg_>>();                      \
    constinit rts::StaticThunk mod_closure =                                                     \
        rts::static_thunk<::Kiv::Internal::Stack::detail::literal<mod_>>();                      \
    constinit rts::StaticThunk file_closure =                                                    \
        rts::static_thunk<::Kiv::Internal::Stack::detail::literal<file_>>();                     \
    constinit const rts::StaticObj<1> l1_closure{&::Kiv::Types::I_h_info.info, {rts::Word(l1)}}; \
    constinit const rts::StaticObj<1> c1_closure{&::Kiv::Types::I_h_info.info, {rts::Word(c1)}}; \
    constinit const rts::StaticObj<1> l2_closure{&::Kiv::Types::I_h_info.info, {rts::Word(l2)}}; \
    constinit const rts::StaticObj<1> c2_closure{&::Kiv::Types::I_h_info.info, {rts::Word(c2)}}; \
  }                                                                                              \
  constinit const rts::StaticObj<7> id##_loc_closure{                                            \
      &::Kiv::Internal::Stack::SrcLoc_info.info,                                                 \
      {RTS_UNTAGGED(id##_texts::pkg_closure).bits, RTS_UNTAGGED(id##_texts::mod_closure).bits,   \
       RTS_UNTAGGED(id##_texts::file_closure).bits,                                              \
       RTS_TAGGED(id##_texts::l1_closure, ::Kiv::Types::I_h_tag).bits,                           \
       RTS_TAGGED(id##_texts::c1_closure, ::Kiv::Types::I_h_tag).bits,                           \
       RTS_TAGGED(id##_texts::l2_closure, ::Kiv::Types::I_h_tag).bits,                           \
       RTS_TAGGED(id##_texts::c2_closure, ::Kiv::Types::I_h_tag).bits}};                         \
  constinit const rts::Ref id##_name = RTS_UNTAGGED(id##_texts::fn_closure);                     \
  constinit const rts::Ref id##_loc =                                                            \
      RTS_TAGGED(id##_loc_closure, ::Kiv::Internal::Stack::SrcLoc_tag);                          \
  constinit const rts::StaticObj<3> id##_stack_closure{                                          \
      &::Kiv::Internal::Stack::PushCallStack_info.info,                                          \
      {RTS_UNTAGGED(id##_texts::fn_closure).bits,                                                \
       RTS_TAGGED(id##_loc_closure, ::Kiv::Internal::Stack::SrcLoc_tag).bits,                    \
       RTS_TAGGED(::Kiv::Internal::Stack::EmptyCallStack_closure,                                \
                  ::Kiv::Internal::Stack::EmptyCallStack_con)                                    \
           .bits}};                                                                              \
  constinit const rts::Ref id##_stack =                                                          \
      RTS_TAGGED(id##_stack_closure, ::Kiv::Internal::Stack::PushCallStack_con)
