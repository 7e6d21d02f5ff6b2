// The table of standard argument bitmaps.
#include "rts/frames.hpp"

namespace {

// The bitmap word of an argument pattern written one letter per word: P a reference, N a raw word.
constexpr rts::Word pattern(const char* words) {
  rts::Word raw = 0;
  unsigned n = 0;
  for (; words[n] != '\0'; n++)
    if (words[n] != 'P') raw |= rts::Word(1) << n;
  return rts::frame_bitmap(n, raw);
}

}  // namespace

extern "C" constinit const rts::Word stg_arg_bitmaps[rts::N_ARG_TYPES] = {
    0,                    // ARG_GEN: the function's record holds its bitmap
    0,                    // ARG_GEN_BIG: the record points to a large bitmap
    0,                    // ARG_BCO: the byte-code object holds its bitmap
    pattern(""),          // ARG_NONE
    pattern("N"),         // ARG_N
    pattern("P"),         // ARG_P
    pattern("N"),         // ARG_F
    pattern("N"),         // ARG_D
    pattern("N"),         // ARG_L
    pattern("NN"),        // ARG_V16
    pattern("NNNN"),      // ARG_V32
    pattern("NNNNNNNN"),  // ARG_V64
    pattern("NN"),        // ARG_NN
    pattern("NP"),        // ARG_NP
    pattern("PN"),        // ARG_PN
    pattern("PP"),        // ARG_PP
    pattern("NNN"),       // ARG_NNN
    pattern("NNP"),       // ARG_NNP
    pattern("NPN"),       // ARG_NPN
    pattern("NPP"),       // ARG_NPP
    pattern("PNN"),       // ARG_PNN
    pattern("PNP"),       // ARG_PNP
    pattern("PPN"),       // ARG_PPN
    pattern("PPP"),       // ARG_PPP
    pattern("PPPP"),      // ARG_PPPP
    pattern("PPPPP"),     // ARG_PPPPP
    pattern("PPPPPP"),    // ARG_PPPPPP
    pattern("PPPPPPP"),   // ARG_PPPPPPP
    pattern("PPPPPPPP"),  // ARG_PPPPPPPP
};

static_assert(rts::frame_bitmap(3, 1) == ((1 << 6) | 3));
