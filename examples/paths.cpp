// paths.cpp: path names as OS-native byte strings, taken apart and put together under the POSIX
// rules.  Nothing here touches the file system.
// Build: g++ -std=c++20 paths.cpp $(pkg-config --cflags --libs kiv-fsnames)
#include <cstdio>
#include <string>

#include "Kiv/Internal/ShortByteString.hpp"
#include "System/OsPath.hpp"
#include "System/OsPath/Internal/Literal.hpp"
#include "kiv/kiv.hpp"

namespace OP = System::OsPath;
using namespace System::OsPath::Internal::literals;  // "a/b"_osp, checked by the compiler

std::string text(kiv::Ref path) {
  return std::string(Kiv::Internal::ShortByteString::bytes_of(path));
}

bool failed = false;

void show(const char* what, kiv::Ref path, const char* expected) {
  std::string got = text(path);
  std::printf("%-44s %s\n", what, got.c_str());
  if (got != expected) failed = true;
}

int main() {
  show("combine /usr/local lib/kiv", OP::combine("/usr/local"_osp, "lib/kiv"_osp),
       "/usr/local/lib/kiv");
  // An absolute second path replaces the first.
  show("combine /usr/local /etc", OP::combine("/usr/local"_osp, "/etc"_osp), "/etc");

  // The pair (name, extension): only the last extension is split off.
  auto [name, extension] = kiv::components<2>(OP::splitExtension("src/kiv.tar.gz"_osp));
  show("splitExtension src/kiv.tar.gz: name", name, "src/kiv.tar");
  show("splitExtension src/kiv.tar.gz: extension", extension, ".gz");

  // Repeated separators and "." components go; ".." stays, as a symbolic link may stand before it.
  show("normalise ./src//lib/./../x/", OP::normalise("./src//lib/./../x/"_osp), "src/lib/../x/");

  show("makeRelative /home/ann /home/ann/src/a.cpp",
       OP::makeRelative("/home/ann"_osp, "/home/ann/src/a.cpp"_osp), "src/a.cpp");
  // A path outside the root is returned as it is.
  show("makeRelative /home/ann /etc/hosts", OP::makeRelative("/home/ann"_osp, "/etc/hosts"_osp),
       "/etc/hosts");
  return failed ? 1 : 0;
}
