// The writer over a destination that another process removes just after the writer's first look at
// it.  This program defines the stat family itself (the library's calls reach it first): once a
// file is armed, the first call that reports that very file (its device and inode) removes it by
// its path, as another process could just then; every other call goes to the C library as it is.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Kiv/Internal/List.hpp"
#include "tally_support.hpp"

namespace {

struct Armed {
  std::mutex lock;
  bool on = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // what is removed
  int removed = 0;
};
Armed armed;

void arm(const std::string& file, const std::string& removed) {
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  std::lock_guard<std::mutex> hold(armed.lock);
  armed.on = true;
  armed.dev = st.st_dev;
  armed.ino = st.st_ino;
  armed.path = removed;
  armed.removed = 0;
}

// How many times the armed file was removed; disarms it.
int disarm() {
  std::lock_guard<std::mutex> hold(armed.lock);
  armed.on = false;
  return armed.removed;
}

// Every name under a folder, sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Called with what a call of the family reported, once it has succeeded.
void seen(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> hold(armed.lock);
  if (!armed.on || dev != armed.dev || ino != armed.ino) return;
  armed.on = false;
  if (::unlink(armed.path.c_str()) == 0) ++armed.removed;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each reports what it found to seen(); the 64-bit names are the same calls on this platform.
#define KIV_STAT_CALL(name, params, args, st)      \
  extern "C" int name params {                     \
    static auto call = real<int(*) params>(#name); \
    int r = call args;                             \
    if (r == 0) seen((st)->st_dev, (st)->st_ino);  \
    return r;                                      \
  }
KIV_STAT_CALL(stat, (const char* p, struct stat* s), (p, s), s)
KIV_STAT_CALL(lstat, (const char* p, struct stat* s), (p, s), s)
KIV_STAT_CALL(fstat, (int fd, struct stat* s), (fd, s), s)
KIV_STAT_CALL(fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f), s)
KIV_STAT_CALL(stat64, (const char* p, struct stat64* s), (p, s), s)
KIV_STAT_CALL(lstat64, (const char* p, struct stat64* s), (p, s), s)
KIV_STAT_CALL(fstat64, (int fd, struct stat64* s), (fd, s), s)
KIV_STAT_CALL(fstatat64, (int d, const char* p, struct stat64* s, int f), (d, p, s, f), s)
#undef KIV_STAT_CALL

extern "C" int statx(int d, const char* p, int f, unsigned mask, struct statx* s) {
  static auto call = real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
  int r = call(d, p, f, mask, s);
  if (r == 0) seen(makedev(s->stx_dev_major, s->stx_dev_minor), s->stx_ino);
  return r;
}

namespace {

using namespace tally_support;
namespace fs = std::filesystem;

class LookFaults : public ScratchDir {};

/*
 * The first look makes no file: a destination gone by the time the write has looked at it is a
 * missing one.  A text that raises then leaves nothing at the path (nor at a link's target), and a
 * complete text makes the file as open(2) makes a new one.
 */
TEST_F(LookFaults, ADestinationRemovedJustAfterTheFirstLookIsAMissingOne) {
  const mode_t mask = ::umask(022);
  const std::string text = "the new text";
  struct Row {
    const char* what;
    const char* written;  // the path written
    const char* removed;  // the file removed, which the path leads to
    bool text_raises;
  } rows[] = {
      {"a file, a text that raises", "run.tix", "run.tix", true},
      {"a file, a complete text", "run.tix", "run.tix", false},
      {"a link to a file in another folder, a text that raises", "link.tix", "sub/target.tix",
       true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = path("case" + std::to_string(++n));
    fs::create_directories(dir + "/sub");
    const std::string written = dir + "/" + row.written, removed = dir + "/" + row.removed;
    put(removed, "the old text, which another process removes");
    ::chmod(removed.c_str(), 0600);
    if (written != removed) fs::create_symlink(fs::path(removed).lexically_relative(dir), written);
    std::vector<std::string> before = tree(dir);
    before.erase(std::find(before.begin(), before.end(), removed));
    Ref value = kiv::make_string(text);
    if (row.text_raises)
      value =
          Kiv::Internal::List::op_plus_plus(value, kiv::raising(kiv::StdException::divide_by_zero));
    arm(written, removed);
    auto raised = kiv::raised_text(
        [&] { (void)TallyUtil::writeFileUtf8(kiv::make_string(written), value, rts::World{}); });
    EXPECT_EQ(disarm(), 1) << "the write never looked at the file";
    if (row.text_raises) {
      EXPECT_EQ(raised, "divide by zero");
      EXPECT_EQ(tree(dir), before) << "a file was made, though the text raised";
    } else {
      EXPECT_EQ(raised, std::nullopt);
      EXPECT_EQ(contents(removed), text);
      struct stat st;
      ASSERT_EQ(::stat(removed.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u) << "not the mode open gives a new file";
      before.push_back(removed);
      std::sort(before.begin(), before.end());
      EXPECT_EQ(tree(dir), before);
    }
  }
  ::umask(mask);
}

}  // namespace
