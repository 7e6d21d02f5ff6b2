// Module Kiv.Compact.
#include "Kiv/Compact.hpp"

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/values.hpp"

namespace Kiv::Compact {

using rts::Ref;
using rts::World;
namespace prim = rts::prim;
namespace KT = ::Kiv::Types;
namespace Ex = ::Kiv::Internal::Exception;

namespace {

// A Compact keeps the region in slot 0, the root in slot 1 (see getCompact) and the lock in slot
// 2. Both accessors expect an evaluated Compact.
Ref region_of(Ref c) { return Compact_field<0>(c); }
Ref lock_of(Ref c) { return Compact_field<2>(c); }
// A size argument: an Int, its 64 bits taken as they are.
uint64_t size_of(Ref box) { return uint64_t(KT::unbox_int(box)); }

// A lock is an MVar filled with unit: full means free. Taking it empties the MVar, so other
// threads block in takeMVar until it is put back.
Ref new_lock() {
  Ref lock = prim::newMVar_h(World{});
  prim::putMVar_h(lock, ::Kiv::Tuple::Unit, World{});
  return lock;
}

// The ways P runs, by the masking state found (Note [The region lock]).
Ref run_unmasked(Ref p, World) { return prim::unmaskAsyncExceptions_h(p, World{}); }
// Each wrapper re-enters the masking state the caller had, so P runs under the caller's masking
// while the lock steps around it stay masked.
Ref run_uninterruptible(Ref p, World) { return prim::maskUninterruptible_h(p, World{}); }
Ref run_interruptible(Ref p, World) { return prim::maskAsyncExceptions_h(p, World{}); }

// The handler for an exception from P puts the taken value back before rethrowing, so a failing
// step still leaves the lock free.
Ref refill_and_raise(Ref lock, Ref taken, Ref e, World) {
  prim::putMVar_h(lock, taken, World{});
  return Ex::rethrowIO(e, World{});
}

// Steps 3 to 6: take the lock, run P under catch#, put the lock back.
Ref take_run_put(Ref lock, Ref wrapped, World) {
  // The taken value is kept so that the handler and the normal path both put back the same value.
  Ref taken = prim::takeMVar_h(lock, World{});
  Ref result = prim::catch_h(wrapped, rts::closure<refill_and_raise>(lock, taken), World{});
  prim::putMVar_h(lock, taken, World{});
  return result;
}

// The inner steps.
Ref add_step(Ref region, Ref value, World) { return prim::compactAdd_h(region, value, World{}); }
Ref add_sharing_step(Ref region, Ref value, World) {
  return prim::compactAddWithSharing_h(region, value, World{});
}
// The run-time layer's size of the region, boxed as a Word.
Ref size_step(Ref region, World) { return KT::W_h(prim::compactSize_h(region, World{})); }
Ref resize_step(Ref region, uint64_t size, World) {
  prim::compactResize_h(region, size, World{});
  return ::Kiv::Tuple::Unit;
}

// Runs the add under the Compact's lock and returns a new Compact that shares the region and lock,
// rooted at the added copy; the old Compact keeps its own root.
Ref add_with(Ref c, Ref value, bool sharing) {
  c = rts::eval(c);
  Ref region = region_of(c), lock = lock_of(c);
  Ref p = sharing ? rts::closure<add_sharing_step>(region, value)
                  : rts::closure<add_step>(region, value);
  return Compact(region, locked(lock, p), lock);
}

// The text of a CompactionFailed value: the run-time layer's.
Ref failure_text(Ref e) { return kiv::make_string(rts::compaction_failed_text(rts::eval(e))); }

// Finds the run-time layer's value behind a SomeException: thrown with this record, or raised bare
// and wrapped as a foreign exception by a catch.
Ref from_exception(Ref se) {
  // The generic match on the record's type first, which finds a value thrown through this record.
  Ref m = rts::eval(Ex::Exception_default_fromException(Exception_CompactionFailed, se));
  if (m.tag() == Internal::Base::Just_con) return m;
  Ref x = rts::eval(Ex::SomeException_field<1>(rts::eval(se)));
  // A value raised bare arrives wrapped in a ForeignException. Its inner value counts only if the
  // run-time layer recognizes it as a compaction failure.
  if (x.obj()->info_relaxed() == &Ex::ForeignException_info.info) {
    Ref inner = rts::eval(Ex::ForeignException_field<0>(x));
    if (rts::is_compaction_failed(inner)) return Internal::Base::Just(inner);
  }
  return Internal::Base::Nothing;
}

}  // namespace

// Runs P while holding the lock. State 0 (unmasked) needs maskAsyncExceptions around the lock
// steps; states 1 and 2 are already masked, so the steps run as they are.
Ref locked(Ref lock, Ref p) {
  int64_t state = prim::getMaskingState_h(World{});
  Ref wrapped = state == 0   ? rts::closure<run_unmasked>(p)
                : state == 1 ? rts::closure<run_uninterruptible>(p)
                             : rts::closure<run_interruptible>(p);
  Ref steps = rts::closure<take_run_put>(lock, wrapped);
  if (state == 0) return prim::maskAsyncExceptions_h(steps, World{});
  return rts::run_io(steps);
}

// A fresh Compact gets a new, full lock. The first add takes no lock, since the region has only
// just been created here. Only a share value of True picks the sharing copy.
Ref compactSized(Ref size, Ref share, Ref value, World) {
  Ref region = prim::compactNew_h(size_of(size), World{});
  Ref root = rts::eval(share).tag() == KT::True_con
                 ? prim::compactAddWithSharing_h(region, value, World{})
                 : prim::compactAdd_h(region, value, World{});
  return Compact(region, root, new_lock());
}

namespace {
// A static boxed Int holding the default size, used by compact and compactWithSharing alike.
constinit const rts::StaticObj<1> default_size{&KT::I_h_info.info, {kDefaultRegionSize}};
}  // namespace

Ref compact(Ref value, World) {
  return compactSized(RTS_TAGGED(default_size, KT::I_h_tag), KT::False, value, World{});
}

Ref compactWithSharing(Ref value, World) {
  return compactSized(RTS_TAGGED(default_size, KT::I_h_tag), KT::True, value, World{});
}

// Evaluates both the Compact and its root, so the caller gets the root already evaluated.
Ref getCompact(Ref c) { return rts::eval(Compact_field<1>(rts::eval(c))); }

Ref compactAdd(Ref c, Ref value, World) { return add_with(c, value, false); }
Ref compactAddWithSharing(Ref c, Ref value, World) { return add_with(c, value, true); }

// The size is read under the lock, so it never falls in the middle of an add or resize on the same
// Compact.
Ref compactSize(Ref c, World) {
  c = rts::eval(c);
  return locked(lock_of(c), rts::closure<size_step>(region_of(c)));
}

Ref compactResize(Ref c, Ref size, World) {
  c = rts::eval(c);
  // The size is unboxed before the lock is taken, so evaluating the argument never runs while the
  // lock is held.
  uint64_t n = size_of(size);
  return locked(lock_of(c), rts::closure<resize_step>(region_of(c), n));
}

// Takes no lock: it evaluates the value and asks whether that object lies in this region; only a
// result of 1 gives True.
Ref inCompact(Ref c, Ref value, World) {
  c = rts::eval(c);
  Ref v = rts::eval(value);
  return KT::box_bool(prim::compactContains_h(region_of(c), v, World{}) == 1);
}

// Asks whether the evaluated value lies in any region at all, not just in one Compact's.
Ref isCompact(Ref value, World) {
  Ref v = rts::eval(value);
  return KT::box_bool(prim::compactContainsAny_h(v, World{}) == 1);
}

// Wraps an existing region and root with a fresh lock, so Compacts built this way from the same
// region do not share a lock.
Ref mkCompact(Ref region, Ref root, World) { return Compact(region, root, new_lock()); }

constinit const Ref compact_closure = RTS_FUN(compact);
constinit const Ref compactWithSharing_closure = RTS_FUN(compactWithSharing);
constinit const Ref compactSized_closure = RTS_FUN(compactSized);
constinit const Ref getCompact_closure = RTS_FUN(getCompact);
constinit const Ref compactAdd_closure = RTS_FUN(compactAdd);
constinit const Ref compactAddWithSharing_closure = RTS_FUN(compactAddWithSharing);
constinit const Ref compactSize_closure = RTS_FUN(compactSize);
constinit const Ref compactResize_closure = RTS_FUN(compactResize);
constinit const Ref inCompact_closure = RTS_FUN(inCompact);
constinit const Ref isCompact_closure = RTS_FUN(isCompact);
constinit const Ref mkCompact_closure = RTS_FUN(mkCompact);

// Showing a CompactionFailed gives the run-time layer's text for it.
KIV_SHOW_RECORD(Show_CompactionFailed, failure_text);

extern const rts::StaticObj<5> Exception_CompactionFailed_closure;
// The record holds the type constructor, the Show record, then the to-exception, from-exception
// and display functions. The two templates take this record's own address, which is why it is
// declared extern just above.
constinit const rts::StaticObj<5> Exception_CompactionFailed_closure{
    &Ex::C_Exception_info.info,
    {RTS_TAGGED(S_tcCompactionFailed_closure, KT::TyCon_tag).bits, KIV_R(Show_CompactionFailed),
     KIV_F(&Ex::detail::to_exception<&Exception_CompactionFailed_closure>), KIV_F(from_exception),
     KIV_F(&Ex::detail::display_exception<&Exception_CompactionFailed_closure>)}};
constinit const Ref Exception_CompactionFailed =
    RTS_TAGGED(Exception_CompactionFailed_closure, Ex::C_Exception_tag);

}  // namespace Kiv::Compact
