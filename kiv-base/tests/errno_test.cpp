// Error numbers as IOExceptions, and reading the environment byte for byte.
#include "Kiv/Internal/IO/Errno.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/System/Environment.hpp"
#include "io_support.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Environment = Kiv::Internal::System::Environment;
using io_support::io_error_of;
using io_support::kind_number;

// Each row pairs an error number with the kind that errno_kind should give. Kinds are compared
// through kind_number rather than as Refs. A failing row streams its error number into the
// message, so the mismatch is named. EACCES and EPERM both give PermissionDenied, so the mapping
// is not one-to-one, and the last row expects OtherError.
TEST(Errno, KindsOfErrorNumbers) {
  struct Case {
    int err;
    Ref kind;
  } cases[] = {
      {ENOENT, IOE::NoSuchThing},
      {EACCES, IOE::PermissionDenied},
      {EPERM, IOE::PermissionDenied},
      {EEXIST, IOE::AlreadyExists},
      {EINTR, IOE::Interrupted},
      {EISDIR, IOE::InappropriateType},
      {ENOTEMPTY, IOE::UnsatisfiedConstraints},
      {EWOULDBLOCK, IOE::ResourceExhausted},
      {EPIPE, IOE::ResourceVanished},
      {EBUSY, IOE::ResourceBusy},
      {9999, IOE::OtherError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kind_number(Kiv::Internal::IO::Errno::errno_kind(c.err)), kind_number(c.kind))
        << c.err;
}

TEST(Errno, ErrorCarriesLocationNumberAndPath) {
  // throw_errno reads the global errno, so the assignment must come directly before the call.
  // io_error_of runs the lambda and hands back the fields of the raised IOException.
  auto e = io_error_of([] {
    errno = ENOENT;
    Kiv::Internal::IO::Errno::throw_errno("openFile", "/no/such");
  });
  EXPECT_EQ(e.kind, kind_number(IOE::NoSuchThing));
  EXPECT_EQ(e.location, "openFile");
  EXPECT_EQ(e.err, ENOENT);
  EXPECT_EQ(e.path, "/no/such");
  // The expected text shows the layout: the path, then the location, then the kind's description,
  // then the system's message in parentheses.
  EXPECT_EQ(e.text, std::string("/no/such: openFile: does not exist (No such file or directory)"));
}

TEST(Errno, RetryGoesOnAfterInterruption) {
  int calls = 0;
  // The action fails with EINTR twice and returns 7 on the third call. A count of 3 shows that
  // retry_eintr repeats only while errno is EINTR and returns the first result that is not a
  // failure.
  int r = Kiv::Internal::IO::Errno::retry_eintr("op", [&] {
    if (++calls < 3) {
      errno = EINTR;
      return -1;
    }
    return 7;
  });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(calls, 3);
  // Any other errno ends the retry at once and is raised as an IOException of the mapped kind,
  // here PermissionDenied.
  auto e = io_error_of([] {
    Kiv::Internal::IO::Errno::retry_eintr("op", [] {
      errno = EACCES;
      return -1;
    });
  });
  EXPECT_EQ(e.kind, kind_number(IOE::PermissionDenied));
}

TEST(Environment, GetEnvRaisesNamingTheVariableLookupEnvGivesNothing) {
  // The variable is unset first so that an inherited environment cannot make the lookup succeed.
  unsetenv("KIV_IO_UNSET");
  auto e = io_error_of([] { Environment::getEnv(kiv::make_string("KIV_IO_UNSET"), World{}); });
  EXPECT_EQ(e.kind, kind_number(IOE::NoSuchThing));
  EXPECT_EQ(e.location, "getEnv");
  EXPECT_EQ(e.path, "KIV_IO_UNSET");
  // Tag 1 is the empty Maybe case; tag 2 below is Just, whose field 0 holds the value. Where
  // getEnv raises NoSuchThing with the variable's name as its path, lookupEnv gives Nothing.
  EXPECT_EQ(rts::eval(Environment::lookupEnv(kiv::make_string("KIV_IO_UNSET"), World{})).tag(), 1u);

  setenv("KIV_IO_SET", "héllo", 1);
  EXPECT_EQ(kiv::to_string(Environment::getEnv(kiv::make_string("KIV_IO_SET"), World{})), "héllo");
  Ref m = rts::eval(Environment::lookupEnv(kiv::make_string("KIV_IO_SET"), World{}));
  ASSERT_EQ(m.tag(), 2u);
  EXPECT_EQ(kiv::to_string(rts::field(m.obj(), 0)), "héllo");
}

TEST(Environment, ValuesThatAreNotUtf8ComeBackByteExact) {
  // The stored bytes are not valid UTF-8. As the expected result shows, 0xFF and 0xC3 each come
  // back as 0xDC00 plus the byte, while 0x28 decodes as '('. encode_fs reverses this, so the
  // original bytes return exactly.
  const char bytes[] = "a\xff\xc3\x28z";
  setenv("KIV_IO_BYTES", bytes, 1);
  Ref v = Environment::getEnv(kiv::make_string("KIV_IO_BYTES"), World{});
  EXPECT_EQ(kiv::to_u32string(v), (std::u32string{U'a', 0xDCFF, 0xDCC3, U'(', U'z'}));
  EXPECT_EQ(Kiv::Internal::IO::Encoding::encode_fs(v, "test"), std::string(bytes));
}

}  // namespace
