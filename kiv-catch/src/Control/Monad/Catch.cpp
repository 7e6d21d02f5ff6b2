// Module Control.Monad.Catch: the class records, ExitCase and Handler, the call sites, and the
// instances of the base computation types (Note [Class records] in Catch.hpp).
#include "Control/Monad/Catch.hpp"

#include <exception>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/ST.hpp"
#include "Kiv/Internal/STM.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Control::Monad::Catch {

namespace Ex = Kiv::Internal::Exception;
namespace KB = Kiv::Internal::Base;
namespace Show = Kiv::Internal::Show;

// Each selector is the accessor declared in the header for one field of a class record, by index:
// index 0 is always the superclass record, and the class's own operations follow in the order of
// Note [Class records].
KIV_SELECTOR(S_p1MonadThrow, 0);
KIV_SELECTOR(throwM, 1);
KIV_SELECTOR(S_p1MonadCatch, 0);
KIV_SELECTOR(catch_, 1);
KIV_SELECTOR(S_p1MonadMask, 0);
KIV_SELECTOR(mask, 1);
KIV_SELECTOR(uninterruptibleMask, 2);
KIV_SELECTOR(generalBracket, 3);

// ---- Call sites ---------------------------------------------------------------------------------

#define CATCH_SITE(id, fn, line, c1, c2)                    \
  KIV_CALL_SITE(id, fn, "kiv-catch", "Control.Monad.Catch", \
                "libraries/kiv-catch/src/Control/Monad/Catch", line, c1, line, c2)

namespace {
// Each site names the function called and its source span: one line, given as both start and end
// line, with its start and end columns. The macro makes the `_stack_closure`, `_texts` and
// `_loc_closure` objects used below.
CATCH_SITE(throwIOSite, "throwIO", 308, 12, 36);       // MonadThrow IO throwM
CATCH_SITE(bracketRethrowSite, "throwM", 318, 7, 13);  // MonadMask IO generalBracket, rethrow
CATCH_SITE(throwIOSiteST, "throwIO", 323, 27, 51);     // MonadThrow (ST s) throwM
CATCH_SITE(catchIfSite, "throwM", 735, 73, 79);        // catchIf, rethrow
CATCH_SITE(catchJustSite, "throwM", 741, 61, 67);      // catchJust, rethrow
CATCH_SITE(tryJustSite, "throwM", 774, 73, 79);        // tryJust, rethrow
CATCH_SITE(catchesSite, "throwM", 786, 30, 36);        // catches, rethrow
CATCH_SITE(onExceptionSite, "throwM", 797, 84, 90);    // onException, rethrow

// cs with the entry of a site pushed, unless cs is frozen.  The site is given by its one-entry
// stack, which holds its label and location.
template <const rts::StaticObj<3>* Site>
rts::Ref push_entry(rts::Ref cs) {
  // Entry 0 of the site's one-entry stack is passed as the label and entry 1 as the location.
  // push_site is the one that tests whether cs is frozen.
  return Kiv::Internal::Stack::push_site(rts::Ref{Site->payload[0]}, rts::Ref{Site->payload[1]},
                                         cs);
}

// The same, suspended until the callee demands the stack.
template <const rts::StaticObj<3>* Site>
inline rts::Ref pushed(rts::Ref cs) {
  // The push is done only when the suspended stack is forced, so a callee that never reads the
  // stack never causes it.
  return rts::thunk<push_entry<Site>>(cs);
}

// The rethrow of the IO bracket: "throwM" (line 318), then "throwIO" (line 308) on top.
rts::Ref push_bracket_rethrow(rts::Ref cs) {
  // The inner call pushes the bracket's "throwM" entry first, so "throwIO" ends on top: the stack
  // reads throwIO, throwM, then cs, as if throwM of IO had been called from the bracket.
  return push_entry<&throwIOSite_stack_closure>(push_entry<&bracketRethrowSite_stack_closure>(cs));
}
}  // namespace

// Both refer to objects CATCH_SITE made for throwIOSite. The location is tagged with the SrcLoc
// constructor tag and the name is left untagged.
constinit const rts::Ref throwIOSiteName = RTS_UNTAGGED(throwIOSite_texts::fn_closure);
constinit const rts::Ref throwIOSiteLoc =
    RTS_TAGGED(throwIOSite_loc_closure, Kiv::Internal::Stack::SrcLoc_tag);

namespace {

// Boxed Ints for showsPrec. 0 is used for top-level show and shows. 11 is the precedence of a
// constructor argument, which makes compound or negative values parenthesize themselves.
constinit const rts::StaticObj<1> int0_closure{&Kiv::Types::I_h_info.info, {0}};
constinit const rts::StaticObj<1> int11_closure{&Kiv::Types::I_h_info.info, {11}};
constinit const rts::Ref kPrec0 = RTS_TAGGED(int0_closure, Kiv::Types::I_h_tag);
constinit const rts::Ref kPrec11 = RTS_TAGGED(int11_closure, Kiv::Types::I_h_tag);

using Kiv::CString::lit_append;

}  // namespace

// ---- Show (ExitCase b) --------------------------------------------------------------------------

