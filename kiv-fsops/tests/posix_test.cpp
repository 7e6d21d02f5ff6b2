// The POSIX back end: time conversions both ways, file status, permissions, directory streams,
// real paths and the copying of contents.
#include "System/Directory/Internal/Posix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/C_utimensat.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace KB = Kiv::Internal::Base;
namespace Integer = Kiv::Num::Integer;
namespace Px = System::Directory::Internal::Posix;
namespace C_utimensat = System::Directory::Internal::C_utimensat;
namespace KT = Kiv::Types;

// An Integer from a decimal text (times in picoseconds pass 2^63).
Ref integer(const std::string& digits) {
  // A leading '-' sets negative and, since a bool converts to 1, starts the loop past the sign.
  // Each digit is added after the running value is multiplied by ten: "-12" gives 1, then 12,
  // negated to -12.
  bool negative = digits[0] == '-';
  Ref n = Integer::integerZero;
  for (size_t i = negative; i < digits.size(); ++i)
    n = Integer::integerAdd(Integer::integerMul(n, Integer::integerFromInt64_h(10)),
                            Integer::integerFromInt64_h(digits[i] - '0'));
  return negative ? Integer::integerNegate(n) : n;
}

TEST(Times, PicosecondsBecomeSecondsAndNanosecondsRoundedDown) {
  struct Case {
    std::string picoseconds;
    int64_t seconds, nanoseconds;
  } cases[] = {
      {"0", 0, 0},
      {"-1500000000000", -2, 500000000},
      {"1999999999900", 1, 999999999},
      {"-1", -1, 999999999},
      {"-1000", -1, 999999999},
      {"-1001", -1, 999999998},
      {"9223372036854775807000000000000", INT64_MAX, 0},
      {"-9223372036854775808000000000000", INT64_MIN, 0},
  };
  // Times are rounded down, never toward zero. -1500000000000 ps is -1.5 s, so -2 s plus 500000000
  // ns. -1001 ps is -1.001 ns, rounded down to -2 ns, which gives -1 s and 999999998 ns.
  for (const Case& c : cases) {
    // The resulting record holds seconds in field 0 and nanoseconds in field 1, both read as
    // int64.
    Ref ts = rts::eval(C_utimensat::toCTimeSpec(integer(c.picoseconds)));
    EXPECT_EQ(rts::narrow_field<int64_t>(ts.obj(), 0), c.seconds) << c.picoseconds;
    EXPECT_EQ(rts::narrow_field<int64_t>(ts.obj(), 1), c.nanoseconds) << c.picoseconds;
  }
  // One second past what time_t holds is refused rather than wrapped.
  for (const char* outside :
       {"9223372036854775808000000000000", "-9223372036854775809000000000000"}) {
    // One second past INT64_MAX and one before INT64_MIN both fail with InvalidArgument.
    IOErr e = io_error_of([&] { C_utimensat::toCTimeSpec(integer(outside)); });
    EXPECT_EQ(e.kind, InvalidArgument) << outside;
  }
  // The omission marker's nanosecond field carries a fixed value; its seconds are not checked.
  EXPECT_EQ(rts::narrow_field<int64_t>(rts::eval(C_utimensat::utimeOmit).obj(), 1), 1073741822);
}

// The day and time of day of a UTCTime, as decimal texts.
std::pair<int64_t, int64_t> day_and_time(Ref t) {
  // Field 0 is the day number and field 1 the picoseconds into that day, both narrowed to int64.
  t = rts::eval(t);
  return {Integer::integerToInt64_h(rts::field(t.obj(), 0)),
          Integer::integerToInt64_h(rts::field(t.obj(), 1))};
}

TEST(Times, StatusTimesBecomeDaysAndPicosecondsExactly) {
  struct Case {
    int64_t seconds, nanoseconds, day, picoseconds;
  } cases[] = {
      {0, 0, 40587, 0},
      {86399, 999999999, 40587, 86399999999999000},
      {-1, 500000000, 40586, 86399500000000000},
      {-86400, 0, 40586, 0},
      {1700000000, 123456789, 40587 + 19675, 80000123456789000},
  };
  // Days split at multiples of 86400 s, and the time of day is never negative. -1 s plus 500000000
  // ns is -0.5 s, so day 40586 at 86399.5 s. 1700000000 s is 19675 whole days and 80000 s past day
  // 40587.
  for (const Case& c : cases)
    EXPECT_EQ(day_and_time(Px::utc_time_of(c.seconds, c.nanoseconds)),
              std::make_pair(c.day, c.picoseconds))
        << c.seconds;
}

