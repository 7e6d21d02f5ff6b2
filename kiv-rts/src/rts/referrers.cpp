// The words of the stack and of static data that refer into an object, with the frame or variable
// each lies in (a debugging aid; rts/referrers.hpp).
#include "rts/referrers.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gc/gc.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace rts {

namespace {

// ---- Symbols: the function or variable an address lies in, from the file's symbol table ---------

struct Symbol {
  uintptr_t start, size;  // relative to the file's load address
  std::string name;
};

// The defined functions and variables of one file, by address: its full symbol table when it has
// one, else the dynamic one (a stripped file).
class FileSymbols {
 public:
  explicit FileSymbols(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    void* map = fstat(fd, &st) == 0 && size_t(st.st_size) >= sizeof(Elf64_Ehdr)
                    ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                    : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) return;
    read(static_cast<const unsigned char*>(map), size_t(st.st_size));
    munmap(map, size_t(st.st_size));
    std::sort(symbols_.begin(), symbols_.end(),
              [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  /// The symbol covering `offset` (an address minus the load address), or null.
  const Symbol* covering(uintptr_t offset) const {
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), offset,
                                  [](uintptr_t o, const Symbol& s) { return o < s.start; });
    // Symbols may nest (a variable inside a larger one): the nearest start that covers wins.
    for (auto it = after; it != symbols_.begin();) {
      --it;
      if (offset < it->start + it->size) return &*it;
      if (after - it > 8) break;
    }
    return nullptr;
  }

 private:
  void read(const unsigned char* base, size_t bytes) {
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shoff == 0 || eh->e_shoff + size_t(eh->e_shnum) * sizeof(Elf64_Shdr) > bytes)
      return;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    const Elf64_Shdr* table = nullptr;
    for (unsigned i = 0; i < eh->e_shnum; i++)
      if (sections[i].sh_type == SHT_SYMTAB) table = &sections[i];
    if (table == nullptr)
      for (unsigned i = 0; i < eh->e_shnum; i++)
        if (sections[i].sh_type == SHT_DYNSYM) table = &sections[i];
    if (table == nullptr || table->sh_link >= eh->e_shnum) return;
    const Elf64_Shdr& strings = sections[table->sh_link];
    if (table->sh_offset + table->sh_size > bytes || strings.sh_offset + strings.sh_size > bytes)
      return;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + table->sh_offset);
    const char* names = reinterpret_cast<const char*>(base + strings.sh_offset);
    for (size_t i = 0; i < table->sh_size / sizeof(Elf64_Sym); i++) {
      const Elf64_Sym& s = syms[i];
      unsigned type = ELF64_ST_TYPE(s.st_info);
      if ((type != STT_FUNC && type != STT_OBJECT) || s.st_shndx == SHN_UNDEF || s.st_size == 0 ||
          s.st_name >= strings.sh_size)
        continue;
      symbols_.push_back({uintptr_t(s.st_value), uintptr_t(s.st_size), names + s.st_name});
    }
  }

  std::vector<Symbol> symbols_;
};

std::string demangled(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> d(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && d ? std::string(d.get()) : name;
}

// A loaded file: its name, load address and the segments it occupies in memory.
struct Module {
  std::string path;
  uintptr_t load;
  struct Segment {
    uintptr_t start, end;
    bool writable;
  };
  std::vector<Segment> segments;
};

// ref-container-ok: addresses of files and frames, never read as references
std::vector<Module> loaded_modules() {
  // ref-container-ok: addresses of files and frames, never read as references
  std::vector<Module> modules;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        Module m;
        m.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (m.path.empty()) m.path = "/proc/self/exe";  // the program itself
        m.load = uintptr_t(info->dlpi_addr);
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          uintptr_t start = m.load + ph.p_vaddr;
          m.segments.push_back({start, start + ph.p_memsz, (ph.p_flags & PF_W) != 0});
        }
        // ref-container-ok: addresses of files and frames, never read as references
        static_cast<std::vector<Module>*>(out)->push_back(std::move(m));
        return 0;
      },
      &modules);
  return modules;
}

// What covers an address: the file and, when its symbol table says, the function or variable.
struct Placed {
  std::string symbol = "?", file = "?";
  uintptr_t symbol_start = 0;
  bool named = false;
};

// ref-container-ok: addresses of files and frames, never read as references
Placed place_of(const std::vector<Module>& modules, uintptr_t address) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<FileSymbols>> files;
  Placed p;
  for (const Module& m : modules)
    for (const Module::Segment& s : m.segments) {
      if (address < s.start || address >= s.end) continue;
      p.file = m.path;
      std::lock_guard<std::mutex> guard(lock);
      auto& symbols = files[m.path];
      if (!symbols) symbols = std::make_unique<FileSymbols>(m.path);
      if (const Symbol* sym = symbols->covering(address - m.load)) {
        p.symbol = demangled(sym->name);
        p.symbol_start = m.load + sym->start;
        p.named = true;
      }
      return p;
    }
  return p;
}