namespace {

// The text of the exception held by a SomeException at precedence 11, then `tail`.
rts::Ref shows_held_exception(rts::Ref se, rts::Ref tail) {
  // The value is evaluated so the constructor's two fields can be read. Field 0 is the Exception
  // record of the held value and field 1 is the value itself.
  se = rts::eval(se);
  // The second superclass of the Exception record is the Show record, which is used to print the
  // held value.
  rts::Ref show = Ex::S_p2Exception(Ex::SomeException_field<0>(se));
  return rts::apply(Show::showsPrec(show), kPrec11, Ex::SomeException_field<1>(se), tail);
}

// showsPrec for ExitCase. For example, p = 11 and ExitCaseSuccess (-5) give "(ExitCaseSuccess
// (-5))", while p = 0 gives "ExitCaseSuccess (-5)".
rts::Ref exit_case_shows_prec(rts::Ref show_b, rts::Ref p, rts::Ref ec, rts::Ref s) {
  ec = rts::eval(ec);
  // ExitCaseAbort has no fields, so it is tested before the precedence and never gets parentheses.
  if (ec.tag() == ExitCaseAbort_con) return lit_append("ExitCaseAbort", s);
  bool parens = Kiv::Types::unbox_int(p) >= 11;
  // The output is built from the end backwards. The closing paren goes in front of s before the
  // field's text is placed in front of it.
  rts::Ref tail = parens ? lit_append(")", s) : s;
  // The field's text is suspended, so the constructor name can be consumed before the field is
  // shown.
  rts::Ref text = ec.tag() == ExitCaseSuccess_con
                      ? lit_append("ExitCaseSuccess ",
                                   rts::suspend_apply(Show::showsPrec_closure, show_b, kPrec11,
                                                      ExitCaseSuccess_field<0>(ec), tail))
                      : lit_append("ExitCaseException ", rts::thunk<shows_held_exception>(
                                                             ExitCaseException_field<0>(ec), tail));
  return parens ? lit_append("(", text) : text;
}

// ExitCaseAbort's text is one static thunk, which show returns for every Abort value instead of
// building a new string.
rts::Ref abort_text() { return lit_append("ExitCaseAbort", Kiv::Types::Nil); }
constinit rts::StaticThunk abort_text_closure = rts::static_thunk<abort_text>();

// ec is evaluated here only to spot Abort. Every other case goes through precedence 0 with an
// empty tail.
rts::Ref exit_case_show(rts::Ref show_b, rts::Ref ec) {
  ec = rts::eval(ec);
  if (ec.tag() == ExitCaseAbort_con) return RTS_UNTAGGED(abort_text_closure);
  return exit_case_shows_prec(show_b, kPrec0, ec, Kiv::Types::Nil);
}

rts::Ref exit_case_shows(rts::Ref show_b, rts::Ref ec, rts::Ref s) {
  return exit_case_shows_prec(show_b, kPrec0, ec, s);
}

// showList joins the elements with the generic list shower, using shows for each element; for
// example "[ExitCaseAbort,ExitCaseSuccess 1]".
rts::Ref exit_case_show_list(rts::Ref show_b, rts::Ref xs, rts::Ref s) {
  return Show::showList__(rts::closure<exit_case_shows>(show_b), xs, s);
}

}  // namespace

// The record fields are in the order showsPrec, show, showList, and each one captures b's Show
// record.
rts::Ref Show_ExitCase(rts::Ref show_b) {
  return Show::C_Show(rts::closure<exit_case_shows_prec>(show_b),
                      rts::closure<exit_case_show>(show_b),
                      rts::closure<exit_case_show_list>(show_b));
}
constinit const rts::Ref Show_ExitCase_closure = RTS_FUN(Show_ExitCase);

// ---- Functor (Handler m) ------------------------------------------------------------------------

namespace {

// return (f r)
rts::Ref return_applied(rts::Ref monad, rts::Ref f, rts::Ref r) {
  // f r is suspended, so f is applied only when the returned value is demanded.
  return rts::apply(KB::return_(monad), rts::suspend_apply(f, r));
}
// h x >>= return . f
rts::Ref mapped_handler(rts::Ref monad, rts::Ref f, rts::Ref h, rts::Ref x) {
  // h x stays suspended until bind demands it. The continuation applies return to f of the result.
  return rts::apply(KB::op_gt_gt_eq(monad), rts::suspend_apply(h, x),
                    rts::closure<return_applied>(monad, f));
}
// h x >> ret
rts::Ref replaced_handler(rts::Ref monad, rts::Ref ret, rts::Ref h, rts::Ref x) {
  return rts::apply(KB::op_gt_gt(monad), rts::suspend_apply(h, x), ret);
}
// This is the return c that <$ puts after a handler.
rts::Ref return_of(rts::Ref monad, rts::Ref c) { return rts::apply(KB::return_(monad), c); }

rts::Ref handler_fmap(rts::Ref monad, rts::Ref f, rts::Ref handler) {
  // The handler is evaluated to read its fields. Field 0 is the Exception record that decides
  // which exceptions the handler accepts, and it is copied over unchanged. Only field 1, the
  // function, is wrapped.
  handler = rts::eval(handler);
  rts::Ref h = Handler_field<1>(handler);
  return Handler(Handler_field<0>(handler), rts::closure<mapped_handler>(monad, f, h));
}
rts::Ref handler_replace(rts::Ref monad, rts::Ref c, rts::Ref handler) {
  handler = rts::eval(handler);
  rts::Ref ret = rts::thunk<return_of>(monad, c);  // shared by every use of the new handler
  rts::Ref h = Handler_field<1>(handler);
  return Handler(Handler_field<0>(handler), rts::closure<replaced_handler>(monad, ret, h));
}

}  // namespace

// The Functor record holds fmap then <$, and both capture m's Monad record.
rts::Ref Functor_Handler(rts::Ref monad) {
  return KB::C_Functor(rts::closure<handler_fmap>(monad), rts::closure<handler_replace>(monad));
}
constinit const rts::Ref Functor_Handler_closure = RTS_FUN(Functor_Handler);

