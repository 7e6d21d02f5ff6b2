// The calls of kiv-ttycaps into the terminal-information library, one thin C function each, so
// that the library's header, whose macros take many common words (lines, columns, bell, newline),
// is read by cbits/ttycaps.c alone.  Internal to the library.
#ifndef KIV_TTYCAPS_CBITS_H
#define KIV_TTYCAPS_CBITS_H

#ifdef __cplusplus
extern "C" {
#endif

#define KIV_TTYCAPS_INTERNAL __attribute__((visibility("hidden")))

/* The library's terminal description (its TERMINAL); only pointers to it are held. */
typedef struct term kiv_terminal;

/* set_curterm: makes t current (t may be null) and gives the description that was. */
KIV_TTYCAPS_INTERNAL kiv_terminal* kiv_ttycaps_set_curterm(kiv_terminal* t);
/* setupterm on file descriptor 1: makes a new description current; *status is 1 on success. */
KIV_TTYCAPS_INTERNAL void kiv_ttycaps_setupterm(const char* name, int* status);
/* del_curterm: frees the description. */
KIV_TTYCAPS_INTERNAL void kiv_ttycaps_del_curterm(kiv_terminal* t);
/* tigetnum, tigetflag and tigetstr on the current description.  The string is null when absent,
   cancelled or not a string capability. */
KIV_TTYCAPS_INTERNAL int kiv_ttycaps_tigetnum(const char* name);
KIV_TTYCAPS_INTERNAL int kiv_ttycaps_tigetflag(const char* name);
KIV_TTYCAPS_INTERNAL const char* kiv_ttycaps_tigetstr(const char* name);
/* tparm with nine numeric parameters: the expansion in the library's own buffer, or null. */
KIV_TTYCAPS_INTERNAL const char* kiv_ttycaps_tparm(const char* s, const long p[9]);
/* tputs: the bytes of s with the padding the current description asks for, through out. */
KIV_TTYCAPS_INTERNAL void kiv_ttycaps_tputs(const char* s, int lines_affected, int (*out)(int));

#ifdef __cplusplus
}
#endif

#endif
