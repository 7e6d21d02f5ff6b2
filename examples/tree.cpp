// tree.cpp: a small directory tree made in a fresh directory under the temporary directory, listed,
// and removed again; then the error of listing it once it is gone, which names the operations and
// the path.
// Build: g++ -std=c++20 tree.cpp $(pkg-config --cflags --libs kiv-fsops kiv-fsnames)
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "System/Directory/OsPath.hpp"
#include "System/Directory/OsPath/Query.hpp"
#include "System/Directory/OsPath/Where.hpp"
#include "System/OsPath.hpp"
#include "System/OsPath/Internal/Literal.hpp"
#include "kiv/kiv.hpp"

namespace D = System::Directory::OsPath;
namespace C = System::Directory::Internal::Common;
namespace OP = System::OsPath;
using namespace System::OsPath::Internal::literals;

const rts::World io{};

// The names in a directory, sorted (the system gives them in no particular order).
std::string listing(kiv::Ref dir) {
  std::vector<std::string> names = kiv::to_vector(
      D::listDirectory(dir, io), [](kiv::Ref p) { return std::string(C::os_bytes(p)); });
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

int main() {
  // A fresh directory of a name nobody could have chosen first: made by mkdtemp, never one that
  // happens to exist already (a predictable name could be another user's directory, or a link).
  std::string made = std::string(C::os_bytes(D::getTemporaryDirectory(io))) + "/kiv-tree-XXXXXX";
  if (mkdtemp(made.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string unique = made.substr(made.rfind('/') + 1);
  kiv::Ref root = C::os_from_bytes(made);

  // With parents: src, then src/lib.  Without: the parent must be there already.
  D::createDirectoryIfMissing(kiv::make_bool(true), OP::combine(root, "src/lib"_osp), io);
  D::createDirectoryIfMissing(kiv::make_bool(false), OP::combine(root, "src/tests"_osp), io);
  D::createDirectoryIfMissing(kiv::make_bool(true), OP::combine(root, "docs"_osp), io);
  std::string top = listing(root), src = listing(OP::combine(root, "src"_osp));
  std::printf("%s: %s\n", unique.c_str(), top.c_str());
  std::printf("%s/src: %s\n", unique.c_str(), src.c_str());

  D::removePathForcibly(root, io);
  bool gone = !kiv::to_bool(D::doesPathExist(root, io));
  std::printf("removed: %s\n", gone ? "yes" : "no");

  // The failure of listing the missing tree: its location and its path.
  std::string error;
  try {
    (void)listing(root);
  } catch (const kiv::LangException& e) {
    error = e.what();
  }
  std::printf("listing it again: %s\n", error.c_str());
  bool named = error.find("getDirectoryContents:") != std::string::npos &&
               error.find(unique) != std::string::npos;
  return top == "docs, src" && src == "lib, tests" && gone && named ? 0 : 1;
}