// ---- IO -----------------------------------------------------------------------------------------

namespace {

// This picks at compile time which release call and which result io_bracket produces, so
// ResourceOnly neither builds an ExitCase nor a pair.
enum class IoRelease { WithExitCase, ResourceOnly };

// f applied to the arguments and the world token, through the function's own entry when it takes
// exactly these (rts::call_exact), as run_action runs an action of the token alone.
template <class... As>
inline rts::Ref run_step(rts::Ref f, As... args) {
  return rts::call_exact(f, args..., rts::World{});
}

// The masking state `inner` for a scope, and `outer` again when it ends; the thread's flags are
// touched only when the two differ.
class StateScope {
 public:
  // inner is entered here and outer is put back by the destructor. Equal states give a scope that
  // does nothing.
  StateScope(rts::MaskState outer, rts::MaskState inner) : outer_(outer), inner_(inner) {
    if (outer_ != inner_) rts::set_mask_state(inner_);
  }
  // Copying is deleted so the state is put back only once per scope.
  StateScope(const StateScope&) = delete;
  StateScope& operator=(const StateScope&) = delete;
  // The destructor also runs while an exception unwinds, so the state is put back on every way out
  // of the scope.
  ~StateScope() {
    if (outer_ != inner_) rts::set_mask_state(outer_);
  }

 private:
  rts::MaskState outer_, inner_;
};

// The IO bracket (Note [IO masking] in Catch.hpp).  WithExitCase is generalBracket.  ResourceOnly
// is what bracket makes of it: a release that ignores the exit case, and the use step's value
// rather than the pair, which it would select at once; the same steps, without building the exit
// case and the pair.
template <IoRelease Mode>
rts::Ref io_bracket(rts::Ref cs, rts::Ref acquire, rts::Ref release, rts::Ref use) {
  // found is the state of the caller; restore means running in this state again. See the table in
  // Note [IO masking].
  rts::MaskState found = rts::mask_state();
  // Unmasked becomes MaskedInterruptible. Either masked state is kept as it is, so an
  // uninterruptible caller stays uninterruptible.
  rts::MaskState masked =
      found == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible : found;
  // outer covers acquire, the release call and the rethrow, and it puts found back on any exit,
  // including the two rethrows below.
  StateScope outer(found, masked);
  // If acquire raises, control leaves here before use or release runs, and outer unmasks again.
  rts::Ref r = KB::run_action(acquire);
  // Both start null. After the block, a non-null raised means use raised a language exception, and
  // b is read only when neither raised nor foreign is set.
  rts::Ref b{0};
  rts::Ref raised{0};
  std::exception_ptr foreign;
  {
    // The frame made from release lives only for the block that runs use. It is gone before
    // release itself is called below.
    rts::FrameGuard frame(rts::ctx(), rts::catch_frame_info(), release.bits);
    try {
      // restored puts use back in the caller's state. Its destructor runs before either catch
      // clause is entered, so both clauses and everything after them run masked again.
      StateScope restored(masked, found);
      b = run_step(use, r);
    } catch (const rts::LangException& e) {
      // Only the raised value is kept here. Release runs after the frame and the try block are
      // gone.
      raised = e.value();
    } catch (...) {
      // Any other C++ exception is kept whole so it can be rethrown after release.
      foreign = std::current_exception();
    }
  }
  if (foreign) {
    // A C++ exception (a toolkit reader's std::invalid_argument, std::bad_alloc): no exception
    // value to hand over, so the exit case is ExitCaseAbort; the exception leaves unchanged.
    if constexpr (Mode == IoRelease::WithExitCase)
      run_step(release, r, ExitCaseAbort);
    else
      run_step(release, r);
    // The same exception object is rethrown, and outer's destructor restores found as it
    // propagates.
    std::rethrow_exception(foreign);
  }
  if (!raised.null()) {
    // Still masked, as a handler runs; an exception of release leaves instead of se.
    rts::Ref se = Ex::some_exception(raised);
    // If release raises here, that exception propagates past this point, and se is never raised
    // again.
    if constexpr (Mode == IoRelease::WithExitCase)
      run_step(release, r, ExitCaseException(se));
    else
      run_step(release, r);
    // se is raised as a SomeException. The two site entries are pushed only when the stack is
    // demanded.
    Ex::throwIO(rts::thunk<push_bracket_rethrow>(cs), Ex::Exception_SomeException, se,
                rts::World{});
  }
  if constexpr (Mode == IoRelease::WithExitCase) {
    // Release's own result c is the second part of the pair.
    rts::Ref c = run_step(release, r, ExitCaseSuccess(b));
    return Kiv::Tuple::Tuple2(b, c);
  } else {
    // Release's result is dropped and use's value is the whole result.
    run_step(release, r);
    return b;
  }
}

}  // namespace

// The "throwIO" site entry is pushed on cs only when demanded, and not at all when cs is frozen.
rts::Ref MonadThrow_IO_throwM(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World) {
  return Ex::throwIO(pushed<&throwIOSite_stack_closure>(cs), d, x, rts::World{});
}

// IO's catch, mask and uninterruptibleMask ignore cs and pass straight to the base exception
// primitives.
rts::Ref MonadCatch_IO_catch(rts::Ref, rts::Ref d, rts::Ref act, rts::Ref h, rts::World) {
  return Ex::catch_(d, act, h, rts::World{});
}

rts::Ref MonadMask_IO_mask(rts::Ref, rts::Ref body, rts::World) {
  return Ex::mask(body, rts::World{});
}

rts::Ref MonadMask_IO_uninterruptibleMask(rts::Ref, rts::Ref body, rts::World) {
  return Ex::uninterruptibleMask(body, rts::World{});
}

