// The smaller services: sparks, prompts, keeping values alive, cost centres, tracing, the
// allocation counter, and the operations this build does not offer (the interpreter's heap objects,
// capturing continuations).
#include <mutex>

#include "rts/data.hpp"
#include "rts/exception.hpp"
#include "rts/fun.hpp"
#include "rts/prim.hpp"
#include "rts/spark.hpp"

namespace rts {

namespace {

/*
 * data Unavailable = Unavailable Addr#  -- the message, a string literal
 */
constinit const auto unavailable_info = con_info("kiv-rts:Kiv.Rts.Exception.Unavailable", 0, 0, 1);

bool describe_unavailable(Ref e, std::string& text) {
  if (e.obj() == nullptr || e.obj()->info_relaxed() != &unavailable_info.info) return false;
  text = reinterpret_cast<const char*>(raw_field(e.obj(), 0));
  return true;
}

}  // namespace

void raise_unavailable(const char* message) {
  static std::once_flag once;
  std::call_once(once, [] { add_exception_describer(describe_unavailable); });
  raise(construct(&unavailable_info.info, 1, message));
}

}  // namespace rts

namespace rts::prim {

namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
// A prompt tag is an object of its own, compared by identity.
constinit const PlainInfoTable prompt_tag_table = {{0, 1, PRIM, 0}, {nullptr}};

// Whether a thunk has been evaluated (it is an indirection now) or the reference is a value.
bool eval_done(Ref r) {
  if (r.evaluated()) return true;
  uint32_t type = r.obj()->info_acquire()->type();
  return type == IND || type == IND_STATIC;
}

[[noreturn]] void no_interpreter() {
  raise_unavailable("the interpreter's heap objects are not available in this build");
}

}  // namespace

/*
 * ---- Delimited continuations --------------------------------------------------------------------
 * A prompt with no capture inside it is its action, so prompts work; a capture raises.  Capturing
 * a continuation means capturing the native C++ frames between the prompt and the capture, and
 * neither copying them nor running each prompt on a stack of its own is sound here: those frames
 * hold handlers, locks and references the collector sees only where they are.
 */
Ref newPromptTag_h(World) {
  Obj* o = alloc_atomic(kHeaderWords + 1);
  payload(o)[0] = 0;
  o->info.store(&prompt_tag_table.info, std::memory_order_release);
  return Ref::make(o, 0);
}

Ref prompt_h(Ref, Ref io, World) { return run_io(io); }

Ref control0_h(Ref, Ref, World) {
  raise_unavailable("delimited continuations (control0#) are not available in this build");
}

/*
 * ---- The interpreter ----------------------------------------------------------------------------
 */

Ref mkApUpd0_h(Ref) { no_interpreter(); }
Ref newBCO_h(Ref, Ref, Ref, Int, Ref, World) { no_interpreter(); }
std::tuple<Int, Ref> getApStackVal_h(Ref, Int) { no_interpreter(); }

/*
 * ---- Keeping alive, cost centres, tracing, allocation counter -----------------------------------
 */
Ref keepAlive_h(Ref value, Ref io, World) {
  Ref r = run_io(io);
  // The value stays in a register or on the stack, where the collector sees it, until here.
  asm volatile("" : : "r"(value.bits) : "memory");
  return r;
}

// The action runs under MAIN's stack, and the stack before is current again afterwards, also when
// it raises.  Provenance of info tables is kept by neither build: whereFrom# finds none.
Ref clearCCS_h(Ref io, World) {
#ifdef KIV_PROFILING
  CostCentreScope scope(main_ccs());
#endif
  return run_io(io);
}
Int whereFrom_h(Ref, Addr, World) { return 0; }

void traceEvent_h(Addr, World) {}
void traceMarker_h(Addr, World) {}
void traceBinaryEvent_h(Addr, Int, World) {}

void setThreadAllocationCounter_h(int64_t value, World) { set_allocation_counter(value); }

}  // namespace rts::prim

namespace rts::prim {

/*
 * ---- Sparks -------------------------------------------------------------------------------------
 * Sparks evaluated meanwhile are dropped on the way: they would fizzle.
 */
std::tuple<Int, Ref> getSpark_h(World) {
  for (;;) {
    Ref r = take_spark();
    if (r.null()) return {0, Ref{0}};
    if (!eval_done(r)) return {1, r};
  }
}

Int numSparks_h(World) { return Int(spark_pool_size()); }

}  // namespace rts::prim
