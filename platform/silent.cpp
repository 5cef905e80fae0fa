/*
 * Holds the silent-mode flag and picks the giving-up button by a style's low four bits; other
 * styles answer OK.
 */
#include "silent.h"

#include "platform.h"

int silentMode;

int silentAnswer(unsigned style) {
    switch (style & 0xF) {
    case BOX_OKCANCEL:
    case BOX_YESNOCANCEL:
        return ANSWER_CANCEL;
    case BOX_ABORTRETRYIGNORE:
        return ANSWER_ABORT;
    case BOX_YESNO:
        return ANSWER_NO;
    }
    return ANSWER_OK;
}