rts::Ref MonadMask_IO_generalBracket(rts::Ref cs, rts::Ref acquire, rts::Ref release, rts::Ref use,
                                     rts::World) {
  return io_bracket<IoRelease::WithExitCase>(cs, acquire, release, use);
}

// Each record has its superclass record as field 0 and then its operations; the field count is 2
// or 4. bracket compares addresses against the MonadMask_IO object.
KIV_STATIC_RECORD(MonadThrow_IO, C_MonadThrow, 2, KIV_R(KB::Monad_IO), KIV_F(MonadThrow_IO_throwM));
KIV_STATIC_RECORD(MonadCatch_IO, C_MonadCatch, 2, KIV_R(MonadThrow_IO), KIV_F(MonadCatch_IO_catch));
KIV_STATIC_RECORD(MonadMask_IO, C_MonadMask, 4, KIV_R(MonadCatch_IO), KIV_F(MonadMask_IO_mask),
                  KIV_F(MonadMask_IO_uninterruptibleMask), KIV_F(MonadMask_IO_generalBracket));

// ---- ST, Maybe, lists, Q ------------------------------------------------------------------------

rts::Ref MonadThrow_ST_throwM(rts::Ref cs, rts::Ref d, rts::Ref x, rts::World) {
  // ST raises through throwIO as IO does, but pushes its own site, the one recorded for the ST
  // instance.
  return Ex::throwIO(pushed<&throwIOSiteST_stack_closure>(cs), d, x, rts::World{});
}

namespace {
// cs, d and x are all ignored, so the exception value is never evaluated.
rts::Ref nothing_throw(rts::Ref, rts::Ref, rts::Ref) { return KB::Nothing; }
rts::Ref nil_throw(rts::Ref, rts::Ref, rts::Ref) { return Kiv::Types::Nil; }

// show x with the Show record reached from d.
rts::Ref shown_exception(rts::Ref d, rts::Ref x) {
  // The Exception record's Show superclass is used, so the message is show x.
  return rts::apply(Show::show(Ex::S_p2Exception(d)), x);
}
}  // namespace

rts::Ref MonadThrow_Q_throwM(rts::Ref, rts::Ref d, rts::Ref x) {
  // fail of Q receives the message as a thunk, so x is shown only when the failure message is
  // demanded.
  return rts::apply(KB::fail(Quote::MonadFail_Q), rts::thunk<shown_exception>(d, x));
}

KIV_STATIC_RECORD(MonadThrow_ST, C_MonadThrow, 2, KIV_R(Kiv::Internal::ST::Monad_ST),
                  KIV_F(MonadThrow_ST_throwM));
KIV_STATIC_RECORD(MonadThrow_Maybe, C_MonadThrow, 2, KIV_R(KB::Monad_Maybe), KIV_F(nothing_throw));
KIV_STATIC_RECORD(MonadThrow_List, C_MonadThrow, 2, KIV_R(KB::Monad_List), KIV_F(nil_throw));
KIV_STATIC_RECORD(MonadThrow_Q, C_MonadThrow, 2, KIV_R(Quote::Monad_Q), KIV_F(MonadThrow_Q_throwM));

// ---- STM ----------------------------------------------------------------------------------------

namespace {
// toException d x: x wrapped as a SomeException through its Exception record.
rts::Ref converted(rts::Ref d, rts::Ref x) { return rts::apply(Ex::toException(d), x); }

// The handler catchSTM# runs for a raised value: h of what d accepts; anything else raised again.
rts::Ref stm_handler(rts::Ref d, rts::Ref h, rts::Ref raised, rts::World) {
  // The raised value is turned into a SomeException and offered to d's fromException. Nothing
  // means d does not accept it.
  rts::Ref m = rts::eval(rts::apply(Ex::fromException(d), Ex::some_exception(raised)));
  // The value that catchSTM# raised is raised again unchanged, not the SomeException built from
  // it.
  if (m.tag() == KB::Nothing_con) rts::prim::raiseIO_h(raised, rts::World{});
  // On a match, h gets the value d extracted, and the result is run as an STM step with the world
  // token.
  return rts::apply(h, KB::Just_field<0>(m), rts::World{});
}
}  // namespace

rts::Ref MonadThrow_STM_throwM(rts::Ref, rts::Ref d, rts::Ref x, rts::World) {
  // The conversion is a thunk, so toException runs only if the raised value is demanded.
  rts::prim::raiseIO_h(rts::thunk<converted>(d, x), rts::World{});
}

rts::Ref MonadCatch_STM_catch(rts::Ref, rts::Ref d, rts::Ref act, rts::Ref h, rts::World) {
  // cs is ignored. d and h are captured in the handler closure given to catchSTM#.
  return rts::prim::catchSTM_h(act, rts::closure<stm_handler>(d, h), rts::World{});
}

KIV_STATIC_RECORD(MonadThrow_STM, C_MonadThrow, 2, KIV_R(Kiv::Internal::STM::Monad_STM),
                  KIV_F(MonadThrow_STM_throwM));
KIV_STATIC_RECORD(MonadCatch_STM, C_MonadCatch, 2, KIV_R(MonadThrow_STM),
                  KIV_F(MonadCatch_STM_catch));

// ---- Either SomeException -----------------------------------------------------------------------

rts::Ref MonadThrow_Either_SomeException_throwM(rts::Ref, rts::Ref d, rts::Ref x) {
  // The exception is converted lazily. cs is ignored and nothing is raised.
  return KB::Left(rts::thunk<converted>(d, x));
}