class Backend : public Scratch {};

// Sets dst's mode to the mode bits taken from the source's metadata.
Ref copy_mode(Ref m, Ref dst, rts::World) {
  return Px::setFileMode(dst, Px::modeFromMetadata(m), rts::World{});
}
Ref copy_mtime(Ref m, Ref dst, rts::World) {
  // Converts the source's modification time to picoseconds and sets only that time; the access
  // time is passed as Nothing.
  const struct stat& st = Px::status_of(m);
  Ref ps =
      Integer::integerFromInt64_h(st.st_mtim.tv_sec * 1000000000000 + st.st_mtim.tv_nsec * 1000);
  return Px::setTimes(dst, Kiv::Tuple::Tuple2(KB::Nothing, KB::Just(ps)), rts::World{});
}

TEST_F(Backend, TimesSetAreTheTimesRead) {
  touch("f");
  // -1.25 s and 1.999999999999 s after the epoch; the second keeps its nanoseconds only.
  Ref access = integer("-1250000000000"), modification = integer("1999999999999");
  // Access -1.25 s must read back as day 40586 at 86398.75 s. Modification 1999999999999 ps loses
  // its last 999 ps and reads back as 1999999999000.
  rts::run_io(rts::suspend_apply(Px::setTimes_closure, P(path("f")),
                                 Kiv::Tuple::Tuple2(KB::Just(access), KB::Just(modification))));
  Ref m = Px::getFileMetadata(P(path("f")), rts::World{});
  EXPECT_EQ(day_and_time(Px::accessTimeFromMetadata(m)),
            std::make_pair(int64_t(40586), int64_t(86398750000000000)));
  EXPECT_EQ(day_and_time(Px::modificationTimeFromMetadata(m)),
            std::make_pair(int64_t(40587), int64_t(1999999999000)));
  // Two absent times change nothing.
  rts::run_io(rts::suspend_apply(Px::setTimes_closure, P(path("f")),
                                 Kiv::Tuple::Tuple2(KB::Nothing, KB::Nothing)));
  EXPECT_EQ(day_and_time(Px::modificationTimeFromMetadata(Px::getFileMetadata(P(path("f")), {}))),
            std::make_pair(int64_t(40587), int64_t(1999999999000)));
  // Setting a time on a missing file fails with an empty location but with the path.
  IOErr e = io_error_of([&] {
    rts::run_io(rts::suspend_apply(Px::setTimes_closure, P(path("missing")),
                                   Kiv::Tuple::Tuple2(KB::Nothing, KB::Just(access))));
  });
  EXPECT_EQ(e.location, "");
  EXPECT_EQ(e.path, std::optional<std::string>(path("missing")));
}

