// Must not compile: path literals the rules refuse.
#include "System/OsPath/Posix.hpp"
#include "System/OsPath/Windows.hpp"

int main() {
#if defined(KIV_BAD_WINDOWS_LITERAL)
  using namespace System::OsPath::Windows::literals;
  rts::Ref p = "con.txt"_pstr;  // a reserved device name
#elif defined(KIV_BAD_POSIX_LITERAL)
  using namespace System::OsPath::Posix::literals;
  rts::Ref p = ""_pstr;
#else
  using System::OsPath::Internal::literals::operator""_osp;
  rts::Ref p = "caf\xe9"_osp;  // not UTF-8
#endif
  return int(p.tag());
}