rts::Ref MonadCatch_Either_SomeException_catch(rts::Ref, rts::Ref d, rts::Ref v, rts::Ref h) {
  // The value is evaluated to see which constructor it has. A Right is returned as it is, and the
  // handler never runs.
  v = rts::eval(v);
  if (v.tag() == KB::Right_con) return v;
  // The Left field already holds a SomeException, so only fromException d is applied.
  rts::Ref m = rts::eval(rts::apply(Ex::fromException(d), KB::Left_field<0>(v)));
  // A rejected exception gives back the original Left, so the handler's type never changes what
  // the caller sees.
  if (m.tag() == KB::Nothing_con) return v;
  return rts::apply(h, KB::Just_field<0>(m));
}

namespace {
rts::Ref identity(rts::Ref x) { return x; }

// The Either bracket: acquire, use and release evaluated in order; the first Left met ends it,
// except that use's Left still runs release, whose own Left then wins.
rts::Ref either_bracket(rts::Ref acquire, rts::Ref release, rts::Ref use) {
  acquire = rts::eval(acquire);
  // A Left from acquire ends everything: neither use nor release runs.
  if (acquire.tag() == KB::Left_con) return acquire;
  rts::Ref r = KB::Right_field<0>(acquire);
  rts::Ref used = rts::eval(rts::apply(use, r));
  if (used.tag() == KB::Left_con) {
    // Release sees the exception from use's Left. For example, use = Left e1 with release Right ()
    // gives Left e1, while release Left e2 gives Left e2.
    rts::Ref released =
        rts::eval(rts::apply(release, r, ExitCaseException(KB::Left_field<0>(used))));
    // A Right from release is dropped here, since use's Left is returned.
    return released.tag() == KB::Left_con ? released : used;
  }
  rts::Ref b = KB::Right_field<0>(used);
  // On success, release gets ExitCaseSuccess b. A Left from it replaces the result, otherwise the
  // result is Right (b, c).
  rts::Ref released = rts::eval(rts::apply(release, r, ExitCaseSuccess(b)));
  if (released.tag() == KB::Left_con) return released;
  return KB::Right(Kiv::Tuple::Tuple2(b, KB::Right_field<0>(released)));
}

// The operations of the records built from the evidence: evaluate it, then do as the static ones.
rts::Ref evidence_monad(rts::Ref ev) {
  // Forcing the evidence is the only use of ev. The static records and operations then do the
  // work.
  Kiv::Types::eq_sel(ev);
  return KB::Monad_Either;
}
rts::Ref evidence_throw_record(rts::Ref ev) {
  Kiv::Types::eq_sel(ev);
  return MonadThrow_Either_SomeException;
}
rts::Ref evidence_catch_record(rts::Ref ev) {
  Kiv::Types::eq_sel(ev);
  return MonadCatch_Either_SomeException;
}
rts::Ref evidence_throw(rts::Ref ev, rts::Ref cs, rts::Ref d, rts::Ref x) {
  Kiv::Types::eq_sel(ev);
  return MonadThrow_Either_SomeException_throwM(cs, d, x);
}
rts::Ref evidence_catch(rts::Ref ev, rts::Ref cs, rts::Ref d, rts::Ref v, rts::Ref h) {
  Kiv::Types::eq_sel(ev);
  return MonadCatch_Either_SomeException_catch(cs, d, v, h);
}
rts::Ref evidence_bracket(rts::Ref ev, rts::Ref, rts::Ref acquire, rts::Ref release, rts::Ref use) {
  Kiv::Types::eq_sel(ev);
  return either_bracket(acquire, release, use);
}
}  // namespace

// There are no masking states here, so restore is the identity and body runs directly. cs is
// ignored.
rts::Ref MonadMask_Either_mask(rts::Ref, rts::Ref body) {
  return rts::apply(body, RTS_FUN(identity));
}

KIV_STATIC_RECORD(MonadThrow_Either_SomeException, C_MonadThrow, 2, KIV_R(KB::Monad_Either),
                  KIV_F(MonadThrow_Either_SomeException_throwM));
KIV_STATIC_RECORD(MonadCatch_Either_SomeException, C_MonadCatch, 2,
                  KIV_R(MonadThrow_Either_SomeException),
                  KIV_F(MonadCatch_Either_SomeException_catch));

rts::Ref MonadThrow_Either(rts::Ref ev) {
  // A fresh record is built for each evidence. Its superclass field is a thunk, so the evidence is
  // forced when that field is first demanded, or when an operation runs.
  return C_MonadThrow(rts::thunk<evidence_monad>(ev), rts::closure<evidence_throw>(ev));
}
rts::Ref MonadCatch_Either(rts::Ref ev) {
  return C_MonadCatch(rts::thunk<evidence_throw_record>(ev), rts::closure<evidence_catch>(ev));
}
rts::Ref MonadMask_Either(rts::Ref ev) {
  // mask and uninterruptibleMask share one function, and the bracket is either_bracket after the
  // evidence has been forced.
  return C_MonadMask(rts::thunk<evidence_catch_record>(ev), RTS_FUN(MonadMask_Either_mask),
                     RTS_FUN(MonadMask_Either_mask), rts::closure<evidence_bracket>(ev));
}
constinit const rts::Ref MonadThrow_Either_closure = RTS_FUN(MonadThrow_Either);
constinit const rts::Ref MonadCatch_Either_closure = RTS_FUN(MonadCatch_Either);
constinit const rts::Ref MonadMask_Either_closure = RTS_FUN(MonadMask_Either);

// ---- Combinators --------------------------------------------------------------------------------

