// Module Control.Monad.Catch.Quote: the instances of the failure-or-value computation.
#include "Control/Monad/Catch/Quote.hpp"

namespace Control::Monad::Catch::Quote {

using namespace Kiv::Internal::Base;

namespace {

// The value of an evaluated QValue.
inline rts::Ref value(rts::Ref q) { return QValue_field<0>(q); }

// Evaluates m only as far as its constructor. A failure comes back as the very same object, and
// f's application to the value stays suspended.
rts::Ref q_fmap(rts::Ref f, rts::Ref m) {
  m = rts::eval(m);
  return m.tag() == QFailure_con ? m : QValue(rts::suspend_apply(f, value(m)));
}
rts::Ref q_replace(rts::Ref x, rts::Ref m) {
  m = rts::eval(m);
  return m.tag() == QFailure_con ? m : QValue(x);
}
// mf is evaluated first and the function stops there on failure, so mx is never evaluated after a
// failed function. Of two failures, the first one is returned.
rts::Ref q_ap(rts::Ref mf, rts::Ref mx) {
  mf = rts::eval(mf);
  if (mf.tag() == QFailure_con) return mf;
  mx = rts::eval(mx);
  if (mx.tag() == QFailure_con) return mx;
  return QValue(rts::suspend_apply(value(mf), value(mx)));
}
rts::Ref q_lift2(rts::Ref f, rts::Ref ma, rts::Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == QFailure_con) return ma;
  mb = rts::eval(mb);
  if (mb.tag() == QFailure_con) return mb;
  return QValue(rts::suspend_apply(f, value(ma), value(mb)));
}
// Only ma is evaluated. When ma holds a value, mb is returned as it stands, unevaluated.
rts::Ref q_then(rts::Ref ma, rts::Ref mb) {
  ma = rts::eval(ma);
  return ma.tag() == QFailure_con ? ma : mb;
}
// mb is evaluated only to check it for failure. When both hold values, ma itself is the result.
rts::Ref q_before(rts::Ref ma, rts::Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == QFailure_con) return ma;
  mb = rts::eval(mb);
  return mb.tag() == QFailure_con ? mb : ma;
}
// On a value, k's application is evaluated at once rather than suspended.
rts::Ref q_bind(rts::Ref m, rts::Ref k) {
  m = rts::eval(m);
  return m.tag() == QFailure_con ? m : rts::apply(k, value(m));
}

}  // namespace

KIV_STATIC_RECORD(Functor_Q, C_Functor, 2, KIV_F(q_fmap), KIV_F(q_replace));
// Monad_Q reuses q_then and QValue from Applicative_Q for its own slots.
KIV_STATIC_RECORD(Applicative_Q, C_Applicative, 6, KIV_R(Functor_Q), KIV_F(QValue), KIV_F(q_ap),
                  KIV_F(q_lift2), KIV_F(q_then), KIV_F(q_before));
KIV_STATIC_RECORD(Monad_Q, C_Monad, 4, KIV_R(Applicative_Q), KIV_F(q_bind), KIV_F(q_then),
                  KIV_F(QValue));
KIV_STATIC_RECORD(MonadFail_Q, C_MonadFail, 2, KIV_R(Monad_Q), KIV_F(QFailure));

}  // namespace Control::Monad::Catch::Quote
