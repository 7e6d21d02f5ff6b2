// The compact-region engine's view of the loaded objects: which library holds an address and its
// identity, and the tables the program holds copies of (Note [Tables copied into the program] in
// rts/compact.hpp).
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rts/compact_engine.hpp"

namespace rts::compact {

/*
 * ---- The libraries of this process
 * ---------------------------------------------------------------------------------------------
 * Info pointers and static objects lie in the loaded objects (the program and its shared
 * libraries).  A region records the ones it refers to by identity (the object's build identifier,
 * or without one a digest of its file's name, size and time) and load address.
 */

namespace {

std::mutex objects_lock;
std::vector<LoadedObject>* objects = nullptr;  // no references: plain addresses and bytes

}  // namespace

// Reads n bytes at a, which readable_range has placed inside a readable segment of a loaded
// object.  An import probes such a segment where the writing process said an info table or a
// static constructor was; that may be memory no object owns (between two globals, which the
// address sanitizer poisons), so the bytes are copied one at a time outside its view.
__attribute__((no_sanitize("address"))) void probe(void* out, Word a, size_t n) {
  auto* o = static_cast<uint8_t*>(out);
  const auto* p = reinterpret_cast<const volatile uint8_t*>(a);
  for (size_t i = 0; i < n; i++) o[i] = p[i];
}

namespace {

Word fnv(Word h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ULL;
  return h;
}

int add_object(dl_phdr_info* info, size_t, void* out) {
  LoadedObject o;
  o.base = info->dlpi_addr;
  o.program = static_cast<std::vector<LoadedObject>*>(out)->empty();  // the program comes first
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD) {
      o.extent = std::max<Word>(o.extent, ph.p_vaddr + ph.p_memsz);
      if ((ph.p_flags & PF_R) != 0 && o.segments < kMaxSegments)
        o.readable[o.segments++] = {o.base + ph.p_vaddr, o.base + ph.p_vaddr + ph.p_memsz};
    } else if (ph.p_type == PT_NOTE && o.id_len == 0) {
      // Notes: name size, descriptor size, type, then the name and descriptor, each padded to 4.
      const auto* p = reinterpret_cast<const uint8_t*>(o.base + ph.p_vaddr);
      const uint8_t* end = p + ph.p_memsz;
      while (end - p >= 12) {
        uint32_t namesz, descsz, type;
        std::memcpy(&namesz, p, 4);
        std::memcpy(&descsz, p + 4, 4);
        std::memcpy(&type, p + 8, 4);
        const uint8_t* name = p + 12;
        size_t name_pad = (size_t(namesz) + 3) & ~size_t(3);
        size_t desc_pad = (size_t(descsz) + 3) & ~size_t(3);
        if (size_t(end - name) < name_pad + desc_pad) break;
        if (type == NT_GNU_BUILD_ID && namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
            descsz > 0) {
          o.id_len = std::min<Word>(descsz, kIdBytes);
          std::memcpy(o.id, name + name_pad, o.id_len);
          break;
        }
        p = name + name_pad + desc_pad;
      }
    }
  }
  if (o.segments == 0) return 0;
  if (o.id_len == 0) {
    // No build identifier: the file's name, size and modification time stand in for it.
    std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (path.empty()) {
      char buf[4096];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
      if (n > 0) path.assign(buf, size_t(n));
    }
    struct stat st = {};
    stat(path.c_str(), &st);
    Word h = fnv(0xcbf29ce484222325ULL, path.data(), path.size());
    h = fnv(h, &st.st_size, sizeof st.st_size);
    h = fnv(h, &st.st_mtim, sizeof st.st_mtim);
    static constexpr char kMark[] = "no build id";
    std::memcpy(o.id, kMark, sizeof kMark);
    std::memcpy(o.id + 16, &h, sizeof h);
    o.id_len = 24;
  }
  static_cast<std::vector<LoadedObject>*>(out)->push_back(o);
  return 0;
}

// The first loaded object that matches; the list is read again when a library may have been
// loaded since.
template <class Match>
bool find_loaded(LoadedObject& result, Match match) {
  std::lock_guard<std::mutex> g(objects_lock);
  for (int pass = 0; pass < 2; pass++) {
    if (objects == nullptr || pass == 1) {
      auto* fresh = new std::vector<LoadedObject>;
      dl_iterate_phdr(add_object, fresh);
      delete objects;
      objects = fresh;
    }
    for (const LoadedObject& o : *objects)
      if (match(o)) {
        result = o;
        return true;
      }
  }
  return false;
}

}  // namespace