namespace {

using Kiv::Internal::Stack::FreezeCallStack;
namespace IOE = Kiv::Internal::IO::Exception;

// Freezing stops later pushes. Combinators freeze once per layer they call through, giving the F1,
// F2 and F3 counts in the header.
inline rts::Ref frozen(rts::Ref cs) { return FreezeCallStack(cs); }

// The Monad record reached from a MonadCatch / MonadMask record through the superclass fields.
inline rts::Ref monad_of_catch(rts::Ref catch_rec) {
  // Superclass chain: MonadMask to MonadCatch to MonadThrow to Monad. Each step evaluates a
  // record.
  return S_p1MonadThrow(S_p1MonadCatch(catch_rec));
}
inline rts::Ref monad_of_mask(rts::Ref mask_rec) { return monad_of_catch(S_p1MonadMask(mask_rec)); }

// throwM of the MonadThrow record reached from a MonadCatch record.
inline rts::Ref rethrow(rts::Ref catch_rec, rts::Ref cs, rts::Ref d, rts::Ref e) {
  // This raises e again through throwM of the MonadThrow superclass, with cs as given, in the same
  // computation type as the catch.
  return rts::apply(throwM(S_p1MonadCatch(catch_rec)), cs, d, e);
}

// \_ -> x
rts::Ref constant(rts::Ref x, rts::Ref) { return x; }
// return ()
rts::Ref return_unit(rts::Ref monad) { return rts::apply(KB::return_(monad), Kiv::Tuple::Unit); }
// \r -> return (Right r), \e -> return (Left e)
rts::Ref return_right(rts::Ref monad, rts::Ref r) {
  return rts::apply(KB::return_(monad), KB::Right(r));
}
rts::Ref return_left(rts::Ref monad, rts::Ref e) {
  return rts::apply(KB::return_(monad), KB::Left(e));
}
// \pair -> return (fst pair), the component selected when demanded
rts::Ref return_first(rts::Ref monad, rts::Ref pair) {
  // A selector thunk is used, so the pair is not taken apart until the first component is
  // demanded.
  return rts::apply(KB::return_(monad), rts::selector(Kiv::Tuple::Tuple2_slot[0], pair));
}

// The handler of catchIf.
rts::Ref catch_if_handler(rts::Ref catch_rec, rts::Ref cs, rts::Ref d, rts::Ref p, rts::Ref h,
                          rts::Ref e) {
  // The handler captured the combinator's own cs, not the frozen one passed to catch, so the
  // rethrow pushes the "throwM" site onto the caller's stack. When cs is already frozen, as from
  // handleIf, nothing is added.
  if (rts::eval(rts::apply(p, e)).tag() == Kiv::Types::True_con) return rts::apply(h, e);
  return rethrow(catch_rec, pushed<&catchIfSite_stack_closure>(cs), d, e);
}

// The handler of catchJust.
rts::Ref catch_just_handler(rts::Ref catch_rec, rts::Ref cs, rts::Ref d, rts::Ref sel, rts::Ref h,
                            rts::Ref e) {
  rts::Ref m = rts::eval(rts::apply(sel, e));
  // sel's Just field, not e itself, is what h receives.
  if (m.tag() == KB::Just_con) return rts::apply(h, KB::Just_field<0>(m));
  return rethrow(catch_rec, pushed<&catchJustSite_stack_closure>(cs), d, e);
}

// The handler of tryJust.
rts::Ref try_just_handler(rts::Ref catch_rec, rts::Ref cs, rts::Ref d, rts::Ref sel, rts::Ref e) {
  rts::Ref m = rts::eval(rts::apply(sel, e));
  if (m.tag() == KB::Just_con)
    return rts::apply(KB::return_(monad_of_catch(catch_rec)), KB::Left(KB::Just_field<0>(m)));
  return rethrow(catch_rec, pushed<&tryJustSite_stack_closure>(cs), d, e);
}

// catches: one step of the fold over the handlers, and the handler that runs the fold.
rts::Ref catches_step(rts::Ref se, rts::Ref handler, rts::Ref rest) {
  // This is foldr's combining step. It tests handler against se and returns rest only when the
  // handler's Exception record rejects se, so later handlers are consulted only then.
  handler = rts::eval(handler);
  rts::Ref m = rts::eval(rts::apply(Ex::fromException(Handler_field<0>(handler)), se));
  if (m.tag() == KB::Just_con) return rts::apply(Handler_field<1>(handler), KB::Just_field<0>(m));
  return rest;
}
rts::Ref catches_rethrow(rts::Ref catch_rec, rts::Ref cs, rts::Ref se) {
  // No handler matched, so se is raised again as a SomeException, with the catches site pushed on
  // the captured cs.
  return rethrow(catch_rec, pushed<&catchesSite_stack_closure>(cs), Ex::Exception_SomeException,
                 se);
}
rts::Ref catches_handler(rts::Ref foldable, rts::Ref catch_rec, rts::Ref cs, rts::Ref handlers,
                         rts::Ref se) {
  // none is the end value of the fold, and it is reached only if every handler rejects. For
  // example, handlers of ArithException and IOException with an IOException raised: the first step
  // gives rest, and the second step runs its handler.
  rts::Ref none = rts::thunk<catches_rethrow>(catch_rec, cs, se);
  return rts::apply(Kiv::Internal::Foldable::foldr(foldable), rts::closure<catches_step>(se), none,
                    handlers);
}

// The handler of onException: what >> throwM se.
rts::Ref on_exception_handler(rts::Ref catch_rec, rts::Ref cs, rts::Ref what, rts::Ref se) {
  // The rethrow is suspended, so it runs only after what has run. If what itself raises, that
  // exception is the one that leaves.
  rts::Ref again = rts::suspend_apply(throwM(S_p1MonadCatch(catch_rec)),
                                      pushed<&onExceptionSite_stack_closure>(cs),
                                      Ex::Exception_SomeException, se);
  return rts::apply(KB::op_gt_gt(monad_of_catch(catch_rec)), what, again);
}

// handle and its kin: the function of h and act that catches with d.
rts::Ref flipped_catch(rts::Ref catch_op, rts::Ref cs, rts::Ref d, rts::Ref h, rts::Ref act) {
  // This reorders the arguments: handle-style callers supply h before act, while catch takes act
  // before h.
  return rts::apply(catch_op, cs, d, act, h);
}

// bracket's release, which ignores the exit case.
rts::Ref release_ignoring_exit(rts::Ref release, rts::Ref r, rts::Ref) {
  return rts::apply(release, r);
}
// bracketOnError's release: release r >> return () on an exception or an abort, else return ().
rts::Ref release_on_error(rts::Ref monad, rts::Ref release, rts::Ref r, rts::Ref ec) {
  // unit is shared by both branches. ExitCaseAbort, like ExitCaseException, takes the branch that
  // runs release.
  rts::Ref unit = rts::thunk<return_unit>(monad);
  if (rts::eval(ec).tag() == ExitCaseSuccess_con) return unit;
  return rts::apply(KB::op_gt_gt(monad), rts::suspend_apply(release, r), unit);
}

// bracket on IO, the common case: the IO bracket's steps with bracket's release, giving use's
// value as generalBracket's pair would.
rts::Ref io_bracket_value(rts::Ref cs, rts::Ref acquire, rts::Ref release, rts::Ref use,
                          rts::World) {
  return io_bracket<IoRelease::ResourceOnly>(cs, acquire, release, use);
}

// generalBracket cs acquire release' use >>= return . fst
rts::Ref first_of_bracket(rts::Ref mask_rec, rts::Ref cs, rts::Ref acquire, rts::Ref release,
                          rts::Ref use) {
  rts::Ref monad = monad_of_mask(mask_rec);
  // generalBracket's pair is suspended. Bind demands it, and return_first then selects use's
  // value.
  rts::Ref pair = rts::suspend_apply(generalBracket(mask_rec), cs, acquire, release, use);
  return rts::apply(KB::op_gt_gt_eq(monad), pair, rts::closure<return_first>(monad));
}

}  // namespace

