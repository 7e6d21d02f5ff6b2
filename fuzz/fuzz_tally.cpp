// The readers of the coverage files on any text: the first byte picks the reader (a tick-count file
// through readTix, the derived readers of Mix, Tix and TallyPos), the rest is the input.  The
// result is forced here, so a failure the reader defers is raised inside the run, where it must be
// a language exception; a value that comes back shows and reads back to the same text; readTix's
// and readMix's own parsers and the derived reader give the same outcome on every file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Tix.hpp"
#include "Trace/Tally/Util.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KB = Kiv::Internal::Base;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace Mix = Trace::Tally::Mix;
namespace Tix = Trace::Tally::Tix;
namespace TallyUtil = Trace::Tally::Util;

// The outcome of a step giving a value: its text, or the exception's.
template <class F>
std::u32string outcome(Ref show, F&& step) {
  std::u32string text;
  std::string error;
  if (fuzz::returns([&] { text = kiv::to_u32string(rts::apply(Show::show(show), step())); },
                    &error))
    return text;
  return U"raised " + fuzz::code_points(error);
}

// Whether a text holds a span with a negative number ("1:-2-3:4", "1:2--3:4", "-1:2-3:4").  A
// span's text is not in parentheses, so such a span does not read back: the format's own limit
// (a number read past the range of Int wraps, so the readers can make one).
bool negative_span(const std::u32string& text) {
  if (text.find(U":-") != text.npos || text.find(U"--") != text.npos) return true;
  for (size_t at = text.find(U'-'); at != text.npos; at = text.find(U'-', at + 1)) {
    if (at > 0 && text[at - 1] != U'(' && text[at - 1] != U' ') continue;
    size_t end = text.find_first_not_of(U"0123456789", at + 1);
    if (end != text.npos && end > at + 1 && text[end] == U':') return true;
  }
  return false;
}

// Reads text with the derived reader; a value must show and read back to the same text.
std::u32string read_back(Ref read, Ref show, const std::u32string& text) {
  std::u32string once = outcome(show, [&] { return Read::read(read, kiv::make_string(text)); });
  if (once.starts_with(U"raised ") || negative_span(once)) return once;
  std::u32string twice = outcome(show, [&] { return Read::read(read, kiv::make_string(once)); });
  check(twice == once, "read . show keeps the text", fuzz::printable(once + U"\n" + twice));
  return once;
}

// The tick-count file: in memory, reached by a path.
const std::string& tix_file() {
  static const std::string path = [] {
    int fd = memfd_create("fuzz.tix", 0);
    check(fd >= 0, "memfd_create");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void tix_file_reader(const uint8_t* data, size_t size) {
  const std::string& path = tix_file();
  int fd = std::stoi(path.substr(path.rfind('/') + 1));
  check(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size), "writing the file");
  Ref maybe = rts::eval(Tix::readTix(kiv::make_string(path), rts::World{}));
  std::u32string text;
  bool decodes = Enc::utf8_decode(data, size, text, Enc::OnFailure::Error) == Enc::kOk;
  if (rts::con_number(maybe) == KB::Nothing_con) {
    check(!decodes, "readTix gives Nothing only for a file that is not UTF-8");
    return;
  }
  check(decodes, "readTix decodes only UTF-8");
  std::u32string fast = outcome(Tix::Show_Tix, [&] { return KB::Just_field<0>(maybe); });
  std::u32string derived = read_back(Tix::Read_Tix, Tix::Show_Tix, text);
  check(fast == derived, "readTix reads as the derived reader",
        fuzz::printable(fast + U"\n" + derived));
}

// An index file of the input's bytes, found by readMix in a folder of its own: what readMix gives
// (a record parsed when used) is what the derived reader gives, "can not parse" and the file's
// path standing for read's "no parse" and "ambiguous parse" (not for those a span raises later).
void mix_file_reader(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char name[] = "/tmp/kiv-fuzz-mix-XXXXXX";
    check(mkdtemp(name) != nullptr, "mkdtemp");
    return std::string(name);
  }();
  const std::string path = dir + "/F.mix";
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0,
        "writing the file");
  std::u32string text;
  bool decodes = Enc::utf8_decode(data, size, text, Enc::OnFailure::Error) == Enc::kOk;
  std::u32string fast = outcome(Mix::Show_Mix, [&] {
    return Mix::readMix(kiv::make_list({kiv::make_string(dir)}), KB::Left(kiv::make_string("F")),
                        rts::World{});
  });
  auto cut = [](std::u32string s) {
    size_t at = s.find(U"\ncall stack:");
    return at == s.npos ? s : s.substr(0, at);
  };
  if (!decodes) {
    check(cut(fast) == U"raised can not find F in " + fuzz::code_points(dir),
          "readMix finds no file that is not UTF-8", fuzz::printable(fast));
    return;
  }
  Ref value;
  std::string error;
  std::u32string expected;
  if (fuzz::returns([&] { value = Read::read(Mix::Read_Mix, kiv::make_string(text)); }, &error))
    expected = outcome(Mix::Show_Mix, [&] { return value; });
  else if (error == "read: no parse" || error == "read: ambiguous parse")
    expected = U"raised can not parse " + fuzz::code_points(path);
  else
    expected = U"raised " + fuzz::code_points(error);
  check(cut(fast) == cut(expected), "readMix reads as the derived reader",
        fuzz::printable(fast + U"\n" + expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u32string text = fuzz::code_points({reinterpret_cast<const char*>(data) + 1, size - 1});
  switch (data[0] % 4) {
    case 0:
      tix_file_reader(data + 1, size - 1);
      break;
    case 1:
      read_back(Mix::Read_Mix, Mix::Show_Mix, text);
      mix_file_reader(data + 1, size - 1);
      break;
    case 2:
      read_back(Tix::Read_Tix, Tix::Show_Tix, text);
      break;
    case 3:
      read_back(TallyUtil::Read_TallyPos, TallyUtil::Show_TallyPos, text);
      break;
  }
  return 0;
}
