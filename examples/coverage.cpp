// coverage.cpp: a program's tick counters written to a .tix file and read back, as a coverage
// tool would keep them between runs.
// Build: g++ -std=c++20 coverage.cpp $(pkg-config --cflags --libs kiv-tally)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Trace/Tally/Tix.hpp"
#include "kiv/kiv.hpp"

namespace Tix = Trace::Tally::Tix;
namespace TallyUtil = Trace::Tally::Util;

int main() {
  // Two modules: three boxes counted 0, 2 and 15; and one counted past 2^64.
  kiv::Ref big = Kiv::Num::Integer::integerMul(Kiv::Num::Integer::integerFromWord_h(UINT64_MAX),
                                               Kiv::Num::Integer::integerFromInt_h(3));
  kiv::Ref tix = Tix::Tix(kiv::make_list(
      {Tix::TixModule(kiv::make_string("Main"), TallyUtil::make_hash(123456789), kiv::make_int(3),
                      kiv::make_list({Kiv::Num::Integer::integerFromInt_h(0),
                                      Kiv::Num::Integer::integerFromInt_h(2),
                                      Kiv::Num::Integer::integerFromInt_h(15)})),
       Tix::TixModule(kiv::make_string("Data.Queue"), TallyUtil::make_hash(40213), kiv::make_int(1),
                      kiv::make_list({big}))}));

  char folder[] = "/tmp/kiv-coverage-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  // The file's name follows the program's; its folder is made when missing.
  std::string program = std::string(folder) + "/out/prog.exe";
  kiv::Ref file = Tix::getTixFileName(kiv::make_string(program));
  Tix::writeTix(file, tix, rts::World{});

  kiv::Ref back = rts::eval(Tix::readTix(file, rts::World{}));
  if (rts::con_number(back) != Kiv::Internal::Base::Just_con) return 1;
  kiv::Ref read = Kiv::Internal::Base::Just_field<0>(back);
  std::string text = kiv::to_string(rts::apply(Kiv::Internal::Show::show(Tix::Show_Tix), read));
  std::printf("%s\n%s\n", kiv::to_string(file).c_str(), text.c_str());

  bool same = kiv::equal(Tix::Eq_Tix, read, tix);
  // A file that is not there reads as Nothing.
  kiv::Ref missing =
      rts::eval(Tix::readTix(kiv::make_string(std::string(folder) + "/none.tix"), rts::World{}));
  bool nothing = rts::con_number(missing) == Kiv::Internal::Base::Nothing_con;
  std::system(("rm -rf " + std::string(folder)).c_str());
  return same && nothing ? 0 : 1;
}
