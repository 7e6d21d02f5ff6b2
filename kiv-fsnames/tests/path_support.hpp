// Running a path operation through both POSIX families and reading the results as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Types.hpp"
#include "System/FilePath/Posix.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "kiv/kiv.hpp"

namespace path_support {

using rts::Ref;
namespace SBS = ::Kiv::Internal::ShortByteString;

/// What an operation gives, for reading it back.
enum class Kind { Path, Bool, Pair, List, Maybe };

/// One family of paths: how a byte string becomes a path of it, and how a path reads back.
struct Family {
  const char* name;
  Ref (*path)(const std::string&);
  std::string (*text)(Ref);
  std::map<std::string, std::function<Ref(Ref)>> unary;        // ref-container-ok: functions only
  std::map<std::string, std::function<Ref(Ref, Ref)>> binary;  // ref-container-ok: functions only
};

/// A character list of one character per byte (code point = byte).
inline Ref char_path(const std::string& s) {
  std::u32string cps;
  for (unsigned char c : s) cps.push_back(c);
  return kiv::make_string(cps);
}
inline std::string char_text(Ref x) {
  std::string out;
  for (char32_t c : kiv::to_u32string(x)) {
    if (c > 0xFF) ADD_FAILURE() << "a unit above 255 in a result: " << uint32_t(c);
    out.push_back(char(c));
  }
  return out;
}
inline Ref byte_path(const std::string& s) { return SBS::from_bytes(s); }
inline std::string byte_text(Ref x) { return std::string(SBS::bytes_of(x)); }

/// Reads a result of the given kind; paths between double quotes, pairs as (a,b), lists as
/// [a,b], optional paths as Nothing or Just a.
inline std::string render(const Family& f, Kind kind, Ref r) {
  auto quoted = [&](Ref p) { return "\"" + f.text(p) + "\""; };
  switch (kind) {
    case Kind::Path:
      return quoted(r);
    case Kind::Bool:
      return kiv::to_bool(r) ? "True" : "False";
    case Kind::Pair: {
      auto [a, b] = kiv::components<2>(r);
      return "(" + quoted(a) + "," + quoted(b) + ")";
    }
    case Kind::List: {
      std::string out = "[";
      kiv::RefVector xs = kiv::to_vector(r);
      for (size_t i = 0; i < xs.size(); ++i) out += (i ? "," : "") + quoted(xs[i]);
      return out + "]";
    }
    case Kind::Maybe:
      if (rts::con_number(rts::eval(r)) == ::Kiv::Internal::Base::Nothing_con) return "Nothing";
      return "Just " + quoted(rts::field(rts::eval(r).obj(), 0));
  }
  return "";
}

inline Kind kind_of(const std::string& op) {
  static const std::map<std::string, Kind> kinds = {// ref-container-ok: no references
                                                    {"splitExtension", Kind::Pair},
                                                    {"splitExtensions", Kind::Pair},
                                                    {"splitDrive", Kind::Pair},
                                                    {"splitFileName", Kind::Pair},
                                                    {"splitFileName_", Kind::Pair},
                                                    {"splitPath", Kind::List},
                                                    {"splitDirectories", Kind::List},
                                                    {"splitSearchPath", Kind::List},
                                                    {"stripExtension", Kind::Maybe},
                                                    {"hasExtension", Kind::Bool},
                                                    {"isExtensionOf", Kind::Bool},
                                                    {"hasDrive", Kind::Bool},
                                                    {"isDrive", Kind::Bool},
                                                    {"isRelativeDrive", Kind::Bool},
                                                    {"isRelative", Kind::Bool},
                                                    {"isAbsolute", Kind::Bool},
                                                    {"hasTrailingPathSeparator", Kind::Bool},
                                                    {"equalFilePath", Kind::Bool},
                                                    {"isValid", Kind::Bool}};
  auto it = kinds.find(op);
  return it == kinds.end() ? Kind::Path : it->second;
}

#define PATH_SUPPORT_SKIP(name)
#define PATH_SUPPORT_UNARY(name) {#name, [](Ref a) { return NS::name(a); }},
#define PATH_SUPPORT_BINARY(name) {#name, [](Ref a, Ref b) { return NS::name(a, b); }},

inline const Family& chars() {
  static const Family f = [] {
    Family f{"characters", char_path, char_text, {}, {}};
#define NS ::System::FilePath::Posix
    f.unary = {KIV_PATH_OPERATIONS(PATH_SUPPORT_UNARY, PATH_SUPPORT_SKIP)
                   PATH_SUPPORT_UNARY(isRelativeDrive)};
    f.binary = {KIV_PATH_OPERATIONS(PATH_SUPPORT_SKIP, PATH_SUPPORT_BINARY)};
#undef NS
    return f;
  }();
  return f;
}

inline const Family& bytes() {
  static const Family f = [] {
    Family f{"8-bit units", byte_path, byte_text, {}, {}};
#define NS ::System::OsPath::Posix::Internal
    f.unary = {KIV_PATH_OPERATIONS(PATH_SUPPORT_UNARY, PATH_SUPPORT_SKIP)
                   PATH_SUPPORT_UNARY(isRelativeDrive)};
    f.binary = {KIV_PATH_OPERATIONS(PATH_SUPPORT_SKIP, PATH_SUPPORT_BINARY)};
#undef NS
    return f;
  }();
  return f;
}

/// Applies op to the arguments (as paths of f), and reads the result.
inline std::string run(const Family& f, const std::string& op,
                       const std::vector<std::string>& args) {
  Kind kind = kind_of(op);
  if (op == "joinPath") {
    kiv::RefVector xs;
    for (const auto& a : args) xs.push_back(f.path(a));
    return render(f, kind, f.unary.at(op)(kiv::make_list(xs)));
  }
  if (args.size() == 1) {
    auto it = f.unary.find(op);
    if (it == f.unary.end()) return "no such operation " + op;
    return render(f, kind, it->second(f.path(args[0])));
  }
  auto it = f.binary.find(op);
  if (it == f.binary.end()) return "no such operation " + op;
  return render(f, kind, it->second(f.path(args[0]), f.path(args[1])));
}

/// A row of a case table: an operation, its arguments, and the result read back.
struct Case {
  std::string op;
  std::vector<std::string> args;
  std::string expected;
};

/// Runs every row through both families.
inline void check_table(const std::vector<Case>& table) {  // ref-container-ok: texts only
  for (const Case& c : table)
    for (const Family* f : {&chars(), &bytes()}) {
      std::string args;
      for (const auto& a : c.args) args += " \"" + a + "\"";
      EXPECT_EQ(run(*f, c.op, c.args), c.expected) << c.op << args << " on " << f->name;
    }
}

}  // namespace path_support