TEST_F(Backend, StatusGivesTypeSizeAndPermissions) {
  touch("f", "12345");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  mkdir("d");
  symlink("d", "l");
  touch("x");
  ::chmod(path("x").c_str(), 0700);
  // Constructor numbers of the file type. A regular file and a fifo both give 1, a link that is
  // not followed gives 2, and following l to d gives 3.
  auto type_of = [&](const char* name, Ref follow) {
    return rts::con_number(rts::eval(Px::fileTypeFromMetadata(
        Px::getMetadataAt(follow, KB::Nothing, P(path(name)), rts::World{}))));
  };
  EXPECT_EQ(type_of("f", C::NoFollow), 1u);
  EXPECT_EQ(type_of("fifo", C::NoFollow), 1u);
  EXPECT_EQ(type_of("l", C::NoFollow), 2u);
  EXPECT_EQ(type_of("l", C::FollowLinks), 3u);
  EXPECT_EQ(
      Integer::integerToInt64_h(Px::fileSizeFromMetadata(Px::getFileMetadata(P(path("f")), {}))),
      5);

  // Executable and searchable split by file type. Directory d (0755) is searchable but not
  // executable, while file x (0700) is executable but not searchable.
  Ref dir = rts::eval(Px::getAccessPermissions(P(path("d")), rts::World{}));
  EXPECT_FALSE(kiv::to_bool(C::executable(dir)));
  EXPECT_TRUE(kiv::to_bool(C::searchable(dir)));
  Ref exe = rts::eval(Px::getAccessPermissions(P(path("x")), rts::World{}));
  EXPECT_TRUE(kiv::to_bool(C::executable(exe)));
  EXPECT_FALSE(kiv::to_bool(C::searchable(exe)));

  // Searchable alone sets the owner's execute bit; other bits stay.
  ::chmod(path("f").c_str(), 0644);
  // The fields are readable, writable, executable and searchable, in that order. From 0644 the
  // owner loses write and gains execute while group and others keep 044, giving 0544.
  Px::setAccessPermissions(P(path("f")), C::Permissions(KT::True, KT::False, KT::False, KT::True),
                           rts::World{});
  struct stat st;
  ::stat(path("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0544u);
}

TEST_F(Backend, DirectoryStreamsListEveryNameAndLeaveTheDescriptorOpen) {
  mkdir("d");
  touch("d/a");
  touch("d/b");
  Ref fd = Px::openRaw(C::NoFollow, KB::Nothing, P(path("d")), rts::World{});
  // readDirToEnd lists "." and ".." too, in no set order, hence the sort.
  std::vector<std::string> names = strings(Px::readDirToEnd(fd, rts::World{}));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b"}));
  // Field 0 of the descriptor holds the raw fd. After reading, it must still be valid and marked
  // close-on-exec.
  int raw = int(int32_t(rts::raw_field(rts::eval(fd).obj(), 0)));
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  EXPECT_TRUE(::fcntl(raw, F_GETFD) & FD_CLOEXEC);
  Px::closeRaw(fd, rts::World{});
  // O_NOFOLLOW: a link is not opened as the directory it points at.
  symlink("d", "l");
  // With NoFollow, opening the link l fails in openat.
  IOErr e = io_error_of([&] { Px::openRaw(C::NoFollow, KB::Nothing, P(path("l")), {}); });
  EXPECT_EQ(e.location, "openat");
  // d/.. is the scratch folder, holding d and l plus "." and "..": four names.
  EXPECT_EQ(strings(Px::getDirectoryContentsInternal(P(path("d/..")), {})).size(), 4u);
}

TEST_F(Backend, RealPathsAndTheWorkingDirectory) {
  mkdir("d");
  symlink("d", "l");
  // The scratch folder may lie below a link, so the expected path is canonicalised too; "l/./"
  // resolves through l to d.
  std::string real = fs::canonical(dir_).string();
  EXPECT_EQ(bytes(Px::realPath(P(path("l/./")), rts::World{})), real + "/d");
  // An absolute path is returned unchanged, while a relative one gets the working directory in
  // front.
  EXPECT_EQ(bytes(Px::prependCurrentDirectory(P("/a"), rts::World{})), "/a");
  EXPECT_EQ(bytes(Px::prependCurrentDirectory(P("a"), rts::World{})),
            fs::current_path().string() + "/a");
  // realPath's failure carries neither a location nor a path.
  IOErr e = io_error_of([&] { Px::realPath(P(path("missing/x")), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "");
  EXPECT_EQ(e.path, std::nullopt);
}

TEST_F(Backend, CopyingContentsOpensTheSourceFirst) {
  touch("dst", "keep me");
  // The source is opened first, so its failure comes before dst is touched, and dst keeps its 7
  // bytes of "keep me".
  IOErr e = io_error_of([&] { Px::copyFileContents(P(path("missing")), P(path("dst")), {}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "copyFileContents:openBinaryFile");
  EXPECT_EQ(fs::file_size(path("dst")), 7u);  // untouched

  touch("src", "new text");
  ::chmod(path("src").c_str(), 0640);
  // The copy replaces dst's contents with the 8 bytes of src.
  Px::copyFileContents(P(path("src")), P(path("dst")), rts::World{});
  EXPECT_EQ(fs::file_size(path("dst")), 8u);
  // With metadata: the copiers given are applied to the source's status and the destination.
  Px::setTimes(P(path("src")), Kiv::Tuple::Tuple2(KB::Nothing, KB::Just(integer("7000000000000"))),
               rts::World{});
  // Both copiers receive the source's metadata and the new dst3. dst3 must end with mode 0640 and
  // the 7 s modification time set just before.
  Px::copyFileWithMetadataInternal(RTS_FUN(copy_mode), RTS_FUN(copy_mtime), P(path("src")),
                                   P(path("dst3")), rts::World{});
  struct stat st;
  ASSERT_EQ(::stat(path("dst3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 7);
  EXPECT_EQ(fs::file_size(path("dst3")), 8u);
}

}  // namespace
