// The UTF-8 file helpers: directories made first, exact bytes, decoding failures inside the call,
// catchIO's reach, and a destination that stays whole whatever fails on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "Trace/Tally/Util.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace fs = std::filesystem;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;

class Files : public ScratchDir {
 protected:
  void write(const std::string& file, Ref text) {
    (void)U::writeFileUtf8(kiv::make_string(file), text, rts::World{});
  }
  std::string read(const std::string& file) {
    return kiv::to_string(U::readFileUtf8(kiv::make_string(file), rts::World{}));
  }
  // The names in the scratch folder, so that a temporary file left behind shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The IOException a body raises: its text, or "" when it raises none or something else.
  static std::string io_error_text(const std::function<void()>& body) {
    try {
      body();
    } catch (const rts::LangException& e) {
      if (System::Directory::Internal::Common::io_exception_of(e.value()).null())
        return "not an IOException: " + std::string(e.what());
      return e.what();
    }
    return "";
  }
};

Ref handled(Ref, rts::World) { return kiv::make_string("handled"); }
Ref error_action(Ref message, rts::World) {
  return Ex::error(Kiv::Internal::Stack::emptyCallStack, message);
}

// "ab" and n more characters, then a character that raises when it is produced.
Ref failing_text(size_t n) {
  return Kiv::Internal::List::op_plus_plus(kiv::make_string("ab" + std::string(n, 'x')),
                                           kiv::raising(kiv::StdException::divide_by_zero));
}

TEST_F(Files, WritesTheTextExactlyAndMakesTheDirectoriesFirst) {
  const std::string text = "Tix [] \"é\\\"\" \U0001F600";
  write(path("a/b/c.tix"), kiv::make_string(text));
  EXPECT_EQ(contents(path("a/b/c.tix")), text);
  EXPECT_EQ(read(path("a/b/c.tix")), text);
  write(path("a/b/c.tix"), kiv::make_string(""));
  EXPECT_EQ(contents(path("a/b/c.tix")), "");
  // No directory part: the working directory, nothing created beside the file.
  fs::path here = fs::current_path();
  fs::current_path(dir_);
  write("plain.tix", kiv::make_string("x"));
  fs::current_path(here);
  EXPECT_EQ(contents(path("plain.tix")), "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "plain.tix"}));
}

TEST_F(Files, ReadingDecodesInsideTheCallAndCatchIOSeesOnlyIOErrors) {
  put(path("bad"), "ok \xff\xfe");
  Ref handler = RTS_FUN(handled);
  auto read_act = [](Ref p) { return rts::closure<U::readFileUtf8>(p); };
  // An invalid byte and a missing file are input/output errors, handled where the call is.
  for (std::string f : {path("bad"), path("missing")}) {
    Ref r = U::catchIO(read_act(kiv::make_string(f)), handler, rts::World{});
    EXPECT_EQ(kiv::to_string(r), "handled") << f;
  }
  // An error call passes through untouched.
  Ref erring = rts::closure<error_action>(kiv::make_string("not mine"));
  EXPECT_EQ(message_of([&] { (void)U::catchIO(erring, handler, rts::World{}); }), "not mine");
}

TEST_F(Files, AFailureOnTheWayLeavesThePreviousFileWhole) {
  const std::string dest = path("run.tix");
  put(dest, "previous");
  // The text raises after a few characters, and after more than a buffer's worth.
  for (size_t n : {0u, 100000u}) {
    EXPECT_EQ(kiv::raised_text([&] { write(dest, failing_text(n)); }), "divide by zero");
    EXPECT_EQ(contents(dest), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  }
  // A character UTF-8 cannot carry.
  EXPECT_NE(io_error_text([&] { write(dest, kiv::make_string(std::u32string(U"ok\xD800"))); }), "");
  EXPECT_EQ(contents(dest), "previous");
  // The device fills up: the file size limit stands in for it.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {50000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error =
      io_error_text([&] { write(dest, kiv::make_string(std::string(200000, 'y'))); });
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(contents(dest), "previous");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  // Success replaces it whole.
  write(dest, kiv::make_string("new"));
  EXPECT_EQ(contents(dest), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
}

TEST_F(Files, FailuresBeforeTheOpenTouchNothing) {
  put(path("x"), "file, not a folder");
  // The directory cannot be made: x is a file.
  std::string e1 = io_error_text([&] { write(path("x/y/f.tix"), kiv::make_string("t")); });
  EXPECT_NE(e1.find("x/y"), std::string::npos) << e1;
  // The directory part cannot be encoded for the file system.
  std::u32string bad = U"" + std::u32string(dir_.begin(), dir_.end()) + U"/d\xD800/f.tix";
  std::string e2 = io_error_text(
      [&] { (void)U::writeFileUtf8(kiv::make_string(bad), kiv::make_string("t"), rts::World{}); });
  EXPECT_NE(e2, "");
  // A destination that is a directory.
  fs::create_directory(path("dir.tix"));
  std::string e3 = io_error_text([&] { write(path("dir.tix"), kiv::make_string("t")); });
  EXPECT_NE(e3.find("is a directory"), std::string::npos) << e3;
  EXPECT_EQ(contents(path("x")), "file, not a folder");
  EXPECT_EQ(names(), (std::vector<std::string>{"dir.tix", "x"}));
}

TEST_F(Files, TheNewFileHasTheModeOfANewFileAndLinksAreWrittenThrough) {
  mode_t mask = umask(027);
  put(path("old.tix"), "old");
  chmod(path("old.tix").c_str(), 0600);
  write(path("old.tix"), kiv::make_string("new"));
  write(path("fresh.tix"), kiv::make_string("new"));
  umask(mask);
  EXPECT_EQ(fs::status(path("old.tix")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(path("fresh.tix")).permissions(), fs::perms(0640));
  // A link to a file in another folder: the file is replaced, the link stays.
  fs::create_directory(path("sub"));
  put(path("sub/target.tix"), "before");
  fs::create_symlink("sub/target.tix", path("link.tix"));
  write(path("link.tix"), kiv::make_string("after"));
  EXPECT_TRUE(fs::is_symlink(path("link.tix")));
  EXPECT_EQ(contents(path("sub/target.tix")), "after");
}

}  // namespace
