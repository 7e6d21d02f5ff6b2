// Named semaphores: counting, creating, opening and destroying by name, the errors that name the
// semaphore, and two processes sharing one.
#include <limits.h>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "jobslots_support.hpp"

namespace {

using namespace jobslots_support;

// Wraps a machine integer as the language's Int, the form every count passed to the semaphore
// operations takes.
Ref I(int64_t n) { return kiv::make_int(n); }
// Reads the current count; World{} is the effect token that each semaphore operation takes as its
// last argument.
int64_t value_of(Ref s) { return kiv::to_int(Semaphore::getSemaphoreValue(s, World{})); }
// Takes one unit without blocking and reports whether there was one. The Counting test expects
// false once the count is 0.
bool try_wait(Ref s) { return kiv::to_bool(Semaphore::tryWaitOnSemaphore(s, World{})); }
// Makes a new semaphore under the name with n units. The Names test shows that a name already in
// use raises AlreadyExists instead of opening it.
Ref create(const std::u32string& name, int64_t n) {
  return Semaphore::createSemaphore(kiv::make_string(name), I(n), World{});
}
// Narrow names go through u32, so the error paths compared below are the u32 form of the same
// string.
Ref create(const std::string& name, int64_t n) { return create(u32(name), n); }
Ref open(const std::u32string& name) {
  return Semaphore::openSemaphore(kiv::make_string(name), World{});
}
Ref open(const std::string& name) { return open(u32(name)); }
// Posts n units. A count of 0 or below leaves the semaphore untouched, as the tests below check.
void release(Ref s, int64_t n) { Semaphore::releaseSemaphore(s, I(n), World{}); }

// ---- Counting -----------------------------------------------------------------------------------

TEST_F(Semaphores, UnitsAreTakenAndGivenBackOneCountForAll) {
  rts::Root s(create(name_of("count"), 2));
  EXPECT_EQ(value_of(s.get()), 2);
  EXPECT_TRUE(try_wait(s.get()));
  EXPECT_TRUE(try_wait(s.get()));
  // Both of the 2 units are already taken, so the third attempt must find nothing.
  EXPECT_FALSE(try_wait(s.get())) << "no unit was free";
  EXPECT_EQ(value_of(s.get()), 0);
  // INT64_MIN is the most negative count there is; like 0 and -1, it must post nothing.
  for (int64_t nothing : {int64_t(0), int64_t(-1), INT64_MIN}) {
    release(s.get(), nothing);
    EXPECT_EQ(value_of(s.get()), 0) << nothing;
  }
  release(s.get(), 3);
  EXPECT_EQ(value_of(s.get()), 3);
  // waits_within takes one unit of the 3 just posted, leaving 2.
  EXPECT_TRUE(waits_within(s.get(), 10s));
  EXPECT_EQ(value_of(s.get()), 2);
}

TEST_F(Semaphores, ANonPositiveReleaseDoesNotEvenLookAtTheSemaphore) {
  // The semaphore argument raises when evaluated, so the test passes only if a count of 0 or below
  // returns before the semaphore is ever looked at.
  Ref never = kiv::raising(kiv::StdException::divide_by_zero);
  Semaphore::releaseSemaphore(never, I(0), World{});
  Semaphore::releaseSemaphore(never, I(-4), World{});
}

TEST_F(Semaphores, AFullCountRaisesAfterTheUnitsPostedBeforeItWhichStayPosted) {
  std::string name = name_of("full");
  // Starting 2 below SEM_VALUE_MAX, the first 2 of the 5 posts succeed and the third fails with
  // EOVERFLOW.
  rts::Root s(create(name, SEM_VALUE_MAX - 2));
  IOErr e = io_error_of([&] { release(s.get(), 5); });
  EXPECT_EQ(e.location, "semPost");
  EXPECT_EQ(e.err, EOVERFLOW);
  EXPECT_EQ(e.path, u32(name));
  // The count sits at the maximum, so the 2 units posted before the failure were kept, not rolled
  // back.
  EXPECT_EQ(value_of(s.get()), SEM_VALUE_MAX);
}

// ---- Names --------------------------------------------------------------------------------------

TEST_F(Semaphores, ANameIsCreatedOnceOpenedByOthersAndDestroyedWhileOpenHandlesWork) {
  std::string name = name_of("shared");
  rts::Root a(create(name, 1));
  IOErr twice = io_error_of([&] { create(name, 1); });
  EXPECT_EQ(twice.kind, kind_number(IOE::AlreadyExists));
  EXPECT_EQ(twice.location, "semOpen");
  EXPECT_EQ(twice.path, u32(name));
  // rfind with position 0 is a starts-with test: the message must begin with the name, the
  // location and the error text.
  EXPECT_EQ(twice.text.rfind(name + ": semOpen: already exists (File exists)", 0), 0u)
      << twice.text;

  rts::Root b(open(name));
  // An opened handle reports the name it was opened with.
  EXPECT_TRUE(kiv::equal(Semaphore::Eq_SemaphoreName, Semaphore::semaphoreName(b.get()),
                         kiv::make_string(name)));
  release(a.get(), 2);
  // a started at 1, and 2 more were posted through a, so b reads 3.
  EXPECT_EQ(value_of(b.get()), 3) << "the two handles share one count";

  // Destroying removes only the name. Handles already open keep working, but a new open finds
  // nothing.
  Semaphore::destroySemaphore(a.get(), World{});
  IOErr gone = io_error_of([&] { open(name); });
  EXPECT_EQ(gone.kind, kind_number(IOE::NoSuchThing));
  EXPECT_EQ(gone.path, u32(name));
  // This wait takes the count from 3 to 2, and the release through a brings it back to 3.
  EXPECT_TRUE(try_wait(b.get())) << "an open handle goes on working after the name is gone";
  release(a.get(), 1);
  EXPECT_EQ(value_of(b.get()), 3);
  // The name was already unlinked through a, so unlinking it again through b fails at semUnlink
  // with NoSuchThing.
  IOErr again = io_error_of([&] { Semaphore::destroySemaphore(b.get(), World{}); });
  EXPECT_EQ(again.location, "semUnlink");
  EXPECT_EQ(again.kind, kind_number(IOE::NoSuchThing));
  EXPECT_EQ(again.path, u32(name));
}

TEST_F(Semaphores, BadNamesAndCountsAreRefusedNamingTheSemaphore) {
  const std::string base = name_of("bad");
  struct Case {
    const char* what;
    std::u32string name;
    int64_t count;
    bool name_is_bad;  // openSemaphore refuses it too, rather than finding nothing
  };
  // Three cases are bad names, which open must refuse too. The rest are bad counts on a valid
  // name, which open reports as absent because create made nothing. (2^32)+1 would become the
  // valid count 1 if cut to 32 bits, so it checks the range before narrowing.
  const Case cases[] = {
      {"a name holding a NUL", u32(base) + U'\0' + U"tail", 1, true},
      {"a lone surrogate the encoding refuses", u32(base) + U"\xD800", 1, true},
      {"a separator inside the name", u32(base) + U"/x", 1, true},
      {"a negative count", u32(base), -1, false},
      {"a count past the largest", u32(base), int64_t(SEM_VALUE_MAX) + 1, false},
      {"a count that a 32-bit cut would make 1", u32(base), (int64_t(1) << 32) + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IOErr e = io_error_of([&] { create(c.name, c.count); });
    EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
    EXPECT_EQ(e.location, "semOpen");
    EXPECT_EQ(e.path, c.name) << "the name as it was given";
    // However create failed, no semaphore may exist under the base name afterwards.
    EXPECT_TRUE(existing(base).empty()) << "nothing was created";
    EXPECT_EQ(io_error_of([&] { open(c.name); }).kind,
              kind_number(c.name_is_bad ? IOE::InvalidArgument : IOE::NoSuchThing));
  }
}

// Destroying unlinks exactly the bytes that opening used: a character is never cut to its low
// byte (which would name another semaphore), and a NUL never cuts the name short.
TEST_F(Semaphores, DestroyingRemovesTheNameOpeningUsedAndNoOther) {
  const std::u32string base = u32(name_of("d-"));
  struct Case {
    const char* what;
    std::u32string name, low_bytes;  // the name, and the name its characters' low bytes spell
  };
  // Each case pairs a name with the name spelt by the low byte of each of its characters.
  const Case cases[] = {
      {"a character above 0xFF", base + U"\x0101", base + U"\x01"},
      {"a Latin-1 character, two bytes in UTF-8", base + U"\xE9t\xE9", base + U"\xE9t\xE9"},
      {"a byte kept from a name that did not decode", base + U"\xDCFF", base + U"\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The neighbour whose name the low bytes spell, when that is another name.
    std::string low(c.low_bytes.begin(), c.low_bytes.end());
    // A neighbour is made only when the low-byte name differs from the encoded name. O_EXCL keeps
    // an existing semaphore from being taken over, and short-circuiting skips sem_open when the
    // names match.
    bool neighbour =
        low != Kiv::Internal::IO::Encoding::encode_fs(kiv::make_string(c.name), "test") &&
        ::sem_open(low.c_str(), O_CREAT | O_EXCL, 0600, 0) != SEM_FAILED;
    rts::Root s(create(c.name, 0));
    Semaphore::destroySemaphore(s.get(), World{});
    EXPECT_EQ(io_error_of([&] { open(c.name); }).kind, kind_number(IOE::NoSuchThing));
    // The neighbour must survive the destroy; it is then closed and unlinked, so no case leaves it
    // behind.
    if (neighbour) {
      sem_t* n = ::sem_open(low.c_str(), 0);
      EXPECT_NE(n, SEM_FAILED) << "destroying one semaphore unlinked another's name";
      if (n != SEM_FAILED) ::sem_close(n);
      ::sem_unlink(low.c_str());
    }
  }
  // A Semaphore whose name holds a NUL, made by hand over an open handle.
  rts::Root x(create(base + U"x", 0));
  // A Semaphore value built from a name holding a NUL and x's handle. Destroying it must refuse
  // the whole name rather than unlink the prefix before the NUL.
  rts::Root forged(Semaphore::Semaphore(kiv::make_string(base + U"x" + U'\0' + U"y"),
                                        Semaphore::semaphore(x.get())));
  IOErr e = io_error_of([&] { Semaphore::destroySemaphore(forged.get(), World{}); });
  EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
  EXPECT_EQ(e.location, "semUnlink");
  // x's own name, the part before the NUL, must still open, so nothing was unlinked.
  EXPECT_NO_THROW(open(base + U"x")) << "the name up to the NUL was unlinked";
}

// ---- Two processes ------------------------------------------------------------------------------

// The child: opens the semaphores named by the parent, says so on `reply`, waits for a unit of
// `go` (which the parent gives after it has removed both names), and answers on `reply` again.
TEST(DISABLED_Child, OpensWaitsAndAnswers) {
  // The names come from the environment that the parent sets in start_child.
  rts::Root go(open(var("KIV_JOBSLOTS_GO")));
  rts::Root reply(open(var("KIV_JOBSLOTS_REPLY")));
  // The first post tells the parent that both opens succeeded. The second, after the wait, tells
  // it that the wait was woken.
  release(reply.get(), 1);
  Semaphore::waitOnSemaphore(go.get(), World{});
  release(reply.get(), 1);
}

TEST_F(Semaphores, AReleaseInOneProcessWakesAWaiterInTheOther) {
  std::string go_name = name_of("go"), reply_name = name_of("reply");
  // Both start at 0, so each wait below blocks until the other process posts.
  rts::Root go(create(go_name, 0)), reply(create(reply_name, 0));
  pid_t child = start_child("OpensWaitsAndAnswers",
                            {{"KIV_JOBSLOTS_GO", go_name}, {"KIV_JOBSLOTS_REPLY", reply_name}});
  // The first unit on reply means the child opened both names, so they can be removed without the
  // child losing its handles.
  bool opened = waits_within(reply.get(), 20s);
  EXPECT_TRUE(opened) << "the child did not open the semaphores";
  if (opened) {
    Semaphore::destroySemaphore(go.get(), World{});
    Semaphore::destroySemaphore(reply.get(), World{});
    // No semaphore under the test's names remains, yet both processes still hold working handles.
    EXPECT_TRUE(existing(name_of("")).empty());
    std::this_thread::sleep_for(30ms);  // the child waits by now, most likely
    release(go.get(), 1);
    EXPECT_TRUE(waits_within(reply.get(), 20s)) << "the child's wait was not woken";
  }
  // finish gives the child's exit status. 0 means its test body passed.
  EXPECT_EQ(finish(child, 20s), 0);
  // The child's wait consumed the single unit posted on go.
  EXPECT_EQ(value_of(go.get()), 0) << "the child took the unit";
}

}  // namespace
