// Module Kiv.Internal.Exception: the exception model (Note [Exception context] in Exception.hpp).
#include "Kiv/Internal/Exception.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::Exception {

namespace {}  // namespace

// The indexes must agree with the field order that KIV_STATIC_RECORD and KIV_EXCEPTION_RECORD lay
// out for an Exception record; shifting one would make every selector read the wrong slot of every
// record.
KIV_SELECTOR(S_p1Exception, 0);
KIV_SELECTOR(S_p2Exception, 1);
KIV_SELECTOR(toException, 2);
KIV_SELECTOR(fromException, 3);
KIV_SELECTOR(displayException, 4);

// ---- Describing a SomeException to C++ ----------------------------------------------------------

namespace {

// Only an already evaluated value is recognised: an unevaluated thunk counts as not a
// SomeException, so callers that may hold one evaluate first, as some_exception does. The info
// pointer is compared directly, so any SomeException matches whatever record it carries.
bool is_some_exception(rts::Ref v) {
  return v.evaluated() && v.obj()->info_relaxed() == &SomeException_info.info;
}

// Handed to the run-time layer as a describer: for any value that is not an evaluated
// SomeException it returns false and leaves text untouched.
bool describe_some_exception(rts::Ref v, std::string& text) {
  if (!is_some_exception(v)) return false;
  const rts::Obj* o = v.obj();
  // Field 0 is the record d and field 1 the exception x; d's displayException applied to x gives
  // the text, converted to a std::string.
  text = kiv::to_string(
      rts::apply(displayException(SomeException_field<0>(o)), SomeException_field<1>(o)));
  // The context may still be a thunk, so it is evaluated before its tag is read; an
  // EmptyExceptionContext adds nothing, and neither does a call stack whose rendering is empty.
  rts::Ref ctx = rts::eval(SomeException_field<2>(o));
  if (ctx.tag() == CallStackContext_con) {
    std::string stack = Stack::render_call_stack(CallStackContext_field<0>(ctx));
    if (!stack.empty()) text += "\n" + stack;
  }
  return true;
}

// The describer is registered the first time this library raises, never at load time.
std::once_flag describer_once;
// After the first call only an acquire load is paid. Two threads may both see done as false and
// both enter call_once, which runs the registration exactly once; the release store then lets
// later callers skip it.
inline void ensure_describer() {
  static std::atomic<bool> done{false};
  if (__builtin_expect(!done.load(std::memory_order_acquire), 0)) {
    std::call_once(describer_once, [] { rts::add_exception_describer(describe_some_exception); });
    done.store(true, std::memory_order_release);
  }
}

}  // namespace

// ---- Class defaults -----------------------------------------------------------------------------

rts::Ref Exception_default_toException(rts::Ref record, rts::Ref x) {
  // The context starts empty; throw and throwIO put their call stack into it afterwards, through
  // raise_with_stack.
  return SomeException(record, x, EmptyExceptionContext);
}

namespace {
// Two type records name one type when they are the same object, or when both words read through
// TyCon_slot[0] and TyCon_slot[1] are equal, so two separate objects for one type still match.
bool same_type(rts::Ref tycon_a, rts::Ref tycon_b) {
  const rts::Obj* a = rts::eval(tycon_a).obj();
  const rts::Obj* b = rts::eval(tycon_b).obj();
  return a == b ||
         (rts::raw_field(a, Types::TyCon_slot[0]) == rts::raw_field(b, Types::TyCon_slot[0]) &&
          rts::raw_field(a, Types::TyCon_slot[1]) == rts::raw_field(b, Types::TyCon_slot[1]));
}
}  // namespace

// se is evaluated so its fields can be read. The type record of the record stored inside the
// SomeException is compared with the asking record's own; on a match the held exception is
// returned in Just without conversion, otherwise Nothing.
rts::Ref Exception_default_fromException(rts::Ref record, rts::Ref se) {
  se = rts::eval(se);
  const rts::Obj* o = se.obj();
  if (same_type(S_p1Exception(SomeException_field<0>(o)), S_p1Exception(record)))
    return Base::Just(SomeException_field<1>(o));
  return Base::Nothing;
}

// The default display is show, taken from the record's Show record.
rts::Ref Exception_default_displayException(rts::Ref record, rts::Ref x) {
  return rts::apply(Show::show(S_p2Exception(record)), x);
}

// ---- The records of this module -----------------------------------------------------------------

