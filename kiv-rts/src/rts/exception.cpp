// Raising and catching, masking, the run-time layer's own exception values, and panics.
#include "rts/exception.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "rts/fun.hpp"

namespace rts {

/*
 * ---- The run-time layer's exception values ------------------------------------------------------
 * data ArithException = Overflow | Underflow | LossOfPrecision | DivideByZero | Denormal
 *                     | RatioZeroDenominator
 * data NonTermination = NonTermination
 * data AsyncException = StackOverflow | ...
 */
namespace {

// Each use defines `<name>_info`, the constructor record named in module Kiv.Rts.Exception, and
// `<name>_closure`, a static object with no payload pointing at it. `index` is the constructor's
// position in its data type, so NonTermination and StackOverflow, each alone in its type, take 0.
#define RTS_EXCEPTION_CON(name, desc, index)                                                   \
  constinit const auto name##_info = con_info("kiv-rts:Kiv.Rts.Exception." desc, index, 0, 0); \
  constinit const StaticObj<0> name##_closure{&name##_info.info};

RTS_EXCEPTION_CON(overflow, "Overflow", 0)
RTS_EXCEPTION_CON(underflow, "Underflow", 1)
RTS_EXCEPTION_CON(loss_of_precision, "LossOfPrecision", 2)
RTS_EXCEPTION_CON(divide_by_zero, "DivideByZero", 3)
RTS_EXCEPTION_CON(denormal, "Denormal", 4)
RTS_EXCEPTION_CON(ratio_zero_denominator, "RatioZeroDenominator", 5)
RTS_EXCEPTION_CON(non_termination, "NonTermination", 0)
RTS_EXCEPTION_CON(stack_overflow, "StackOverflow", 0)

struct KnownException {
  const Info* info;
  const char* text;
};
// describe_exception matches an evaluated value against these entries by identity of its info
// pointer, before any registered describer is asked.
constinit const KnownException known_exceptions[] = {
    {&overflow_info.info, "arithmetic overflow"},
    {&underflow_info.info, "arithmetic underflow"},
    {&loss_of_precision_info.info, "loss of precision"},
    {&divide_by_zero_info.info, "divide by zero"},
    {&denormal_info.info, "denormal"},
    {&ratio_zero_denominator_info.info, "Ratio has zero denominator"},
    {&non_termination_info.info, "<<loop>>"},
    {&stack_overflow_info.info, "stack overflow"},
};

// Guards `describers`, which add_exception_describer appends to and describe_exception copies.
std::mutex describers_mutex;
std::vector<Describer> describers;

}  // namespace

// Each tag is one above the constructor's index, e.g. Overflow (index 0) gets tag 1 and
// RatioZeroDenominator (index 5) gets tag 6; the types with a single constructor use 1.
constinit const Ref arith_overflow = RTS_TAGGED(overflow_closure, 1);
constinit const Ref arith_underflow = RTS_TAGGED(underflow_closure, 2);
constinit const Ref arith_loss_of_precision = RTS_TAGGED(loss_of_precision_closure, 3);
constinit const Ref arith_divide_by_zero = RTS_TAGGED(divide_by_zero_closure, 4);
constinit const Ref arith_denormal = RTS_TAGGED(denormal_closure, 5);
constinit const Ref arith_ratio_zero_denominator = RTS_TAGGED(ratio_zero_denominator_closure, 6);
constinit const Ref non_termination = RTS_TAGGED(non_termination_closure, 1);
constinit const Ref stack_overflow = RTS_TAGGED(stack_overflow_closure, 1);

// The value travels inside the thrown LangException, held through its Root.
void raise(Ref exception) { throw LangException(exception); }

void raise_overflow() { raise(arith_overflow); }
void raise_underflow() { raise(arith_underflow); }
void raise_divide_by_zero() { raise(arith_divide_by_zero); }
void raise_non_termination() { raise(non_termination); }
void raise_stack_overflow() { raise(stack_overflow); }

void add_exception_describer(Describer d) {
  std::lock_guard<std::mutex> lock(describers_mutex);
  describers.push_back(d);
}

// Tries the fixed texts, then the describers in the order they were added, then the constructor's
// own description, and falls back to plain "exception". A value that is not evaluated skips both
// the table and the constructor case.
std::string describe_exception(Ref exception) {
  Obj* o = exception.obj();
  if (o != nullptr && exception.evaluated()) {
    const Info* i = o->info_relaxed();
    for (const KnownException& k : known_exceptions)
      if (k.info == i) return k.text;
  }
  // The describers run on a copy taken under the lock, so a slow describer, or one that adds
  // another describer, does not hold the mutex.
  std::vector<Describer> ds;
  {
    std::lock_guard<std::mutex> lock(describers_mutex);
    ds = describers;
  }
  std::string text;
  for (Describer d : ds)
    if (d(exception, text)) return text;
  if (o != nullptr && exception.evaluated() && is_constr_type(o->info_relaxed()->type()))
    return std::string("exception ") + con_desc(o->info_relaxed());
  return "exception";
}

// Text is taken only when it is finished; a copy made while another thread is still building it
// starts at kNoText and builds its own on its first what().
LangException::LangException(const LangException& other)
    : std::exception(other), value_(other.value_) {
  if (other.text_state_.load(std::memory_order_acquire) == kTextReady) {
    text_ = other.text_;
    fixed_text_ = other.fixed_text_;
    text_state_.store(kTextReady, std::memory_order_relaxed);
  }
}

LangException& LangException::operator=(const LangException& other) {
  if (this != &other) {
    value_ = other.value_;
    // The acquire load pairs with the release store in what(), so a ready text_ or fixed_text_ is
    // seen whole.
    bool ready = other.text_state_.load(std::memory_order_acquire) == kTextReady;
    text_ = ready ? other.text_ : std::string();
    fixed_text_ = ready ? other.fixed_text_ : nullptr;
    text_state_.store(ready ? kTextReady : kNoText, std::memory_order_release);
  }
  return *this;
}

namespace {

// The text as a C string shows it whole: control bytes (a NUL inside a path would end it) become
// \xHH; line breaks and tabs, which lay out call stacks, stay.
std::string escape_controls(std::string text) {
  auto is_control = [](unsigned char c) {
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
  };
  // Controls are counted first; text with none is returned as it came, with no new buffer.
  size_t n = 0;
  for (unsigned char c : text) n += is_control(c);
  if (n == 0) return text;
  std::string out;
  // Each control byte grows from one byte to four, e.g. byte 0x1b becomes the four characters
  // \x1b.
  out.reserve(text.size() + 3 * n);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (is_control(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace

const char* LangException::what() const noexcept {
  uint8_t state = text_state_.load(std::memory_order_acquire);
  if (state != kTextReady) {
    uint8_t expected = kNoText;
    // Only the thread that wins the move from kNoText to kMakingText builds the text; the others
    // take the branch below.
    if (text_state_.compare_exchange_strong(expected, kMakingText, std::memory_order_acquire)) {
      // Only this thread writes the text; the others wait below until it is published.
      try {
        // A describer may raise, or building the string may fail; each catch leaves a fixed text,
        // so what() stays noexcept.
        text_ = escape_controls(describe_exception(value()));
      } catch (const LangException&) {
        fixed_text_ = "exception (whose text raised another exception)";
      } catch (...) {
        fixed_text_ = "exception (whose text could not be made)";
      }
      // The release store publishes text_ or fixed_text_ to the readers that load with acquire,
      // and notify_all wakes the threads blocked in wait.
      text_state_.store(kTextReady, std::memory_order_release);
      text_state_.notify_all();
    } else {
      while ((state = text_state_.load(std::memory_order_acquire)) != kTextReady)
        text_state_.wait(state, std::memory_order_acquire);
    }
  }
  return fixed_text_ != nullptr ? fixed_text_ : text_.c_str();
}

/*
 * ---- Catching -----------------------------------------------------------------------------------
 */
Ref catch_(Ref action, Ref handler) {
  // The handler Ref is passed along so the CATCH frame names it; the handler is applied to the
  // exception value and a World token.
  return catching([&] { return run_io(action); },
                  [&](Ref e) { return apply<Ref>(handler, e, World{}); }, handler);
}

/*
 * ---- Panics -------------------------------------------------------------------------------------
 */
namespace {

// stdout is flushed first so the program's earlier output comes before the message. _exit ends the
// process with status 254 and runs no atexit handlers or static destructors.
[[noreturn]] void die(const char* what, const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "kiv: %s: %s\n", what, message);
  std::fflush(stderr);
  _exit(254);
}

}  // namespace

void panic(const char* message) { die("panic", message); }
void absent_error(const char* message) { die("entered an absent argument", message); }

}  // namespace rts
