// debugLn, debugErrLn: a NUL-terminated byte string and a newline on the C library's streams.
#include <stdio.h>

/* Neither flushes nor looks at the C library's result: this is the last-resort printer for code
 * that has no handles to hand, and a failed write has nowhere better to be reported. */

void debugLn(const char* s) { puts(s); }

void debugErrLn(const char* s) { fprintf(stderr, "%s\n", s); }
