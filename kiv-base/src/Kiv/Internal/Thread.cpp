// Module Kiv.Internal.Thread: thread identifiers over the run-time layer's threads.
#include "Kiv/Internal/Thread.hpp"

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::Thread {

using rts::Ref;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

// The body of a thread started by forkIO: the action, with ThreadKilled ending the thread quietly.
// Every other exception leaves for the run-time layer, which reports it and ends the thread.
Ref run_forked(Ref action, rts::World) {
  try {
    return Kiv::Internal::Base::run_action(action);
  } catch (const rts::LangException& e) {
    if (!is_thread_killed(e.value())) throw;
  }
  return Kiv::Tuple::Unit;
}

}  // namespace

rts::ThreadObj* thread_object(Ref thread_id) {
  return reinterpret_cast<rts::ThreadObj*>(ThreadId_field<0>(rts::eval(thread_id)).obj());
}

bool is_thread_killed(Ref raised) {
  Ref se = Ex::some_exception(raised);
  Ref m = rts::eval(rts::apply(Ex::fromException(IOE::Exception_AsyncException), se));
  return rts::con_number(m) == Kiv::Internal::Base::Just_con &&
         rts::con_number(rts::eval(Kiv::Internal::Base::Just_field<0>(m))) == IOE::ThreadKilled_con;
}

Ref myThreadId(rts::World) { return ThreadId(Ref::make(rts::current_thread(), 0)); }

Ref forkIO(Ref action, rts::World) {
  return ThreadId(rts::fork_thread(rts::closure<run_forked>(action)));
}

Ref killThread(Ref thread_id, rts::World) {
  Ref target = ThreadId_field<0>(rts::eval(thread_id));
  rts::throw_to(target,
                rts::apply(Ex::toException(IOE::Exception_AsyncException), IOE::ThreadKilled));
  rts::poll_async();
  return Kiv::Tuple::Unit;
}

constinit const Ref myThreadId_closure = RTS_FUN(myThreadId);
constinit const Ref forkIO_closure = RTS_FUN(forkIO);
constinit const Ref killThread_closure = RTS_FUN(killThread);

}  // namespace Kiv::Internal::Thread