namespace {

// SomeException shows the exception it holds.
rts::Ref some_exception_text(rts::Ref se) {
  // The wrapped exception is displayed with its own record's displayException, so showing a
  // SomeException gives the text of what it holds, without its context.
  se = rts::eval(se);
  const rts::Obj* o = se.obj();
  return rts::apply(displayException(SomeException_field<0>(o)), SomeException_field<1>(o));
}
// toException being the identity is what lets a caught and rethrown SomeException keep its first
// context; fromException at this record always succeeds.
rts::Ref some_to_exception(rts::Ref se) { return se; }
rts::Ref some_from_exception(rts::Ref se) { return Base::Just(se); }

// Show_RecSelError uses this function too, reading field 0 through ErrorCall's accessor, so a
// RecSelError's message has to stay its first field.
rts::Ref error_call_text(rts::Ref e) { return ErrorCall_field<0>(rts::eval(e)); }

// The run-time layer's values and foreign ones: the run-time layer's own text.
rts::Ref runtime_text(rts::Ref v) {
  // The run-time layer's description of the evaluated value becomes a language string.
  return kiv::make_string(rts::describe_exception(rts::eval(v)));
}
// A ForeignException is shown by the run-time layer's description of the bare value it wraps.
rts::Ref foreign_text(rts::Ref v) { return runtime_text(ForeignException_field<0>(rts::eval(v))); }

}  // namespace

KIV_SHOW_RECORD(Show_SomeException, some_exception_text);
KIV_SHOW_RECORD(Show_ErrorCall, error_call_text);
KIV_SHOW_RECORD(Show_RecSelError, error_call_text);
KIV_SHOW_RECORD(Show_ArithException, runtime_text);
KIV_SHOW_RECORD(Show_NonTermination, runtime_text);
KIV_SHOW_RECORD(Show_ForeignException, foreign_text);

// Built by hand rather than with KIV_EXCEPTION_RECORD so that its three methods are the identity,
// Just and the inner display instead of the class defaults; 5 is the field count.
KIV_STATIC_RECORD(Exception_SomeException, C_Exception, 5, KIV_R(S_tcSomeException),
                  KIV_R(Show_SomeException), KIV_F(some_to_exception), KIV_F(some_from_exception),
                  KIV_F(some_exception_text));
// These take the class defaults, so each matches by its type record and displays through its Show
// record.
KIV_EXCEPTION_RECORD(Exception_ErrorCall, S_tcErrorCall, Show_ErrorCall);
KIV_EXCEPTION_RECORD(Exception_RecSelError, S_tcRecSelError, Show_RecSelError);
KIV_EXCEPTION_RECORD(Exception_ArithException, S_tcArithException, Show_ArithException);
KIV_EXCEPTION_RECORD(Exception_NonTermination, S_tcNonTermination, Show_NonTermination);
KIV_EXCEPTION_RECORD(Exception_ForeignException, S_tcForeignException, Show_ForeignException);

// Checks run in order: an evaluated SomeException is returned as it is; then the six arithmetic
// values and non-termination keep the raised value as x; the stack overflow is replaced; anything
// else is wrapped as a ForeignException. Every new wrapper has an empty context.
rts::Ref some_exception(rts::Ref raised) {
  rts::Ref v = rts::eval(raised);
  if (is_some_exception(v)) return v;
  const rts::Obj* o = v.obj();
  // Matching is by object identity, so only these very run-time objects are recognised, not
  // another object with the same contents.
  for (rts::Ref a :
       {rts::arith_overflow, rts::arith_underflow, rts::arith_loss_of_precision,
        rts::arith_divide_by_zero, rts::arith_denormal, rts::arith_ratio_zero_denominator})
    if (a.obj() == o) return SomeException(Exception_ArithException, v, EmptyExceptionContext);
  if (rts::non_termination.obj() == o)
    return SomeException(Exception_NonTermination, v, EmptyExceptionContext);
  // The raised value itself is dropped; x becomes the StackOverflow value of the IO exception
  // module, so a handler at AsyncException can match it.
  if (rts::stack_overflow.obj() == o)
    return SomeException(IO::Exception::Exception_AsyncException, IO::Exception::StackOverflow,
                         EmptyExceptionContext);
  return SomeException(Exception_ForeignException, ForeignException(v), EmptyExceptionContext);
}

// ---- Raising ------------------------------------------------------------------------------------