// ---- Frames: each one's code address and stack pointer, from the unwinder -----------------------

// The unwinder gives, for each frame, the address its code is at and the canonical frame address
// of the frame it called: its own stack pointer at that call.  A frame's words lie from there up
// to its caller's stack pointer, which is its own canonical frame address.
struct Frame {
  uintptr_t ip, sp;
};

_Unwind_Reason_Code record_frame(_Unwind_Context* context, void* out) {
  // ref-container-ok: addresses of files and frames, never read as references
  auto* frames = static_cast<std::vector<Frame>*>(out);
  frames->push_back({uintptr_t(_Unwind_GetIP(context)), uintptr_t(_Unwind_GetCFA(context))});
  return frames->size() < 100000 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

uintptr_t stack_top() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return uintptr_t(low) + size;
}

// The extent a word must fall in to refer to the object: the whole collected object, or its
// address alone.
struct Extent {
  uintptr_t start, end;
  bool holds(Word w) const { return w >= start && w < end; }
};

Extent extent_of(Ref object) {
  uintptr_t at = uintptr_t(object.bits) & ~uintptr_t(kTagMask);
  if (void* base = GC_base(reinterpret_cast<void*>(at)))
    return {uintptr_t(base), uintptr_t(base) + GC_size(base)};
  return {at, at + 1};
}

// A word of the stack or of static data, read as the collector reads it: every word is looked at,
// the sanitizers' red zones between a frame's variables and around a variable included, so the
// reading is left out of their instrumentation (the collector's own code is not instrumented).
// Kept out of line, where no instrumented caller can take it in.
[[gnu::noinline, gnu::no_sanitize("address", "thread")]] Word word_at(uintptr_t at) {
  return *reinterpret_cast<const Word*>(at);
}

// The referrers from the frame whose stack pointer is `from` outwards: the frame of the public
// function's caller, whose depth is 0.  `chain`, when given, gets the functions of the frames
// from that one to the outermost that holds a referrer.
[[gnu::noinline]] std::vector<Referrer> scan(Ref object, uintptr_t from,
                                             std::vector<std::string>* chain = nullptr) {
  Extent extent = extent_of(object);
  // ref-container-ok: addresses of files and frames, never read as references
  std::vector<Frame> frames;
  _Unwind_Backtrace(record_frame, &frames);
  // ref-container-ok: addresses of files and frames, never read as references
  std::vector<Module> modules = loaded_modules();
  std::vector<Referrer> found;

  size_t first = 0;  // the caller's frame, whose stack pointer is `from`
  while (first < frames.size() && frames[first].sp < from) first++;
  if (first < frames.size()) {
    uintptr_t top = std::max(stack_top(), frames.back().sp);
    size_t frame = first;  // the last frame starting at or below the word
    std::map<size_t, Placed> named;
    for (auto* w = reinterpret_cast<const Word*>(from);
         reinterpret_cast<uintptr_t>(w) + sizeof(Word) <= top; w++) {
      auto at = reinterpret_cast<uintptr_t>(w);
      while (frame + 1 < frames.size() && at >= frames[frame + 1].sp) frame++;
      Word word = word_at(at);
      if (!extent.holds(word)) continue;
      Referrer r{Referrer::Place::kStack, w, word, -1, "", "", 0};
      if (frame + 1 < frames.size()) {  // the last one is past the outermost frame
        auto it = named.find(frame);
        if (it == named.end())
          it = named.emplace(frame, place_of(modules, frames[frame].ip - 1)).first;
        r.depth = int(frame - first);
        r.symbol = it->second.symbol;
        r.file = it->second.file;
        r.offset = std::ptrdiff_t(at - frames[frame + 1].sp);
      }
      found.push_back(std::move(r));
    }
    int deepest = -1;
    for (const Referrer& r : found) deepest = std::max(deepest, r.depth);
    if (chain != nullptr)
      for (int d = 0; d <= deepest; d++)
        chain->push_back(place_of(modules, frames[first + size_t(d)].ip - 1).symbol);
  }

  // The collector's own data is not among its roots: its tables hold the addresses of the heap's
  // blocks, which are the addresses of the objects at their starts.
  Dl_info collector{};
  dladdr(reinterpret_cast<const void*>(&GC_gcollect), &collector);
  for (const Module& m : modules)
    for (const Module::Segment& s : m.segments) {
      if (!s.writable || m.load == uintptr_t(collector.dli_fbase)) continue;
      uintptr_t start = (s.start + sizeof(Word) - 1) & ~(sizeof(Word) - 1);
      for (uintptr_t at = start; at + sizeof(Word) <= s.end; at += sizeof(Word)) {
        Word word = word_at(at);
        if (!extent.holds(word)) continue;
        Placed p = place_of(modules, at);
        found.push_back({Referrer::Place::kStatic, reinterpret_cast<const void*>(at), word, 0,
                         p.symbol, m.path,
                         std::ptrdiff_t(at - (p.named ? p.symbol_start : s.start))});
      }
    }
  return found;
}

