// Path operations of both rule sets on both families of path: for any two paths every operation
// gives the same result on character lists as on strings of units, normalise is idempotent under
// the POSIX rules, and makeValid always makes a path isValid accepts.
//
// Input: one byte of flags, then the paths separated by the byte 0x01.  Under the POSIX rules a
// byte is a unit; under the Windows rules a byte is a unit too, and 0xFE followed by two bytes is
// the 16-bit unit they make (little-endian), so any unit is reachable.  Flag 1 picks the Windows
// rules; flag 2 (Windows) also runs the 16-bit operations on the raw bytes, odd lengths included,
// where only a clean refusal is asked for.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Types.hpp"
#include "System/FilePath/Posix.hpp"
#include "System/FilePath/Windows.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "System/OsPath/Windows/Internal.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace SBS = Kiv::Internal::ShortByteString;

using Units = std::u32string;  // a path's units, whatever their width

// How one family makes a path from units and reads one back.
struct Family {
  Ref (*path)(const Units&);
  Units (*units)(Ref);
};

Ref char_path(const Units& u) { return kiv::make_string(u); }
Units char_units(Ref x) { return kiv::to_u32string(x); }
Ref byte_path(const Units& u) {
  std::string b;
  for (char32_t c : u) b.push_back(char(c));
  return SBS::from_bytes(b);
}
Units byte_units(Ref x) { return fuzz::latin1(SBS::bytes_of(x)); }
Ref wide_path(const Units& u) {
  std::string b;
  for (char32_t c : u) b.push_back(char(c & 0xFF)), b.push_back(char(c >> 8));
  return SBS::from_bytes(b);
}
Units wide_units(Ref x) {
  std::string_view b = SBS::bytes_of(x);
  check(b.size() % 2 == 0, "a 16-bit result of odd length");
  Units out;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    out.push_back(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
  return out;
}

// The operations of a module, and what each gives.
enum class Kind { Path, Bool, Pair, List, Maybe };
struct Op {
  const char* name;
  Kind kind;
  Ref (*one)(Ref);
  Ref (*two)(Ref, Ref);
};

Kind kind_of(std::string_view op) {
  for (const char* pair :
       {"splitExtension", "splitExtensions", "splitDrive", "splitFileName", "splitFileName_"})
    if (op == pair) return Kind::Pair;
  for (const char* list : {"splitPath", "splitDirectories", "splitSearchPath"})
    if (op == list) return Kind::List;
  if (op == "stripExtension") return Kind::Maybe;
  if (op.starts_with("is") || op.starts_with("has") || op == "equalFilePath") return Kind::Bool;
  return Kind::Path;
}

// Every operation; the three tests of one unit are skipped by unit_test() below.
#define FUZZ_OP1(name) {#name, kind_of(#name), &NS::name, nullptr},
#define FUZZ_OP2(name) {#name, kind_of(#name), nullptr, &NS::name},
#define FUZZ_MODULE_OPS KIV_PATH_OPERATIONS(FUZZ_OP1, FUZZ_OP2)

#define NS ::System::FilePath::Posix
const Op kPosixChars[] = {FUZZ_MODULE_OPS};
#undef NS
#define NS ::System::OsPath::Posix::Internal
const Op kPosixBytes[] = {FUZZ_MODULE_OPS};
#undef NS
#define NS ::System::FilePath::Windows
const Op kWindowsChars[] = {FUZZ_MODULE_OPS};
#undef NS
#define NS ::System::OsPath::Windows::Internal
const Op kWindowsUnits[] = {FUZZ_MODULE_OPS};
#undef NS
constexpr size_t kOps = std::size(kPosixChars);
static_assert(std::size(kPosixBytes) == kOps && std::size(kWindowsChars) == kOps &&
              std::size(kWindowsUnits) == kOps);

// A result as units: paths as they are, a Bool as "T"/"F", pairs and lists with separators that
// are no unit (U+110000 and up).
constexpr char32_t kOpen = 0x110000, kNext = 0x110001, kClose = 0x110002;
Units render(const Family& f, Kind kind, Ref r) {
  switch (kind) {
    case Kind::Path:
      return f.units(r);
    case Kind::Bool:
      return kiv::to_bool(r) ? U"T" : U"F";
    case Kind::Pair: {
      auto [a, b] = kiv::components<2>(r);
      return kOpen + f.units(a) + kNext + f.units(b) + kClose;
    }
    case Kind::List: {
      Units out{kOpen};
      for (Ref x : kiv::to_vector(r)) out += f.units(x) + kNext;
      return out + kClose;
    }
    case Kind::Maybe: {
      Ref m = rts::eval(r);
      if (rts::con_number(m) == KB::Nothing_con) return U"N";
      return U"J" + f.units(KB::Just_field<0>(m));
    }
  }
  return {};
}

// Runs an operation; a language exception (a refused argument) is a result like any other.
Units run(const Family& f, const Op& op, const std::vector<Units>& paths) {
  Units out;
  std::string error;
  bool ok = fuzz::returns(
      [&] {
        if (std::string_view(op.name) == "joinPath") {
          kiv::RefVector xs;
          for (const Units& p : paths) xs.push_back(f.path(p));
          out = render(f, op.kind, op.one(kiv::make_list(xs)));
        } else if (op.one != nullptr) {
          out = render(f, op.kind, op.one(f.path(paths[0])));
        } else {
          out = render(f, op.kind, op.two(f.path(paths[0]), f.path(paths[1])));
        }
      },
      &error);
  return ok ? out : U"raised " + fuzz::code_points(error);
}

bool unit_test(const Op& op) {
  std::string_view n = op.name;
  return n == "isPathSeparator" || n == "isSearchPathSeparator" || n == "isExtSeparator";
}

const Op* find(const Op* ops, std::string_view name) {
  for (size_t i = 0; i < kOps; ++i)
    if (name == ops[i].name) return &ops[i];
  return nullptr;
}

void laws(const Family& chars, const Op* char_ops, const Family& units, const Op* unit_ops,
          const std::vector<Units>& paths, bool posix) {
  for (size_t i = 0; i < kOps; ++i) {
    if (unit_test(char_ops[i])) continue;
    Units a = run(chars, char_ops[i], paths), b = run(units, unit_ops[i], paths);
    check(a == b, char_ops[i].name, fuzz::printable(a) + "\n" + fuzz::printable(b));
  }
  for (auto [family, ops] : {std::pair{&chars, char_ops}, std::pair{&units, unit_ops}}) {
    Ref valid = find(ops, "makeValid")->one(family->path(paths[0]));
    check(kiv::to_bool(find(ops, "isValid")->one(valid)), "isValid (makeValid p)",
          fuzz::printable(family->units(valid)));
    if (posix) {
      Ref once = find(ops, "normalise")->one(family->path(paths[0]));
      Units twice = family->units(find(ops, "normalise")->one(once));
      check(twice == family->units(once), "normalise is idempotent", fuzz::printable(twice));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  bool windows = flags & 1;
  std::vector<Units> paths(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01) {
      paths.emplace_back();
    } else if (windows && data[i] == 0xFE && i + 2 < size) {
      paths.back().push_back(data[i + 1] | data[i + 2] << 8);
      i += 2;
    } else {
      paths.back().push_back(data[i]);
    }
  }
  if (paths.size() < 2) paths.emplace_back();
  if (!windows) {
    laws({char_path, char_units}, kPosixChars, {byte_path, byte_units}, kPosixBytes, paths, true);
    return 0;
  }
  laws({char_path, char_units}, kWindowsChars, {wide_path, wide_units}, kWindowsUnits, paths,
       false);
  if (flags & 2) {
    // The raw bytes as 16-bit strings, odd lengths included: a result or a clean refusal.
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = rest.find('\x01');
    Ref a = SBS::from_bytes(rest.substr(0, cut));
    Ref b = SBS::from_bytes(cut == rest.npos ? std::string_view{} : rest.substr(cut + 1));
    for (const Op& op : kWindowsUnits) {
      if (unit_test(op)) continue;
      fuzz::returns([&] {
        Ref r = op.one != nullptr
                    ? op.one(std::string_view(op.name) == "joinPath" ? kiv::make_list({a, b}) : a)
                    : op.two(a, b);
        kiv::force(r);
      });
    }
  }
  return 0;
}
