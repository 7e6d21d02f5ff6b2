// The calls into the terminal-information library (declared in cbits/ttycaps.h).
#include "cbits/ttycaps.h"

#include <term.h>

kiv_terminal* kiv_ttycaps_set_curterm(kiv_terminal* t) { return set_curterm(t); }

void kiv_ttycaps_setupterm(const char* name, int* status) { setupterm(name, 1, status); }

void kiv_ttycaps_del_curterm(kiv_terminal* t) { del_curterm(t); }

int kiv_ttycaps_tigetnum(const char* name) { return tigetnum(name); }

int kiv_ttycaps_tigetflag(const char* name) { return tigetflag(name); }

const char* kiv_ttycaps_tigetstr(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr returns (char*)-1 when the name is not a string capability; mapping that to null
  // leaves callers a single absent value to test.
  return s == (const char*)-1 ? 0 : s;
}

const char* kiv_ttycaps_tparm(const char* s, const long p[9]) {
  // All nine slots are passed, whatever the format uses.
  return tparm(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
}

void kiv_ttycaps_tputs(const char* s, int lines_affected, int (*out)(int)) {
  tputs(s, lines_affected, out);
}
