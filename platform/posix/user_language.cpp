// The user's language on Linux: the locale's language and territory
// (LC_ALL, LC_MESSAGES, LANG, as gettext reads them) as the Windows language id
// that a Windows user of that locale would have.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "platform/platform.h"

int textsUtf8;

namespace {
struct LocaleLanguage {
    const char* prefix; // language, or language_territory
    uint16_t id;
};
// Longer prefixes first: the first that the locale starts with wins.
const LocaleLanguage localeLanguages[] = {
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh", 0x0804},
    {"pt_BR", 0x0416}, {"pt", 0x0816},    {"de", 0x0407},    {"fr", 0x040C},
    {"es", 0x0C0A},    {"it", 0x0410},    {"nl", 0x0413},    {"pl", 0x0415},
    {"ru", 0x0419},    {"tr", 0x041F},    {"ja", 0x0411},    {"ko", 0x0412},
};
const uint16_t ENGLISH_US = 0x0409;
} // namespace

uint16_t userInterfaceLanguage() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = getenv(name);
        if (locale && *locale) break;
    }
    if (!locale) return ENGLISH_US;
    for (const LocaleLanguage& l : localeLanguages)
        if (strncmp(locale, l.prefix, strlen(l.prefix)) == 0) return l.id;
    return ENGLISH_US;
}