rts::Ref mask_(rts::Ref cs, rts::Ref mask_rec, rts::Ref act) {
  // act is wrapped as a body that ignores the restore function it receives.
  return rts::apply(mask(mask_rec), frozen(cs), rts::closure<constant>(act));
}

rts::Ref uninterruptibleMask_(rts::Ref cs, rts::Ref mask_rec, rts::Ref act) {
  return rts::apply(uninterruptibleMask(mask_rec), frozen(cs), rts::closure<constant>(act));
}

rts::Ref catchAll(rts::Ref cs, rts::Ref catch_rec) {
  // This returns catch partially applied to the frozen stack and SomeException's record, and it
  // waits for act and h.
  return rts::apply(catch_(catch_rec), frozen(cs), Ex::Exception_SomeException);
}

rts::Ref catchIOError(rts::Ref cs, rts::Ref catch_rec) {
  return rts::apply(catch_(catch_rec), frozen(cs), IOE::Exception_IOException);
}

rts::Ref catchIf(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref p, rts::Ref act,
                 rts::Ref h) {
  // cs is frozen for the catch itself, while the handler keeps the unfrozen cs for its rethrow.
  return rts::apply(catch_(catch_rec), frozen(cs), d, act,
                    rts::closure<catch_if_handler>(catch_rec, cs, d, p, h));
}

rts::Ref handleIf(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref p, rts::Ref h,
                  rts::Ref act) {
  // cs is frozen before catchIf freezes it again, so both the catch and the handler's rethrow see
  // a frozen stack.
  return catchIf(frozen(cs), catch_rec, d, p, act, h);
}

rts::Ref catchJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref act,
                   rts::Ref h) {
  return rts::apply(catch_(catch_rec), frozen(cs), d, act,
                    rts::closure<catch_just_handler>(catch_rec, cs, d, sel, h));
}

rts::Ref handleJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref h,
                    rts::Ref act) {
  return catchJust(frozen(cs), catch_rec, d, sel, act, h);
}

rts::Ref handle(rts::Ref cs, rts::Ref catch_rec, rts::Ref d) {
  // The result is a closure waiting for h and then act.
  return rts::closure<flipped_catch>(catch_(catch_rec), frozen(cs), d);
}

rts::Ref handleIOError(rts::Ref cs, rts::Ref catch_rec) {
  // The stack is frozen twice, matching the F2 the header gives for these two.
  return rts::closure<flipped_catch>(catch_(catch_rec), frozen(frozen(cs)),
                                     IOE::Exception_IOException);
}

rts::Ref handleAll(rts::Ref cs, rts::Ref catch_rec) {
  return rts::closure<flipped_catch>(catch_(catch_rec), frozen(frozen(cs)),
                                     Ex::Exception_SomeException);
}

rts::Ref try_(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref act) {
  rts::Ref monad = monad_of_catch(catch_rec);
  // act >>= return . Right. The catch covers the whole protected action, and return . Left turns
  // an exception d accepts into the result.
  rts::Ref protected_ =
      rts::suspend_apply(KB::op_gt_gt_eq(monad), act, rts::closure<return_right>(monad));
  return rts::apply(catch_(catch_rec), frozen(cs), d, protected_, rts::closure<return_left>(monad));
}

