// Raising and catching language exceptions, masking, the run-time layer's own exceptions, and
// panics.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "rts/context.hpp"
#include "rts/gc.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * A raised language exception travels as a C++ exception of type LangException, which holds the
 * exception value (through a Root, since C++ exception objects live where the collector does not
 * look).  what() gives the exception's text.
 *
 * There is one way to raise: raise().  Handlers are installed with catch_ (the language's catch,
 * with a CATCH frame on the language stack) or, from C++, with try/catch on LangException.
 */
class LangException : public std::exception {
 public:
  explicit LangException(Ref value) : value_(value) {}
  LangException(const LangException& other);
  LangException& operator=(const LangException& other);

  /// The exception value.
  Ref value() const { return value_.get(); }
  /// The exception's text (describe_exception), made on the first call; threads that share the
  /// exception may call it at once, and a describer that fails gives a fixed text instead.
  /// Control bytes but line breaks and tabs show as \xHH, so the C string holds the whole text.
  const char* what() const noexcept override;

 private:
  enum TextState : uint8_t { kNoText, kMakingText, kTextReady };

  Root value_;
  // Written once by the thread that moves text_state_ from kNoText to kMakingText; read by all
  // after they see kTextReady.
  mutable std::atomic<uint8_t> text_state_{kNoText};
  mutable std::string text_;
  mutable const char* fixed_text_ = nullptr;  // the text when describing failed
};

/// Raises the language exception whose value is `exception`.
[[noreturn]] void raise(Ref exception);

/*
 * The text of an exception value.  Exception types of later layers register a describer, which
 * gives the text of the values it knows (it returns false for the others); the run-time layer knows
 * its own.
 */
using Describer = bool (*)(Ref exception, std::string& text);
/// Adds a describer, asked after the run-time layer's own texts and the describers added before.
void add_exception_describer(Describer d);
/// The text of an exception value.
std::string describe_exception(Ref exception);

/*
 * Masking of asynchronous exceptions, kept in the thread object's flags.
 */
enum class MaskState { Unmasked, MaskedInterruptible, MaskedUninterruptible };
// Only the thread itself changes its flags; other threads read them (thread status), so both go
// through atomic operations.  Inline: a mask or a catch reads and sets the state a few times, and
// the context is one thread-local load away (Note [Thread-local state] in rts/context.hpp).
/// The calling thread's masking state, and setting it.
inline MaskState mask_state() {
  uint32_t f = std::atomic_ref<uint32_t>(ctx()->tso->flags).load(std::memory_order_relaxed);
  if ((f & kTsoBlockEx) == 0) return MaskState::Unmasked;
  return (f & kTsoInterruptible) ? MaskState::MaskedInterruptible
                                 : MaskState::MaskedUninterruptible;
}
inline void set_mask_state(MaskState s) {
  std::atomic_ref<uint32_t> flags(ctx()->tso->flags);
  uint32_t f = flags.load(std::memory_order_relaxed) & ~(kTsoBlockEx | kTsoInterruptible);
  if (s == MaskState::MaskedInterruptible) f |= kTsoBlockEx | kTsoInterruptible;
  if (s == MaskState::MaskedUninterruptible) f |= kTsoBlockEx;
  flags.store(f, std::memory_order_relaxed);
}

class MaskGuard {
 public:
  explicit MaskGuard(MaskState s) : saved_(mask_state()) { set_mask_state(s); }
  MaskGuard(const MaskGuard&) = delete;
  MaskGuard& operator=(const MaskGuard&) = delete;
  ~MaskGuard() { set_mask_state(saved_); }

 private:
  MaskState saved_;
};

/*
 * catch_(action, handler): runs the IO action; if it raises, runs the IO function `handler` on the
 * exception value, with asynchronous exceptions masked (interruptibly, unless already masked
 * harder). A CATCH frame naming the handler is on the language stack while the action runs.
 */
/// catch_(action, handler), as above.
Ref catch_(Ref action, Ref handler);

/// The same for C++ code: body() runs under a CATCH frame; on a language exception,
/// handler(exception value) runs masked.
template <class Body, class Handler>
auto catching(Body&& body, Handler&& handler, Ref handler_value = Ref{0}) -> decltype(body()) {
  Context* c = ctx();
  Ref caught;
  {
    FrameGuard frame(c, catch_frame_info(), handler_value.bits);
    try {
      return body();
    } catch (const LangException& e) {
      caught = e.value();
    }
  }
  MaskGuard mask(mask_state() == MaskState::Unmasked ? MaskState::MaskedInterruptible
                                                     : mask_state());
  return handler(caught);
}

/*
 * The exceptions the run-time layer raises itself: arithmetic failures, non-termination and the
 * stack overflow (Note [Native stack budget] in rts/context.hpp).  Their values are static objects
 * of module Kiv.Rts.Exception.
 */
extern const Ref arith_overflow, arith_underflow, arith_loss_of_precision, arith_divide_by_zero,
    arith_denormal, arith_ratio_zero_denominator, non_termination, stack_overflow;

/// Raise the run-time layer's own exceptions.
[[noreturn]] void raise_overflow();
[[noreturn]] void raise_underflow();
[[noreturn]] void raise_divide_by_zero();
[[noreturn]] void raise_non_termination();
[[noreturn]] void raise_stack_overflow();

/*
 * Panics: report the message on standard error and end the process with a failing status.
 */
/// Reports the message on standard error and ends the process (status 254).
[[noreturn]] void panic(const char* message);
[[noreturn]] void absent_error(const char* message);

}  // namespace rts
