// The thread-local block of the loaded run-time library against the figure the documents quote
// (Note [Thread-local state]): a program that loads kiv with dlopen needs that many bytes free.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>

#include "rts/context.hpp"

namespace {

struct Found {
  std::string name;
  size_t tls_bytes = 0;
  bool seen = false;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* found = static_cast<Found*>(data);
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libkiv-rts") == nullptr) return 0;
  found->name = info->dlpi_name;
  found->seen = true;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_TLS) found->tls_bytes = info->dlpi_phdr[i].p_memsz;
  return 1;
}

TEST(ThreadLocalBlock, IsTheSizeTheDocumentsQuote) {
  ASSERT_NE(rts::ctx(), nullptr);  // the library is loaded, and this thread attached
  Found found;
  dl_iterate_phdr(visit, &found);
  ASSERT_TRUE(found.seen) << "libkiv-rts is not among the loaded objects";
#if defined(KIV_GCSTRESS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // These builds add thread-local state of their own; the figure is the installed library's.
  EXPECT_GE(found.tls_bytes, rts::kThreadLocalBytes) << found.name;
#else
  EXPECT_EQ(found.tls_bytes, rts::kThreadLocalBytes) << found.name;
#endif
}

}  // namespace
