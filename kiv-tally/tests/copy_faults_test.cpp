// The in-place copy of the writer over a file whose writes take nothing.  This program defines
// write and pwrite itself (the library's calls reach them first): while a file is armed, a write
// to it takes none of its bytes and reports no error, as a device or a file system in user space
// may answer, a limited number of times; every other write goes to the C library as it is.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "System/Directory/Internal/Common.hpp"
#include "tally_support.hpp"

namespace {

struct Armed {
  std::atomic<dev_t> dev{0};
  std::atomic<ino_t> ino{0};
  std::atomic<int> left{0};   // writes that take nothing, still to come
  std::atomic<int> taken{0};  // writes that took nothing
};
Armed armed;

bool takes_nothing(int fd) {
  struct stat st;
  if (armed.left <= 0 || ::fstat(fd, &st) != 0 || st.st_dev != armed.dev || st.st_ino != armed.ino)
    return false;
  --armed.left;
  ++armed.taken;
  return true;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* p, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  if (n > 0 && takes_nothing(fd)) return 0;
  return real(fd, p, n);
}

extern "C" ssize_t pwrite(int fd, const void* p, size_t n, off_t at) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static Pwrite real = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
  if (n > 0 && takes_nothing(fd)) return 0;
  return real(fd, p, n, at);
}

namespace {

using namespace tally_support;
namespace fs = std::filesystem;

class CopyFaults : public ScratchDir {};

// A file of two links is written in place; its first write takes nothing.  Asked again, such a
// write may answer the same for good: the copy stops and raises, and the file keeps its old text.
TEST_F(CopyFaults, AWriteThatTakesNothingEndsTheCopy) {
  const std::string dest = path("run.tix");
  put(dest, "the old text");
  ASSERT_EQ(::link(dest.c_str(), path("twin.tix").c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  armed.dev = st.st_dev;
  armed.ino = st.st_ino;
  armed.taken = 0;
  armed.left = 1000;  // so that a copy that tries again for good still ends, having written
  std::string error;
  try {
    (void)TallyUtil::writeFileUtf8(kiv::make_string(dest), kiv::make_string("the new text"),
                                   rts::World{});
  } catch (const rts::LangException& e) {
    EXPECT_FALSE(System::Directory::Internal::Common::io_exception_of(e.value()).null());
    error = e.what();
  }
  armed.left = 0;
  EXPECT_EQ(armed.taken, 1) << "the copy tried again";
  EXPECT_EQ(error, dest + ": writeFileUtf8:write: hardware fault (Input/output error)");
  EXPECT_EQ(contents(dest), "the old text");
  EXPECT_EQ(contents(path("twin.tix")), "the old text");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"run.tix", "twin.tix"}));
}

}  // namespace
