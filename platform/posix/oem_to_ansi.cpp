// OEM to ANSI conversion. Placeholder: bytes pass unchanged until the code page
// 437 to 1252 table lands.
#include "platform/platform.h"

void oemToAnsi(char*, uint32_t) {}
