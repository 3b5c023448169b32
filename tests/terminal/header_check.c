/* The public header is plain C: this file only has to compile. */
#include "morvalden/morvalden_terminal.h"

_Static_assert(sizeof(MorvaldenViewOptions) == 56, "the options record is 56 bytes");

uint32_t morvalden_terminal_header_check(void) { return morvalden_viewer_abi_version(); }
