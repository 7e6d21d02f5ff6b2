// Module Kiv.Internal.Exception: the exception model (SomeException and the Exception class),
// raising, catching, masking and brackets, and the error call.
#pragma once

#include <cstdint>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.data.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Exception {

/*
 * Note [Exception context]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * Every exception raised through kiv-base is one value, a SomeException of three fields:
 *
 *   SomeException d x ctx     d    the Exception record of x's type (its identity and Show record)
 *                             x    the exception itself, left as it was given
 *                             ctx  EmptyExceptionContext, or CallStackContext cs: where it was
 * raised
 *
 * The context is fixed when the exception is first raised and never changes afterwards:
 *
 *   - throw / throwIO with call stack cs: x is converted with d's toException; when the result has
 *     an empty context, cs becomes its context.  A SomeException thrown again (a handler that
 *     rethrows what it caught, at the SomeException record, whose toException is the identity)
 *     keeps the context it already has, so the place of the first raise survives any number of
 *     catch-and-rethrow steps.  rethrowIO re-raises a SomeException as it is.
 *   - error cs msg carries cs; errorWithoutStackTrace and the empty-structure errors carry none.
 *   - A handler that does not match re-raises the very value it met, wrapped or not.
 *
 * The run-time layer raises bare values (arithmetic failures, non-termination, the stack
 * overflow) and other code may do the same.  A catch of this module wraps what it meets
 * (some_exception): a SomeException stays as it is, a run-time value gets the record of its type
 * (Exception_ArithException, Exception_NonTermination; the stack overflow becomes the
 * AsyncException StackOverflow of Kiv.Internal.IO.Exception) and an empty context, anything else
 * becomes a ForeignException.  So
 * handlers always see a SomeException, and fromException of the arithmetic record finds the
 * run-time layer's DivideByZero.
 *
 * Matching (fromException): two types are the same when their Exception records name type
 * records of the same fingerprint (package, module and name), so types of one name in two modules
 * stay apart; the SomeException record matches everything.
 *
 * Seen from C++, a raised SomeException is an rts::LangException whose what() is the exception's
 * text (displayException) followed by the rendered call stack of its context.
 */

// ---- The Exception class ------------------------------------------------------------------------
// C:Exception [type record][Show record][toException][fromException][displayException]

rts::Ref S_p1Exception(rts::Ref record);  // the type record (TyCon) that names the type
rts::Ref S_p2Exception(rts::Ref record);  // the Show record
rts::Ref toException(rts::Ref record);
rts::Ref fromException(rts::Ref record);
rts::Ref displayException(rts::Ref record);
extern const rts::Ref S_p1Exception_closure, S_p2Exception_closure, toException_closure,
    fromException_closure, displayException_closure;

/// The class defaults, record first: toException wraps with an empty context; fromException gives
/// Just the value when the SomeException's type is the record's; displayException is show.
rts::Ref Exception_default_toException(rts::Ref record, rts::Ref x);
rts::Ref Exception_default_fromException(rts::Ref record, rts::Ref se);
rts::Ref Exception_default_displayException(rts::Ref record, rts::Ref x);

/// Records: SomeException (matches every exception; toException is the identity), the error call,
/// the run-time layer's arithmetic and non-termination values, and values nobody describes.
extern const rts::Ref Exception_SomeException, Exception_ErrorCall, Exception_ArithException,
    Exception_NonTermination, Exception_ForeignException;
extern const rts::Ref Show_SomeException, Show_ErrorCall, Show_ArithException, Show_NonTermination,
    Show_ForeignException;
/// The record-selector error: a field selected from a constructor without it.
extern const rts::Ref Exception_RecSelError, Show_RecSelError;

/// The exception a catch sees for a raised value (Note [Exception context]).  Evaluates it.
rts::Ref some_exception(rts::Ref raised);

// ---- Raising ------------------------------------------------------------------------------------

/// throw: raises x (of the type of record d) where it is evaluated, with call stack cs.
rts::Ref throw_(rts::Ref cs, rts::Ref d, rts::Ref x);
/// throwIO: the action that raises x with call stack cs when it runs.
rts::Ref throwIO(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World);
/// rethrowIO: raises a SomeException as it is, context included.
rts::Ref rethrowIO(rts::Ref se, rts::World);
/// error: raises an ErrorCall of the message (not evaluated here) with call stack cs.
rts::Ref error(rts::Ref cs, rts::Ref message);
/// errorWithoutStackTrace: the same with no call stack.
rts::Ref errorWithoutStackTrace(rts::Ref message);
extern const rts::Ref throw_closure, throwIO_closure, rethrowIO_closure, error_closure,
    errorWithoutStackTrace_closure;

