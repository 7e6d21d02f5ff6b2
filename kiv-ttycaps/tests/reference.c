// The tests' reference: the terminal-information library called directly, as a C program would.
//
//   kiv-ttycaps-reference OUT TERM str CAP              the string as stored
//   kiv-ttycaps-reference OUT TERM num CAP              tigetnum, in decimal
//   kiv-ttycaps-reference OUT TERM flag CAP             tigetflag, in decimal
//   kiv-ttycaps-reference OUT TERM parm CAP [P...]      tparm of the string, missing parameters 0
//   kiv-ttycaps-reference OUT TERM puts CAP N [P...]    tputs of that, N lines affected
//
// The bytes go to the file OUT; standard output is left as the caller's, so the library sees the
// same kind of output (a pipe, a terminal) as the program under test.  Exit status 3: the
// capability is missing; 2: the terminal is.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <term.h>

static FILE* out;

static int put(int c) { return fputc(c, out); }

static const char* string_capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == NULL || s == (const char*)-1) exit(3);
  return s;
}

static const char* expanded(const char* s, char** params, int count) {
  long p[9] = {0};
  for (int i = 0; i < count && i < 9; ++i) p[i] = strtol(params[i], NULL, 10);
  const char* r = tparm(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  return r ? r : "";
}

int main(int argc, char** argv) {
  if (argc < 5) return 1;
  out = fopen(argv[1], "wb");
  if (!out) return 1;
  int status = 0;
  setupterm(argv[2], 1, &status);
  if (status != 1) return 2;
  const char* command = argv[3];
  const char* name = argv[4];
  if (!strcmp(command, "str")) {
    fputs(string_capability(name), out);
  } else if (!strcmp(command, "num")) {
    fprintf(out, "%d", tigetnum(name));
  } else if (!strcmp(command, "flag")) {
    fprintf(out, "%d", tigetflag(name));
  } else if (!strcmp(command, "parm")) {
    fputs(expanded(string_capability(name), argv + 5, argc - 5), out);
  } else if (!strcmp(command, "puts") && argc >= 6) {
    tputs(expanded(string_capability(name), argv + 6, argc - 6), atoi(argv[5]), put);
  } else {
    return 1;
  }
  return fclose(out) == 0 ? 0 : 1;
}
