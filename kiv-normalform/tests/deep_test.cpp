// Deep shapes: values nested a million deep, and texts nested as deep, through every operation
// whose recursion follows the data.  Each gives its result or the stack-overflow exception; none
// ends the process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "Control/Settle.hpp"
#include "Fixture.data.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace F = Fixture;
namespace Settle = Control::Settle;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;
namespace KB = Kiv::Internal::Base;
namespace KC = Kiv::Classes;

// Under the collector stress mode every few allocations collect, scanning the whole deep stack:
// shallower there, still past the small stack of the budget test below.
const int64_t kDepth = int64_t(rts::gc_stress_size(1000000, 1500));

Ref I(int64_t n) { return KT::I_h(n); }

// Just (Just (... ())) `depth` deep, and the record that settles it: NFData_Maybe over itself.
Ref nested_justs(int64_t depth) {
  Ref v = Kiv::Tuple::Unit;
  for (int64_t i = 0; i < depth; i++) v = KB::Just(v);
  return v;
}
Ref nested_maybe_record(int64_t depth) {
  Ref d = Settle::NFData_Unit;
  for (int64_t i = 0; i < depth; i++) d = rts::apply(Settle::NFData_Maybe_closure, d);
  return d;
}

// 0 :+ 1 :+ ... :+ End, built from its end.
Ref long_chain(int64_t n) {
  Ref c = F::End;
  for (int64_t i = n; i-- > 0;) c = F::op_colon_plus(I(i), c);
  return c;
}

// (((((), 0), 1), ...): pairs nested through their first component, and their Ord record.
Ref nested_pairs(int64_t depth, int64_t last) {
  Ref v = Kiv::Tuple::Unit;
  for (int64_t i = 0; i < depth; i++) v = Kiv::Tuple::Tuple2(v, I(i == depth - 1 ? last : i));
  return v;
}
Ref nested_pairs_ord(int64_t depth) {
  Ref d = KC::Ord_Unit;
  for (int64_t i = 0; i < depth; i++) d = KC::Ord_Tuple2(d, KC::Ord_Int);
  return d;
}

// The text of long_chain(n) (n > 0): "0 :+ (1 :+ (... :+ End))".
std::string chain_text(int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; i++) s += (i > 0 ? "(" : "") + std::to_string(i) + " :+ ";
  s += "End";
  s.append(size_t(n - 1), ')');
  return s;
}

std::string parenthesised(int64_t depth, const std::string& inside) {
  return std::string(size_t(depth), '(') + inside + std::string(size_t(depth), ')');
}

struct Case {
  const char* name;
  std::function<std::string(int64_t depth)> run;
  std::string expected;
  bool recurses;  // false: the operation works in constant native stack however deep the value
};

const Case deep_cases[] = {
    {"settle of nested Just",
     [](int64_t n) {
       kiv::Root v(nested_justs(n));
       Ref d = nested_maybe_record(n);
       return kiv::to_string(Settle::settle(d, v.get(), kiv::make_string("settled")));
     },
     "settled", true},
    {"derived Eq of two equal chains",
     [](int64_t n) {
       kiv::Root a(long_chain(n)), b(long_chain(n));
       return std::string(kiv::equal(F::Eq_Chain(KC::Eq_Int), a.get(), b.get()) ? "equal"
                                                                                : "different");
     },
     "equal", true},
    {"derived Ord of chains differing at the end",
     [](int64_t n) {
       kiv::Root a(long_chain(n)), b(long_chain(n + 1));
       auto o = kiv::compare(F::Ord_Chain(KC::Ord_Int), a.get(), b.get());
       return std::string(o < 0 ? "less" : "not less");
     },
     "less", true},
    {"derived Show of a chain",
     [](int64_t n) {
       kiv::Root c(long_chain(n));
       std::string t = kiv::to_string(
           rts::apply(Show::showsPrec(F::Show_Chain(Show::Show_Int)), I(0), c.get(), KT::Nil));
       return std::string(t == chain_text(n) ? "shown" : t.substr(0, 40));
     },
     "shown", false},
    {"derived Read of a chain",
     [](int64_t n) {
       Ref c = Read::read(F::Read_Chain(Read::Read_Int), kiv::make_string(chain_text(n)));
       kiv::Root expected(long_chain(n));
       return std::string(kiv::equal(F::Eq_Chain(KC::Eq_Int), c, expected.get()) ? "read"
                                                                                 : "misread");
     },
     "read", true},
    {"read of an Int in nested parentheses",
     [](int64_t n) {
       return std::to_string(
           kiv::to_int(Read::read(Read::Read_Int, kiv::make_string(parenthesised(n, "-7")))));
     },
     "-7", true},
    {"compare of nested pairs",
     [](int64_t n) {
       kiv::Root a(nested_pairs(n, 1)), b(nested_pairs(n, 2));
       Ref ord = nested_pairs_ord(n);
       auto o = kiv::compare(ord, a.get(), b.get());
       return std::string(o < 0 ? "less" : "not less");
     },
     "less", true},
};

std::string outcome(const Case& c, int64_t depth) {
  try {
    return c.run(depth);
  } catch (const rts::LangException& e) {
    return e.what();
  }
}

TEST(Deep, EveryShapeGivesItsResult) {
  for (const Case& c : deep_cases) EXPECT_EQ(outcome(c, kDepth), c.expected) << c.name;
}

// Runs body on an attached thread whose native stack is small (128 KiB), so that little depth
// reaches its end (also under the collector stress mode).
void on_small_stack(const std::function<void()>& body) {
  struct Job {
    const std::function<void()>* body;
    static void* main(void* p) {
      try {
        (*static_cast<Job*>(p)->body)();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
      }
      return nullptr;
    }
  } job{&body};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(128) << 10);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, &Job::main, &job), 0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
}

// A deep read as an IO action giving its text, and a handler that names what it caught.
Ref deep_read_action(rts::World) {
  int64_t n = kiv::to_int(Read::read(Read::Read_Int, kiv::make_string(parenthesised(kDepth, "5"))));
  return kiv::make_string("read " + std::to_string(n));
}
Ref name_caught(Ref e, rts::World) {
  bool is_overflow =
      rts::eval(e).obj() == rts::eval(Kiv::Internal::IO::Exception::StackOverflow).obj();
  return kiv::make_string(is_overflow ? "caught StackOverflow" : "caught something else");
}

TEST(Deep, TheSpentBudgetRaisesStackOverflowWhichIsCaughtAndTheThreadGoesOn) {
  const size_t saved = rts::stack_limit();
  on_small_stack([&] {
    rts::set_stack_limit(1);  // no fresh stack at all: the thread's own is the whole budget
    for (const Case& c : deep_cases)
      EXPECT_EQ(outcome(c, kDepth), c.recurses ? "stack overflow" : c.expected) << c.name;
    // Caught by the language's catch as the asynchronous exception StackOverflow.
    Ref caught = Kiv::Internal::Exception::catch_(
        Kiv::Internal::IO::Exception::Exception_AsyncException, rts::fun<deep_read_action>(),
        rts::fun<name_caught>(), rts::World{});
    EXPECT_EQ(kiv::to_string(caught), "caught StackOverflow");
    // With room again, the same thread reads the same text.
    rts::set_stack_limit(saved);
    EXPECT_EQ(kiv::to_string(deep_read_action(rts::World{})), "read 5");
  });
  rts::set_stack_limit(saved);
}

}  // namespace