void raise_exception(rts::Ref d, rts::Ref x, rts::Ref context) {
  // Registration comes before the raise, so the describer is in place for the first exception that
  // leaves this library.
  ensure_describer();
  rts::raise(SomeException(d, x, context));
}

namespace {

// toException of x, with cs as context unless the result already has one.
[[noreturn, gnu::always_inline]] inline void raise_with_stack(rts::Ref cs, rts::Ref d, rts::Ref x) {
  ensure_describer();
  // toException turns x into a SomeException; for a SomeException thrown at the SomeException
  // record it is the identity, so the context already there is kept.
  rts::Ref se = rts::eval(rts::apply(toException(d), x));
  const rts::Obj* o = se.obj();
  // Only an empty context is replaced: rethrowing a caught SomeException whose context is
  // CallStackContext keeps the first stack and ignores cs.
  if (rts::eval(SomeException_field<2>(o)).tag() == EmptyExceptionContext_con)
    se = SomeException(SomeException_field<0>(o), SomeException_field<1>(o), CallStackContext(cs));
  rts::raise(se);
}

}  // namespace

// Neither returns a value, since raise_with_stack never returns; the World argument of throwIO is
// unused.
rts::Ref throw_(rts::Ref cs, rts::Ref d, rts::Ref x) { raise_with_stack(cs, d, x); }
rts::Ref throwIO(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World) { raise_with_stack(cs, d, x); }

// No conversion and no new context: the evaluated value is raised as it is.
rts::Ref rethrowIO(rts::Ref se, rts::World) {
  ensure_describer();
  rts::raise(rts::eval(se));
}

rts::Ref error(rts::Ref cs, rts::Ref message) {
  // The message goes into ErrorCall unevaluated; its text is only forced when the exception is
  // shown.
  raise_exception(Exception_ErrorCall, ErrorCall(message), CallStackContext(cs));
}

rts::Ref errorWithoutStackTrace(rts::Ref message) {
  raise_exception(Exception_ErrorCall, ErrorCall(message), EmptyExceptionContext);
}

void raise_error_without_stack(const char* message) {
  // CString::lit makes a language string of the C text.
  raise_exception(Exception_ErrorCall, ErrorCall(CString::lit(message)), EmptyExceptionContext);
}

void raise_rec_sel_error(const char* field) {
  rts::Ref name = CString::lit(field);
  // The message is the text of Messages::kRecSelError with the field name appended after it.
  raise_exception(Exception_RecSelError,
                  RecSelError(CString::lit_append(Messages::kRecSelError, name)),
                  EmptyExceptionContext);
}

// Static closures so these entry points can be passed as language values.
constinit const rts::Ref throw_closure = RTS_FUN(throw_);
constinit const rts::Ref throwIO_closure = RTS_FUN(throwIO);
constinit const rts::Ref rethrowIO_closure = RTS_FUN(rethrowIO);
constinit const rts::Ref error_closure = RTS_FUN(error);
constinit const rts::Ref errorWithoutStackTrace_closure = RTS_FUN(errorWithoutStackTrace);

// ---- Catching -----------------------------------------------------------------------------------

namespace {

// Runs the action under a CATCH frame naming `handler`; gives the raised value, or null with the
// result in `result`.
inline rts::Ref run_catching(rts::Ref act, rts::Ref handler, rts::Ref& result) {
  // The CATCH frame names the handler's bits to the run-time layer; the guard's scope covers only
  // the run of act.
  rts::FrameGuard frame(rts::ctx(), rts::catch_frame_info(), handler.bits);
  try {
    // A null Ref marks a normal return, so the caller tells the two outcomes apart by
    // raised.null(). Only rts::LangException is caught here; any other C++ exception passes out of
    // this function.
    result = rts::call_exact(act, rts::World{});
    return rts::Ref{0};
  } catch (const rts::LangException& e) {
    return e.value();
  }
}

inline rts::MaskState handler_state(rts::MaskState s) {
  // Unmasked becomes MaskedInterruptible and masked states stay, so a handler never runs unmasked
  // nor less masked than the code around it.
  return s == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible : s;
}

}  // namespace

