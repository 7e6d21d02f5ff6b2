// Module Control.Monad.Catch.Quote: the compile-time computation Q as exception control needs it,
// a failure with its message or a value, with its Functor, Applicative, Monad and MonadFail.
#pragma once

#include "Control/Monad/Catch/Quote.data.hpp"
#include "Kiv/Internal/Base.hpp"
#include "rts/rts.hpp"

namespace Control::Monad::Catch::Quote {

/*
 * Q a = QFailure message | QValue a.  A failure ends the computation: >>=, <*> and the others give
 * back the first failure they meet, the very value, and run nothing after it.  fail gives
 * QFailure of the message.
 */
extern const rts::StaticObj<4> Monad_Q_closure;
extern const rts::Ref Functor_Q, Applicative_Q, Monad_Q, MonadFail_Q;

}  // namespace Control::Monad::Catch::Quote
