// Module Kiv.Internal.System.Environment.
#include "Kiv/Internal/System/Environment.hpp"

#include <cstdlib>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Messages.hpp"

namespace Kiv::Internal::System::Environment {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;

namespace {
// The value, or null when unset.  A name holding '=' or NUL names no variable.
const char* lookup(const std::string& name) {
  // A name containing '=' or NUL is treated as unset. The C string would end at a NUL, so getenv
  // would otherwise look up only the part before it.
  if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) return nullptr;
  return std::getenv(name.c_str());
}
}  // namespace

Ref getEnv(Ref name, rts::World) {
  std::string n = Enc::encode_fs(name, "getEnv");
  const char* v = lookup(n);
  if (!v) {
    // The message is copied into a std::string so that its c_str stays valid for the throw call.
    // The encoded name is passed along so the error can name the variable.
    std::string description = std::string(Messages::kNoEnvironmentVariable);
    IO::Errno::throw_io_error("getEnv", IO::Exception::NoSuchThing, description.c_str(),
                              Base::Nothing, n.c_str());
  }
  return Enc::decode_fs(v);
}

Ref lookupEnv(Ref name, rts::World) {
  std::string n = Enc::encode_fs(name, "lookupEnv");
  const char* v = lookup(n);
  // An unset variable gives Nothing rather than raising. A set one is decoded the same way getEnv
  // decodes it.
  return v ? Base::Just(Enc::decode_fs(v)) : Base::Nothing;
}

constinit const Ref getEnv_closure = RTS_FUN(getEnv);
constinit const Ref lookupEnv_closure = RTS_FUN(lookupEnv);

}  // namespace Kiv::Internal::System::Environment
