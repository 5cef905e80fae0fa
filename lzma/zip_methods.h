// How ZIP entries name the LZMA family: method numbers, and the general purpose
// bit that says an LZMA stream may end with its end marker.
#pragma once

#include <stdint.h>

const uint16_t LZMA_METHOD = 14;
const uint16_t XZ_METHOD = 95;
const uint16_t LZMA_END_MARKER_FLAG = 2;
