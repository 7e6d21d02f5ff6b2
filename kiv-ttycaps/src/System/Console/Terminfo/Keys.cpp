// Module System.Console.Terminfo.Keys.
#include "System/Console/Terminfo/Keys.hpp"

#include <string>

namespace System::Console::Terminfo::Keys {

using rts::Ref;
namespace TerminfoBase = System::Console::Terminfo::Base;

// Keypad strings become generic outputs; key strings are constants expanded as text.
KIV_TERMINFO_KEYPAD(KIV_TERMINFO_OUTPUT)
KIV_TERMINFO_KEYS(KIV_TERMINFO_TEXT)

Ref functionKey(Ref n, Ref t, rts::World) {
  // n = 12 gives "kf12"; n = -1 gives "kf-1".
  std::string name = "kf" + std::to_string(Kiv::Types::unbox_int(n));
  // Always looked up at String, whatever the caller uses.
  return TerminfoBase::get_output1(name.c_str(), TerminfoBase::OutputCap_List_Char, t);
}
constinit const Ref functionKey_closure = RTS_FUN(functionKey);

}  // namespace System::Console::Terminfo::Keys