rts::Ref catch_(rts::Ref d, rts::Ref act, rts::Ref handler, rts::World) {
  rts::Ref result{0};
  rts::Ref raised = run_catching(act, handler, result);
  // A null raised value means act returned normally and result holds its value.
  if (raised.null()) return result;
  // The raised value is wrapped first, so d's fromException always gets a SomeException, even for
  // a bare run-time value.
  rts::Ref m = rts::eval(rts::apply(fromException(d), some_exception(raised)));
  // On no match the raised value itself, not its wrapper, is raised again, so an outer catch meets
  // exactly what was thrown.
  if (m.tag() == Base::Nothing_con) rts::raise(raised);
  // The guard covers the whole run of the handler; the state found before it returns when the
  // guard's scope ends.
  rts::MaskGuard masked(handler_state(rts::mask_state()));
  return rts::apply(handler, Base::Just_field<0>(m), rts::World{});
}

rts::Ref try_(rts::Ref d, rts::Ref act, rts::World) {
  rts::Ref result{0};
  // A null Ref is named in the CATCH frame, since try has no handler of its own.
  rts::Ref raised = run_catching(act, rts::Ref{0}, result);
  if (raised.null()) return Base::Right(result);
  rts::Ref m = rts::eval(rts::apply(fromException(d), some_exception(raised)));
  if (m.tag() == Base::Nothing_con) rts::raise(raised);
  // Left holds the exception as d's fromException produced it; unlike catch, no masking change is
  // made.
  return Base::Left(Base::Just_field<0>(m));
}

// x is evaluated only when the action runs; an exception of the evaluation propagates from here.
rts::Ref evaluate(rts::Ref x, rts::World) { return rts::eval(x); }

constinit const rts::Ref catch_closure = RTS_FUN(catch_);
constinit const rts::Ref try_closure = RTS_FUN(try_);
constinit const rts::Ref evaluate_closure = RTS_FUN(evaluate);

// ---- Masking ------------------------------------------------------------------------------------

int64_t getMaskingState_h(rts::World) {
  // Maps the run-time state to the numbers given in the header; the return after the switch only
  // serves a value outside the three cases.
  switch (rts::mask_state()) {
    case rts::MaskState::Unmasked:
      return 0;
    case rts::MaskState::MaskedUninterruptible:
      return 1;
    case rts::MaskState::MaskedInterruptible:
      return 2;
  }
  return 0;
}

rts::Ref getMaskingState(rts::World) {
  // The table is indexed by the state's underlying value, so its order must follow the run-time
  // layer's numbering, not the order of MaskingState's constructors.
  return MaskingState_closure_tbl[unsigned(rts::mask_state())];
}

namespace {

// Each instance sets state S for the run of act; the guard puts the previous state back when act
// returns or raises.
template <rts::MaskState S>
rts::Ref run_in(rts::Ref act, rts::World) {
  rts::MaskGuard g(S);
  return rts::run_io(act);
}
// Three instances, one per state, so RTS_FUN can make a static closure of each.
constexpr auto unmask = run_in<rts::MaskState::Unmasked>;
constexpr auto restore_interruptible = run_in<rts::MaskState::MaskedInterruptible>;
constexpr auto restore_uninterruptible = run_in<rts::MaskState::MaskedUninterruptible>;

// Picks the restore closure of the state found outside the mask, so restore undoes only the mask's
// own change: mask entered Unmasked runs its body MaskedInterruptible, and restore act runs act
// Unmasked.
rts::Ref restore_for(rts::MaskState s) {
  switch (s) {
    case rts::MaskState::Unmasked:
      return RTS_FUN(unmask);
    case rts::MaskState::MaskedInterruptible:
      return RTS_FUN(restore_interruptible);
    case rts::MaskState::MaskedUninterruptible:
      return RTS_FUN(restore_uninterruptible);
  }
  return RTS_FUN(unmask);
}

// Runs body restore in state `inside`, with the restore function of the state found.
rts::Ref masked_body(rts::Ref body, rts::MaskState found, rts::MaskState inside) {
  // The guard sets `inside` only for the body's run; the body receives restore and a fresh World.
  rts::MaskGuard g(inside);
  return rts::apply(body, restore_for(found), rts::World{});
}

}  // namespace

constinit const rts::Ref unmask_closure = RTS_FUN(unmask);
constinit const rts::Ref restoreInterruptible_closure = RTS_FUN(restore_interruptible);
constinit const rts::Ref restoreUninterruptible_closure = RTS_FUN(restore_uninterruptible);

rts::Ref mask(rts::Ref body, rts::World) {
  rts::MaskState s = rts::mask_state();
  // The same rule as handler_state: only Unmasked is raised to MaskedInterruptible.
  return masked_body(body, s,
                     s == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible : s);
}