rts::Ref tryJust(rts::Ref cs, rts::Ref catch_rec, rts::Ref d, rts::Ref sel, rts::Ref act) {
  rts::Ref monad = monad_of_catch(catch_rec);
  rts::Ref protected_ =
      rts::suspend_apply(KB::op_gt_gt_eq(monad), act, rts::closure<return_right>(monad));
  return rts::apply(catch_(catch_rec), frozen(cs), d, protected_,
                    rts::closure<try_just_handler>(catch_rec, cs, d, sel));
}

rts::Ref catches(rts::Ref cs, rts::Ref foldable, rts::Ref catch_rec, rts::Ref act,
                 rts::Ref handlers) {
  // The catch is at SomeException, so every exception reaches the fold, and only the fold decides
  // by each Handler's type.
  return rts::apply(catch_(catch_rec), frozen(cs), Ex::Exception_SomeException, act,
                    rts::closure<catches_handler>(foldable, catch_rec, cs, handlers));
}

rts::Ref onException(rts::Ref cs, rts::Ref catch_rec, rts::Ref act, rts::Ref what) {
  // The handler keeps the unfrozen cs for its rethrow; only the catch gets the twice-frozen stack.
  return rts::apply(catch_(catch_rec), frozen(frozen(cs)), Ex::Exception_SomeException, act,
                    rts::closure<on_exception_handler>(catch_rec, cs, what));
}

rts::Ref bracket(rts::Ref cs, rts::Ref mask_rec, rts::Ref acquire, rts::Ref release, rts::Ref use) {
  // mask_rec is evaluated and compared by address with the static MonadMask IO record. Only that
  // object takes the direct IO path, which returns an action waiting for the world token; any
  // other record goes through generalBracket and fst.
  if (rts::eval(mask_rec).obj() == reinterpret_cast<const rts::Obj*>(&MonadMask_IO_closure))
    return rts::closure<io_bracket_value>(frozen(cs), acquire, release, use);
  return first_of_bracket(mask_rec, frozen(cs), acquire,
                          rts::closure<release_ignoring_exit>(release), use);
}

rts::Ref bracket_(rts::Ref cs, rts::Ref mask_rec, rts::Ref before, rts::Ref after, rts::Ref thing) {
  // Both functions ignore the resource. bracket freezes again, giving F2 to generalBracket.
  return bracket(frozen(cs), mask_rec, before, rts::closure<constant>(after),
                 rts::closure<constant>(thing));
}

rts::Ref finally(rts::Ref cs, rts::Ref mask_rec, rts::Ref act, rts::Ref fin) {
  rts::Ref unit = rts::thunk<return_unit>(monad_of_mask(mask_rec));
  // The acquire step is return (), and fin ignores the resource. The stack is frozen twice here
  // and once more by bracket, giving F3.
  return bracket(frozen(frozen(cs)), mask_rec, unit, rts::closure<constant>(fin),
                 rts::closure<constant>(act));
}

rts::Ref bracketOnError(rts::Ref cs, rts::Ref mask_rec, rts::Ref acquire, rts::Ref release,
                        rts::Ref use) {
  rts::Ref monad = monad_of_mask(mask_rec);
  // Release runs only on exception or abort, and use's value is selected from generalBracket's
  // pair.
  return first_of_bracket(mask_rec, frozen(cs), acquire,
                          rts::closure<release_on_error>(monad, release), use);
}

rts::Ref onError(rts::Ref cs, rts::Ref mask_rec, rts::Ref act, rts::Ref h) {
  rts::Ref unit = rts::thunk<return_unit>(monad_of_mask(mask_rec));
  // The acquire step is return (), and h and act ignore it. bracketOnError freezes once more,
  // giving F2.
  return bracketOnError(frozen(cs), mask_rec, unit, rts::closure<constant>(h),
                        rts::closure<constant>(act));
}

// These static function closures of the combinators are the values exported through the header.
constinit const rts::Ref mask__closure = RTS_FUN(mask_);
constinit const rts::Ref uninterruptibleMask__closure = RTS_FUN(uninterruptibleMask_);
constinit const rts::Ref catchAll_closure = RTS_FUN(catchAll);
constinit const rts::Ref catchIOError_closure = RTS_FUN(catchIOError);
constinit const rts::Ref catchIf_closure = RTS_FUN(catchIf);
constinit const rts::Ref handleIf_closure = RTS_FUN(handleIf);
constinit const rts::Ref catchJust_closure = RTS_FUN(catchJust);
constinit const rts::Ref handleJust_closure = RTS_FUN(handleJust);
constinit const rts::Ref handle_closure = RTS_FUN(handle);
constinit const rts::Ref handleIOError_closure = RTS_FUN(handleIOError);
constinit const rts::Ref handleAll_closure = RTS_FUN(handleAll);
constinit const rts::Ref try_closure = RTS_FUN(try_);
constinit const rts::Ref tryJust_closure = RTS_FUN(tryJust);
constinit const rts::Ref catches_closure = RTS_FUN(catches);
constinit const rts::Ref onException_closure = RTS_FUN(onException);
constinit const rts::Ref bracket_closure = RTS_FUN(bracket);
constinit const rts::Ref bracket__closure = RTS_FUN(bracket_);
constinit const rts::Ref finally_closure = RTS_FUN(finally);
constinit const rts::Ref bracketOnError_closure = RTS_FUN(bracketOnError);
constinit const rts::Ref onError_closure = RTS_FUN(onError);

}  // namespace Control::Monad::Catch