// The callee-saved registers of the public function's caller, as they were at the call, and the
// caller's stack pointer (the public function's canonical frame address).
struct Caller {
  Word registers[6];  // rbx, rbp, r12, r13, r14, r15
  uintptr_t sp;
};
constexpr const char* kRegisterNames[6] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};

// A word of a register of the caller that refers into the object is reported before the stack's:
// a value the program keeps in a callee-saved register no frame below has saved yet is a root too.
void add_registers(Ref object, const Caller& caller, std::vector<Referrer>& found) {
  Extent extent = extent_of(object);
  std::vector<Referrer> held;
  for (int i = 0; i < 6; i++)
    if (extent.holds(caller.registers[i]))
      held.push_back(
          {Referrer::Place::kRegister, nullptr, caller.registers[i], 0, kRegisterNames[i], "", 0});
  found.insert(found.begin(), held.begin(), held.end());
}

}  // namespace

extern "C" RTS_INTERNAL std::vector<Referrer>* rts_referrers_from(std::vector<Referrer>* out,
                                                                  Ref object,
                                                                  const Caller* caller) {
  new (out) std::vector<Referrer>(scan(object, caller->sp));
  add_registers(object, *caller, *out);
  return out;
}

extern "C" RTS_INTERNAL void rts_print_referrers_from(Ref object, std::FILE* out,
                                                      const Caller* caller) {
  std::vector<std::string> chain;
  std::vector<Referrer> found = scan(object, caller->sp, &chain);
  add_registers(object, *caller, found);
  std::fprintf(out, "words referring to %#" PRIxPTR ": %zu\n", uintptr_t(object.bits),
               found.size());
  for (const Referrer& r : found) std::fprintf(out, "  %s\n", describe(r).c_str());
  for (size_t i = 0; i < chain.size(); i++)
    std::fprintf(out, "%s %zu %s\n", i == 0 ? "  frames:" : "         ", i, chain[i].c_str());
}

// The public functions are stubs that save the caller's callee-saved registers and stack pointer
// (a Caller, on their own stack) before any code could change them, and pass them on as a third
// argument.  The unwinder is told of the 56 bytes they take.
#define RTS_REFERRERS_STUB(target)     \
  asm("sub $56, %rsp\n\t"              \
      ".cfi_adjust_cfa_offset 56\n\t"  \
      "mov %rbx, 0(%rsp)\n\t"          \
      "mov %rbp, 8(%rsp)\n\t"          \
      "mov %r12, 16(%rsp)\n\t"         \
      "mov %r13, 24(%rsp)\n\t"         \
      "mov %r14, 32(%rsp)\n\t"         \
      "mov %r15, 40(%rsp)\n\t"         \
      "lea 64(%rsp), %rax\n\t"         \
      "mov %rax, 48(%rsp)\n\t"         \
      "mov %rsp, %rdx\n\t"             \
      "call " target                   \
      "\n\t"                           \
      "add $56, %rsp\n\t"              \
      ".cfi_adjust_cfa_offset -56\n\t" \
      "ret")

// std::vector<Referrer> is returned through a pointer the caller passes first (%rdi), the object
// follows (%rsi); print_referrers takes the object (%rdi) and the stream (%rsi).
[[gnu::naked]] std::vector<Referrer> referrers(Ref) { RTS_REFERRERS_STUB("rts_referrers_from"); }

std::string describe(const Referrer& r) {
  char head[160];
  if (r.place == Referrer::Place::kRegister) {
    std::snprintf(head, sizeof head, "register %s = %#" PRIxPTR "  of the caller", r.symbol.c_str(),
                  uintptr_t(r.value));
    return head;
  }
  if (r.place == Referrer::Place::kStack) {
    if (r.depth < 0) {
      std::snprintf(head, sizeof head, "stack  %p = %#" PRIxPTR "  above the outermost frame",
                    r.address, uintptr_t(r.value));
      return head;
    }
    std::snprintf(head, sizeof head, "stack  %p = %#" PRIxPTR "  frame %d, CFA%+td: ", r.address,
                  uintptr_t(r.value), r.depth, r.offset);
  } else {
    std::snprintf(head, sizeof head, "static %p = %#" PRIxPTR "  %+td in ", r.address,
                  uintptr_t(r.value), r.offset);
  }
  return head + r.symbol + "  (" + r.file + ")";
}

[[gnu::naked]] void print_referrers(Ref, std::FILE*) {
  RTS_REFERRERS_STUB("rts_print_referrers_from");
}

}  // namespace rts