rts::Ref uninterruptibleMask(rts::Ref body, rts::World) {
  rts::MaskState s = rts::mask_state();
  // The body always runs MaskedUninterruptible, while restore still returns to the state found,
  // for example MaskedInterruptible.
  return masked_body(body, s, rts::MaskState::MaskedUninterruptible);
}

constinit const rts::Ref getMaskingState_closure = RTS_FUN(getMaskingState);
constinit const rts::Ref mask_closure = RTS_FUN(mask);
constinit const rts::Ref uninterruptibleMask_closure = RTS_FUN(uninterruptibleMask);

// ---- Brackets -----------------------------------------------------------------------------------

/*
 * The cleanups below (onException's action, the release of bracket and finally) run on every way
 * out, C++ exceptions included: a toolkit reader given a value of the wrong type throws
 * std::invalid_argument, an allocation std::bad_alloc.  Such an exception is not a language
 * exception (no handler of the language sees it), so it is kept aside while the cleanup runs, in
 * the masking state a language exception would have, and rethrown unchanged.
 */
rts::Ref onException(rts::Ref act, rts::Ref what, rts::World) {
  // The three ways out: a normal return, a language exception caught by run_catching, or any other
  // C++ exception.
  rts::Ref result{0};
  rts::Ref raised{0};
  std::exception_ptr foreign;
  try {
    // what is named in the CATCH frame while act runs.
    raised = run_catching(act, what, result);
  } catch (...) {
    foreign = std::current_exception();
  }
  // On a normal return what is not run at all.
  if (raised.null() && !foreign) return result;
  {
    // what runs masked as a handler would, for language and C++ exceptions alike; the guard's
    // scope ends before anything is raised again, so the state found is back by then.
    rts::MaskGuard masked(handler_state(rts::mask_state()));
    rts::run_io(what);
  }
  // A C++ exception is rethrown as the same exception object; otherwise the language value goes
  // out again unchanged.
  if (foreign) std::rethrow_exception(foreign);
  rts::raise(raised);
}

namespace {

// The part of bracket and finally under the mask: `use` in the state found on entry, `release` on
// every way out, exactly once.
rts::Ref guarded(rts::MaskState found, rts::Ref use, rts::Ref release) {
  // Exactly one of result, raised and foreign is set when the frame's scope ends.
  rts::Ref result{0};
  rts::Ref raised{0};
  std::exception_ptr foreign;
  {
    // release is named in the CATCH frame while use runs.
    rts::FrameGuard frame(rts::ctx(), rts::catch_frame_info(), release.bits);
    try {
      // The state found on entry is restored for use only; leaving the try block returns to the
      // masked state of the caller before release runs.
      rts::MaskGuard restored(found);
      result = rts::run_io(use);
    } catch (const rts::LangException& e) {
      raised = e.value();
    } catch (...) {
      foreign = std::current_exception();
    }
  }
  // release runs after the frame is gone, under the caller's mask, and is reached once on each of
  // the three ways out.
  rts::run_io(release);  // an exception here replaces the one of `use`
  if (foreign) std::rethrow_exception(foreign);
  if (!raised.null()) rts::raise(raised);
  return result;
}

}  // namespace

rts::Ref bracket(rts::Ref before, rts::Ref after, rts::Ref thing, rts::World) {
  rts::MaskState s = rts::mask_state();
  // before and release run in the handler state; only thing goes back to s, inside guarded.
  rts::MaskGuard masked(handler_state(s));
  rts::Ref resource = rts::run_io(before);
  // suspend_apply builds the unevaluated applications thing resource and after resource, which
  // guarded runs as IO actions.
  return guarded(s, rts::suspend_apply(thing, resource), rts::suspend_apply(after, resource));
}

rts::Ref finally(rts::Ref act, rts::Ref fin, rts::World) {
  rts::MaskState s = rts::mask_state();
  // The same as bracket with nothing to acquire: act in the state found, fin masked on every way
  // out.
  rts::MaskGuard masked(handler_state(s));
  return guarded(s, act, fin);
}

constinit const rts::Ref bracket_closure = RTS_FUN(bracket);
constinit const rts::Ref finally_closure = RTS_FUN(finally);
constinit const rts::Ref onException_closure = RTS_FUN(onException);

}  // namespace Kiv::Internal::Exception
