// Choosing the language of the texts shown, from the languages the file carries.
#pragma once

#include <stdint.h>

// Loads the catalogue of one language of the language block at blockOffset in the
// archive file (0: none), in place of the built-in English one: the language
// "/LANG=code" names at the head of the command tail, else the one the builder
// fixed, else the one that serves the user's interface language. Any other case, and a damaged
// block, stays in English. Returns the command tail after the switch.
char* chooseLanguage(char* commandTail, uint32_t blockOffset);