/// From C++: raises SomeException d x with the given context.
[[noreturn]] void raise_exception(rts::Ref d, rts::Ref x, rts::Ref context);
/// From C++: errorWithoutStackTrace of a literal text.
[[noreturn]] void raise_error_without_stack(const char* message);
/// From C++: the record-selector error of a field, without a call stack:
/// "No match in record selector markupTag".
[[noreturn]] void raise_rec_sel_error(const char* field);

// ---- Catching -----------------------------------------------------------------------------------

/// catch: runs act; when it raises an exception that d's fromException accepts, runs the handler
/// on it, masked (interruptibly when the catch was entered unmasked, else in the state found).
/// Any other exception passes on unchanged.
rts::Ref catch_(rts::Ref d, rts::Ref act, rts::Ref handler, rts::World);
/// try: Right of act's result, or Left of an exception that d accepts.
rts::Ref try_(rts::Ref d, rts::Ref act, rts::World);
/// evaluate: evaluates x when the action runs.
rts::Ref evaluate(rts::Ref x, rts::World);
extern const rts::Ref catch_closure, try_closure, evaluate_closure;

// ---- Masking ------------------------------------------------------------------------------------
// States as the run-time layer numbers them: 0 unmasked, 1 masked and not interruptible, 2 masked
// and interruptible.  MaskingState's constructors: Unmasked, MaskedInterruptible,
// MaskedUninterruptible.

/// getMaskingState#: the running thread's state as a number (0, 1 or 2).
int64_t getMaskingState_h(rts::World);
/// getMaskingState: the state as a MaskingState value.
rts::Ref getMaskingState(rts::World);
/// mask: runs body restore, masked interruptibly when entered unmasked, else in the state found;
/// restore runs its action in the state found on entry.
rts::Ref mask(rts::Ref body, rts::World);
/// uninterruptibleMask: the same, but the body runs masked uninterruptibly unless it already is.
rts::Ref uninterruptibleMask(rts::Ref body, rts::World);
/// The restore functions: each runs its action in one state.
extern const rts::Ref unmask_closure, restoreInterruptible_closure, restoreUninterruptible_closure;
extern const rts::Ref getMaskingState_closure, mask_closure, uninterruptibleMask_closure;

// ---- Brackets -----------------------------------------------------------------------------------

/// bracket: before, then thing on its result with the masking state found on entry, then after
/// on the result exactly once, whether thing returned or raised; an exception of after replaces
/// one of thing.  Everything but thing runs masked.
rts::Ref bracket(rts::Ref before, rts::Ref after, rts::Ref thing, rts::World);
/// finally: act, then fin, whether act returned or raised.
rts::Ref finally(rts::Ref act, rts::Ref fin, rts::World);
/// onException: act; when it raises, runs what (masked) and raises the exception again.
rts::Ref onException(rts::Ref act, rts::Ref what, rts::World);
extern const rts::Ref bracket_closure, finally_closure, onException_closure;

namespace detail {
template <const rts::StaticObj<5>* R>
rts::Ref to_exception(rts::Ref x) {
  return Exception_default_toException(RTS_TAGGED(*R, C_Exception_tag), x);
}
template <const rts::StaticObj<5>* R>
rts::Ref from_exception(rts::Ref se) {
  return Exception_default_fromException(RTS_TAGGED(*R, C_Exception_tag), se);
}
template <const rts::StaticObj<5>* R>
rts::Ref display_exception(rts::Ref x) {
  return Exception_default_displayException(RTS_TAGGED(*R, C_Exception_tag), x);
}
}  // namespace detail

}  // namespace Kiv::Internal::Exception

/*
 * KIV_EXCEPTION_RECORD(name, tycon, show): the static Exception record `name` of the type whose
 * type record is `tycon` (its object tycon_closure) and whose Show record is `show`, with the class
 * defaults.  This is how a library makes its own exception types:
 *
 *   KIV_SHOW_RECORD(Show_MyError, my_error_text);
 *   KIV_EXCEPTION_RECORD(Exception_MyError, S_tcMyError, Show_MyError);
 */
#define KIV_EXCEPTION_RECORD(name, tycon, show)                                          \
  extern const rts::StaticObj<5> name##_closure;                                         \
  constinit const rts::StaticObj<5> name##_closure{                                      \
      &::Kiv::Internal::Exception::C_Exception_info.info,                                \
      {RTS_TAGGED(tycon##_closure, ::Kiv::Types::TyCon_tag).bits, KIV_R(show),           \
       KIV_F(&::Kiv::Internal::Exception::detail::to_exception<&name##_closure>),        \
       KIV_F(&::Kiv::Internal::Exception::detail::from_exception<&name##_closure>),      \
       KIV_F(&::Kiv::Internal::Exception::detail::display_exception<&name##_closure>)}}; \
  constinit const rts::Ref name =                                                        \
      RTS_TAGGED(name##_closure, ::Kiv::Internal::Exception::C_Exception_tag)
