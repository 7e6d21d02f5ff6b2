// InvalidArgument: the exception of run-time operations given an argument they cannot honour.
#include "rts/argerror.hpp"

#include <cstring>
#include <mutex>

#include "rts/array.hpp"
#include "rts/data.hpp"
#include "rts/exception.hpp"

namespace rts {

namespace {

constinit const auto invalid_argument_info =
    con_info("kiv-rts:Kiv.Rts.Exception.InvalidArgument", 0, 1, 0);

bool describe_invalid_argument(Ref exception, std::string& text) {
  const char* t = invalid_argument_text(exception);
  if (t == nullptr) return false;
  text = t;
  return true;
}

}  // namespace

const char* invalid_argument_text(Ref exception) {
  if (!exception.evaluated() || exception.obj()->info_relaxed() != &invalid_argument_info.info)
    return nullptr;
  return reinterpret_cast<const char*>(byte_array_contents(field(exception.obj(), 0)));
}

void raise_invalid_argument(const char* operation, const std::string& problem) {
  // The describer is registered by the first raise: no value of the type exists before it.
  static std::once_flag registered;
  std::call_once(registered, [] { add_exception_describer(&describe_invalid_argument); });
  std::string message = std::string(operation) + ": " + problem;
  Ref text = new_byte_array(message.size() + 1);
  std::memcpy(byte_array_contents(text), message.c_str(), message.size() + 1);
  raise(construct(&invalid_argument_info.info, 1, text));
}

void panic_in(const char* operation, const std::string& problem) {
  panic((std::string(operation) + ": " + problem).c_str());
}

}  // namespace rts
