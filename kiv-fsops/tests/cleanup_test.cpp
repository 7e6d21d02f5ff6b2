// Cleanups run on every way out, C++ exceptions included: the brackets of the IO computation type
// and the recursive removals, each with a step that throws a C++ exception rather than raising a
// language exception.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "Control/Monad/Catch.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/OsPath.hpp"
#include "fsops_support.hpp"

// Allocations through new fail with std::bad_alloc once the calling thread's countdown reaches
// zero (a negative countdown never does): the test's way to throw a C++ exception from inside an
// operation at every point where it allocates.
namespace {
thread_local long allocations_left = -1;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the three below are one family
void* operator new(size_t n) {
  if (allocations_left >= 0 && allocations_left-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using rts::Ref;
using rts::World;
namespace Ex = Kiv::Internal::Exception;
namespace Catch = Control::Monad::Catch;
namespace D = System::Directory::OsPath;
using fsops_support::P;

// ---- Brackets -----------------------------------------------------------------------------------

struct Seen {
  int releases = 0;
  rts::MaskState release_state = rts::MaskState::Unmasked;
  int exit_case = 0;  // the constructor of the exit case generalBracket's release got
} seen;

Ref acquire(World) { return kiv::make_int(7); }
// A toolkit reader given a value of another type: std::invalid_argument.
Ref use_throwing(World) { return kiv::make_int(kiv::to_int(kiv::make_string("seven")) + 1); }
Ref use_throwing_with(Ref, World w) { return use_throwing(w); }
Ref note_release(World) {
  ++seen.releases;
  seen.release_state = rts::mask_state();
  return Kiv::Tuple::Unit;
}
Ref note_release_of(Ref, World w) { return note_release(w); }
Ref note_release_with_exit(Ref, Ref exit_case, World w) {
  seen.exit_case = int(rts::con_number(rts::eval(exit_case)));
  return note_release(w);
}

TEST(Cleanup, BracketsReleaseOnceWhenUseThrowsACppException) {
  namespace Stack = Kiv::Internal::Stack;
  struct Case {
    const char* name;
    std::function<Ref()> run;
    int exit_case;  // 0: no exit case
  };
  const Case cases[] = {
      {"bracket",
       [] {
         return Ex::bracket(rts::fun<acquire>(), rts::fun<note_release_of>(),
                            rts::fun<use_throwing_with>(), World{});
       },
       0},
      {"finally",
       [] { return Ex::finally(rts::fun<use_throwing>(), rts::fun<note_release>(), World{}); }, 0},
      {"onException",
       [] { return Ex::onException(rts::fun<use_throwing>(), rts::fun<note_release>(), World{}); },
       0},
      {"generalBracket of IO",
       [] {
         return Catch::MonadMask_IO_generalBracket(Stack::emptyCallStack, rts::fun<acquire>(),
                                                   rts::fun<note_release_with_exit>(),
                                                   rts::fun<use_throwing_with>(), World{});
       },
       Catch::ExitCaseAbort_con},
      {"bracket of the IO record",
       [] {
         return rts::run_io(Catch::bracket(Stack::emptyCallStack, Catch::MonadMask_IO,
                                           rts::fun<acquire>(), rts::fun<note_release_of>(),
                                           rts::fun<use_throwing_with>()));
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = Seen{};
    std::string what;
    try {
      c.run();
    } catch (const std::invalid_argument& e) {
      what = e.what();
    }
    EXPECT_NE(what.find("expected an Int"), std::string::npos)
        << "the reader's exception, unchanged: " << what;
    EXPECT_EQ(seen.releases, 1);
    EXPECT_EQ(seen.release_state, rts::MaskState::MaskedInterruptible);
    EXPECT_EQ(seen.exit_case, c.exit_case);
    EXPECT_EQ(rts::mask_state(), rts::MaskState::Unmasked);
  }
}

// ---- Recursive removals -------------------------------------------------------------------------

int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

class Removal : public fsops_support::Scratch {
 protected:
  // Three levels of long names, so that every step allocates.
  void make_tree() {
    mkdir("tree");
    mkdir("tree/a-directory-with-a-long-name");
    mkdir("tree/a-directory-with-a-long-name/another-directory-with-a-long-name");
    touch("tree/a-directory-with-a-long-name/another-directory-with-a-long-name/a-long-file-name");
    touch("tree/a-file-beside-the-directories");
  }
};

TEST_F(Removal, AnAllocationFailingAnywhereLeavesNoDescriptorOpen) {
  const std::function<void(Ref)> removals[] = {
      [](Ref p) { D::removeDirectoryRecursive(p, World{}); },
      [](Ref p) { D::removePathForcibly(p, World{}); },
  };
  for (const auto& remove : removals) {
    bool completed = false;
    for (long k = 0; !completed && k < 100000; ++k) {
      SCOPED_TRACE(k);
      if (!exists("tree")) make_tree();
      Ref p = P(path("tree"));
      int before = open_descriptors();
      allocations_left = k;
      try {
        remove(p);
        completed = true;
      } catch (const std::bad_alloc&) {
      }
      allocations_left = -1;
      EXPECT_EQ(open_descriptors(), before);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_FALSE(exists("tree"));
  }
}

}  // namespace