// The loaded object holding address a, or by identity.
bool find_object(LoadedObject& result, Word a) {
  return find_loaded(result,
                     [&](const LoadedObject& o) { return o.holds(a) && o.readable_range(a, 1); });
}
bool find_object_by_identity(LoadedObject& result, const uint8_t* id, Word len) {
  return find_loaded(result, [&](const LoadedObject& o) { return o.same_identity(id, len); });
}

bool find_program(LoadedObject& result) {
  return find_loaded(result, [](const LoadedObject& o) { return o.program; });
}

/*
 * ---- Tables the program holds copies of
 * ---------------------------------------------------------------------------------------------
 * Note [Tables copied into the program] in rts/compact.hpp.
 */

namespace {

// A data object of a loaded object's dynamic symbol table: its place, size and name.
struct DataSymbol {
  Word start = 0, size = 0;
  std::string name;
};

// The dynamic data symbol that address a lies in, if any.
bool data_symbol(Word a, DataSymbol& s) {
  Dl_info info;
  void* entry = nullptr;  // the symbol's ElfW(Sym)
  if (dladdr1(reinterpret_cast<void*>(a), &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
      info.dli_sname == nullptr || info.dli_saddr == nullptr)
    return false;
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  Word start = reinterpret_cast<Word>(info.dli_saddr);
  if (ELF64_ST_TYPE(sym->st_info) != STT_OBJECT || a < start || a - start >= sym->st_size)
    return false;
  s = {start, sym->st_size, info.dli_sname};
  return true;
}

// Whether the n bytes at x and at y, both inside data symbols of loaded objects, are equal (read
// outside the address sanitizer's view, as probe does).
__attribute__((no_sanitize("address"))) bool same_bytes(Word x, Word y, Word n) {
  const auto* p = reinterpret_cast<const volatile uint8_t*>(x);
  const auto* q = reinterpret_cast<const volatile uint8_t*>(y);
  for (Word i = 0; i < n; i++)
    if (p[i] != q[i]) return false;
  return true;
}

std::mutex copies_lock;
std::vector<Copied>* program_copies = nullptr;            // found in the program so far
std::unordered_map<Word, Copied>* used_copies = nullptr;  // by the library address asked for

}  // namespace

// The copy, made for the program, of a library's data that address a of the program lies in.
bool copy_in_program(Word a, Copied& result) {
  std::lock_guard<std::mutex> g(copies_lock);
  if (program_copies == nullptr) program_copies = new std::vector<Copied>;
  for (const Copied& c : *program_copies)
    if (a - c.copy < c.size) {
      result = c;
      return c.original != 0;
    }
  DataSymbol s;
  if (!data_symbol(a, s)) return false;
  // The same name in the loaded libraries, each searched (with what it depends on) on its own:
  // the search of a library's handle never reaches the program.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        auto* v = static_cast<std::vector<std::string>*>(out);
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) v->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  Copied c{s.start, 0, s.size};
  for (const std::string& name : names) {
    void* h = dlopen(name.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (h == nullptr) continue;
    auto o = reinterpret_cast<Word>(dlsym(h, s.name.c_str()));
    dlclose(h);
    if (o != 0 && o - s.start >= s.size && same_bytes(o, s.start, s.size)) {
      c.original = o;
      break;
    }
  }
  program_copies->push_back(c);  // or the program's own data, with no original
  result = c;
  return c.original != 0;
}

// Where this program uses the table (or static object) that its library holds at p: p itself, or
// the copy the dynamic linker binds the table's name to, found as {copy, original, size}; the
// address is copy + (p - original).  False when the name is bound to data of other bytes than the
// library's.  Answers are kept for the addresses `remember_used` is given, which an import has
// found to be tables: what a damaged or forged region names is looked up and forgotten.
bool used_address(Word p, Copied& result) {
  {
    std::lock_guard<std::mutex> g(copies_lock);
    if (used_copies != nullptr) {
      auto it = used_copies->find(p);
      if (it != used_copies->end()) {
        result = it->second;
        return true;
      }
    }
  }
  result = {p, p, 0};  // used where it is
  DataSymbol s;
  if (!data_symbol(p, s)) return true;
  auto bound = reinterpret_cast<Word>(dlsym(RTLD_DEFAULT, s.name.c_str()));
  if (bound == 0 || bound == s.start) return true;
  if (!same_bytes(bound, s.start, s.size)) return false;
  result = {bound, s.start, s.size};
  return true;
}
void remember_used(Word p, const Copied& c) {
  std::lock_guard<std::mutex> g(copies_lock);
  if (used_copies == nullptr) used_copies = new std::unordered_map<Word, Copied>;
  used_copies->emplace(p, c);
}

}  // namespace rts::compact
