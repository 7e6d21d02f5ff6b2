// Module System.Console.Terminfo.Edit.
#include "System/Console/Terminfo/Edit.hpp"

#include "Kiv/Types.hpp"

namespace System::Console::Terminfo::Edit {

using rts::Ref;
namespace TerminfoBase = System::Console::Terminfo::Base;

namespace {

// The command of tiGetOutput with no parameters: a function of the lines affected.
Ref without_parameters(Ref m) {
  if (!TerminfoBase::is_just(m)) return Kiv::Internal::Base::Nothing;
  return Kiv::Internal::Base::Just(rts::apply(TerminfoBase::from_just(m), Kiv::Types::Nil));
}

template <const char* Cap>
Ref command_row(Ref t, rts::World) {
  return rts::thunk<without_parameters>(TerminfoBase::get_output(Cap, t));
}

}  // namespace

#define KIV_TERMINFO_COMMAND(name, cap) KIV_TERMINFO_DEFINE_CONSTANT(command_row, name, cap)
KIV_TERMINFO_EDIT_COMMANDS(KIV_TERMINFO_COMMAND)
KIV_TERMINFO_EDIT_OUTPUTS(KIV_TERMINFO_OUTPUT)

}  // namespace System::Console::Terminfo::Edit
