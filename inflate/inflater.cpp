// Placeholder until the decoder lands.
#include "inflater.h"

uint8_t* window;
int inflate() { return INFLATE_FORMAT_ERROR; }
