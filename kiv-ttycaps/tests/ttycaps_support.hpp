// What the tests of kiv-ttycaps share: terminal entries compiled with tic into a temporary
// TERMINFO, the C reference (tests/reference.c) that gives the expected bytes, and writing output
// into a file to read it back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Types.hpp"
#include "System/Console/Terminfo.hpp"
#include "kiv/kiv.hpp"

extern char** environ;

namespace ttycaps_support {

using rts::Ref;
using rts::World;
namespace TerminfoBase = System::Console::Terminfo::Base;
namespace KB = Kiv::Internal::Base;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Enc = Kiv::Internal::IO::Encoding;

/*
 * The entries made for the tests, each lacking or padding what a fallback depends on:
 *   kivt-full     every string the modules name; "nel"; "sgr"; padded "clear", "ed" and "flash"
 *   kivt-steps    "cuf1" without "cuf", "cud1" a newline beside "cud", no "cuu"/"cuu1", "setf" and
 *                 "setb" only, no "op", "smso" without "rmso", "bold" and "dim" without "sgr" or
 *                 "sgr0"; "cr" and "ind" without "nel"
 *   kivt-padded   "cuf" without "cuf1", a padded "cud1" beside "cud", padded "home", "el", "setaf"
 *                 (beside a plain "setf"), "sgr" and "kbs"; bytes above 0x7F in a padded "rev";
 *                 "cr" and "cud1" without "nel" or "ind"
 *   kivt-nocr     "ind" and "cud1" without "cr"; "bold" without "sgr0"
 *   kivt-bare     "sgr0" alone
 *   kivt-hostile  strings that pop a parameter as a string (%s, %l)
 *   kivt-npc      no padding character: strings (named X*) with padding marks well and badly formed
 *   kivt-slow     no padding character, and a flash that pauses three seconds
 */
inline constexpr char kEntries[] = R"(kivt-full|kiv test terminal with every string,
	am, xenl,
	colors#8, cols#80, lines#24,
	bel=^G, cr=\r, ind=\n, ri=\EM, nel=\EE,
	cud1=\EB, cuu1=\EA, cub1=\b, cuf1=\EC,
	cud=\E[%p1%dB, cuu=\E[%p1%dA, cub=\E[%p1%dD, cuf=\E[%p1%dC,
	hpa=\E[%i%p1%dG, vpa=\E[%i%p1%dd,
	home=\E[H, ll=\E[24H, cup=\E[%i%p1%d;%p2%dH,
	clear=\E[H\E[2J$<50>, ed=\E[J$<2*>, el=\E[K, el1=\E[1K,
	smkx=\E[?1h\E=, rmkx=\E[?1l\E>,
	kcuu1=\EOA, kcud1=\EOB, kcub1=\EOD, kcuf1=\EOC, khome=\EOH, kend=\EOF,
	kpp=\E[5~, knp=\E[6~, kent=\EOM, kdch1=\E[3~, kbs=^H,
	kf0=\E[10~, kf1=\EOP, kf12=\E[24~,
	setaf=\E[3%p1%dm, setab=\E[4%p1%dm, setf=\E[9%p1%dm, setb=\E[10%p1%dm,
	op=\E[39;49m,
	smso=\E[7m, rmso=\E[27m, smul=\E[4m, rmul=\E[24m,
	rev=\E[7m, blink=\E[5m, bold=\E[1m, dim=\E[2m, invis=\E[8m, prot=\E[3m,
	sgr=\E[0%?%p1%t;7%;%?%p2%t;4%;%?%p3%t;7%;%?%p4%t;5%;%?%p5%t;2%;%?%p6%t;1%;%?%p7%t;8%;%?%p8%t;3%;%?%p9%t;9%;m,
	sgr0=\E[m, flash=\E[?5h$<100/>\E[?5l,
kivt-steps|kiv test terminal of single steps,
	cols#40, xmc#0,
	cr=\r, ind=\n, cud1=\n, cud=\E[%p1%dB, cub1=\b, cuf1=\EC,
	setf=\E[9%p1%dm, setb=\E[10%p1%dm,
	smso=\E[7m, smul=\E[4m, rmul=\E[24m, bold=\E[1m, dim=\E[2m,
	kbs=\177,
kivt-padded|kiv test terminal of padded strings,
	cr=\r, cud1=\E[B$<5>, cud=\E[%p1%dB, cuf=\E[%p1%dC,
	home=\E[H$<2>, el=\E[K$<3>, clear=\E[H\E[2J$<50>,
	setaf=\E[3%p1%dm$<1>, setf=\E[9%p1%dm,
	sgr=\E[0%?%p6%t;1%;%?%p2%t;4%;m$<2>, sgr0=\E[m, bold=\E[1m, smul=\E[4m,
	rev=\E[7m\302\251$<1>,
	kbs=\177$<1>, flash=\E[?5h$<100/>\E[?5l,
kivt-nocr|kiv test terminal without a carriage return,
	ind=\n, cud1=\n, bold=\E[1m,
kivt-bare|kiv test terminal of one attribute reset,
	sgr0=\E[0m,
kivt-hostile|kiv test terminal of strings that take parameters as strings,
	cup=\E[%p1%s;%p2%dH, hpa=%p1%l%d, sgr=\E[%p1%:-5sm,
	setaf=\E[3%p1%dm%%s, cuf=\E[%p1%d%-C,
kivt-npc|kiv test terminal of padding marks without a padding character,
	npc, cols#80,
	Xa=a$<5/>b, Xb=a$<3>b, Xc=a$<2.59/>b, Xd=a$<1*/>b, Xe=a$<x>b, Xf=a$<2x>b,
	Xg=a$<1/, Xh=a$b$, Xi=a$$<1>b, Xj=$<.5/>c, Xk=a$<$<1/>>b, Xl=a$<429496830/>b,
	Xm=a$<>b, Xn=a$<1 2/>b, Xo=\E[?5h$<20/>\E[?5l$<30>,
kivt-slow|kiv test terminal of a slow flash,
	npc, cols#80,
	flash=\E[?5h$<3000/>\E[?5l,
)";

/// The temporary TERMINFO with the entries above (made once per test program), standard output
/// a pipe or not as the test runner made it, and LINES and COLUMNS unset so the entries' numbers
/// stand.
inline const std::string& terminfo_dir() {
  static const std::string dir = [] {
    std::string d =
        (std::filesystem::temp_directory_path() / ("kiv-ttycaps-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(d);
    std::ofstream(d + "/entries.src") << kEntries;
    std::string command = "tic -x -o '" + d + "' '" + d + "/entries.src'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "tic failed: " << command;
    ::setenv("TERMINFO", d.c_str(), 1);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    static struct Remove {
      std::string dir;
      ~Remove() { std::filesystem::remove_all(dir); }
    } remove{d};
    return d;
  }();
  return dir;
}

/// The bytes the reference writes for a command (see tests/reference.c); std::nullopt-like: the
/// exit status is in *status when asked for.
inline std::string reference(std::vector<std::string> args, int* status = nullptr) {
  terminfo_dir();
  std::string out = terminfo_dir() + "/reference." + std::to_string(::gettid()) + ".out";
  args.insert(args.begin(), {TTYCAPS_REFERENCE, out});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, TTYCAPS_REFERENCE, nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot run the reference";
    return "";
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (status)
    *status = code;
  else if (code != 0)
    ADD_FAILURE() << "the reference failed (" << code << ") on " << args[3];
  std::ifstream in(out, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(out);
  return bytes.str();
}

/// The reference's string capability `cap` of `term` expanded with the parameters.
inline std::string expanded(const std::string& term, const std::string& cap,
                            std::initializer_list<long> params = {}) {
  std::vector<std::string> args{term, "parm", cap};
  for (long p : params) args.push_back(std::to_string(p));
  return reference(args);
}
/// ... and written through tputs with that many lines affected.
inline std::string padded(const std::string& term, const std::string& cap, int lines = 1,
                          std::initializer_list<long> params = {}) {
  std::vector<std::string> args{term, "puts", cap, std::to_string(lines)};
  for (long p : params) args.push_back(std::to_string(p));
  return reference(args);
}
/// Whether the reference finds the string capability.
inline bool has_string(const std::string& term, const std::string& cap) {
  int status;
  reference({term, "str", cap}, &status);
  return status == 0;
}

/// A String's bytes in the foreign encoding (round trip: bytes above 0x7F come back as they were).
inline std::string bytes(Ref s) { return Enc::encode_fs(s, "test"); }
/// A String of bytes.
inline Ref string(std::string_view b) { return Enc::decode_fs(b); }

inline Ref terminal(const char* name) {
  terminfo_dir();
  return TerminfoBase::setupTerm(kiv::make_string(name), World{});
}

inline bool is_just(Ref m) { return TerminfoBase::is_just(m); }
/// The value of a Just; a test failure for Nothing.
inline Ref just(Ref m) {
  EXPECT_TRUE(TerminfoBase::is_just(m)) << "Nothing where a value was expected";
  return TerminfoBase::is_just(m) ? TerminfoBase::from_just(m) : Kiv::Types::Nil;
}
inline Ref capability(Ref t, Ref c) { return TerminfoBase::getCapability(t, c); }
/// A capability of the TermStr record's type, `c` being its function value.
inline Ref at(Ref term_str, Ref c) { return rts::apply(c, term_str); }

/// Everything hRunTermOutput writes of o to a fresh file.
inline std::string written(Ref t, Ref o) {
  std::string path = terminfo_dir() + "/written." + std::to_string(::gettid());
  Ref h = IOH::openFile(kiv::make_string(path), IOH::WriteMode, World{});
  TerminfoBase::hRunTermOutput(h, t, o, World{});
  IOH::hClose(h, World{});
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  std::filesystem::remove(path);
  return b.str();
}

inline Ref text(const char* s) { return TerminfoBase::termText(kiv::make_string(s)); }
inline Ref append(Ref a, Ref b) {
  return TerminfoBase::op_lt_hash_gt(TerminfoBase::Monoid_TermOutput, a, b);
}

}  // namespace ttycaps_support
