// Panics end the process with their message on standard error; each case runs in a child process.
#include "Kiv/Prim/Panic.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace Kiv::Prim::Panic;
using rts::Ref;

struct Ending {
  int status;
  std::string err;  // what the child wrote on standard error
};

// Runs body in a child whose standard error is captured; a body that returns ends it with status 0.
Ending run_child(const std::function<void()>& body) {
  rts::ctx();  // the child only evaluates; its context exists before the fork
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    body();
    _exit(0);
  }
  close(fds[1]);
  Ending e{0, {}};
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) e.err.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, &e.status, 0);
  return e;
}

rts::Addr text(const char* s) { return reinterpret_cast<rts::Addr>(s); }

void expect_failure_with(const Ending& e, const std::string& message) {
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) != 0) << "status " << e.status;
  EXPECT_NE(e.err.find(message), std::string::npos) << e.err;
}

TEST(Panic, EndsTheProgramWithTheMessage) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* message;
  };
  const Case cases[] = {
      {"panicError", [] { panicError(text("the heap is inside out")); }, "the heap is inside out"},
      {"panicError value", [] { rts::apply<Ref>(panicError_closure, text("via apply")); },
       "via apply"},
      {"absentError", [] { absentError(text("field 3 of Widget")); }, "field 3 of Widget"},
      {"absentError value", [] { rts::apply<Ref>(absentError_closure, text("arg 2")); }, "arg 2"},
      {"absentSumFieldError", [] { rts::demand(absentSumFieldError); },
       "entered absent sum field!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure_with(run_child(c.body), c.message);
  }
}

TEST(Panic, AbsentConstraintErrorEndsExactlyAsAbsentError) {
  Ending absent = run_child([] { absentError(text("dictionary of Ord")); });
  Ending direct = run_child([] { absentConstraintError(text("dictionary of Ord")); });
  Ending value =
      run_child([] { rts::apply<Ref>(absentConstraintError_closure, text("dictionary of Ord")); });
  expect_failure_with(absent, "dictionary of Ord");
  for (const Ending& e : {direct, value}) {
    EXPECT_EQ(e.status, absent.status);
    EXPECT_EQ(e.err, absent.err);
  }
}

}  // namespace
