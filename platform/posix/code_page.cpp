// Names between the simulated Windows side, whose texts are in the ANSI code page
// (setCodePage), and the host, whose names are UTF-8. Conversions go through
// iconv; a byte the code page leaves undefined stands for the character of the
// same number, as Windows maps the holes of code page 1252.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "platform/platform.h"
#include "posix_platform.h"

// A character of UTF-8: its length, 0 when the bytes at text are none (overlong
// forms, surrogates and values past U+10FFFF included, as Windows refuses them).
static size_t utf8Length(const uint8_t* text) {
    uint8_t c = text[0];
    if (c < 0x80) return 1;
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    for (size_t k = 1; k < length; k++)
        if ((text[k] & 0xC0) != 0x80) return 0;
    if ((c == 0xE0 && text[1] < 0xA0) || (c == 0xED && text[1] > 0x9F) ||
        (c == 0xF0 && text[1] < 0x90) || (c == 0xF4 && text[1] > 0x8F))
        return 0;
    return length;
}

bool isUtf8(const char* text) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p;) {
        size_t length = utf8Length(p);
        if (!length) return false;
        p += length;
    }
    return true;
}

static std::string converted(const std::string& text, const char* to, const char* from) {
    iconv_t conversion = iconv_open(to, from);
    if (conversion == iconv_t(-1)) return text;
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char* put = buffer;
        size_t room = sizeof buffer;
        size_t result = iconv(conversion, &in, &left, &put, &room);
        out.append(buffer, size_t(put - buffer));
        if (result == size_t(-1) && errno != E2BIG) {
            // The byte's own number, as a character.
            uint8_t c = uint8_t(*in++);
            left--;
            if (c < 0x80)
                out += char(c);
            else
                out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        }
    }
    iconv_close(conversion);
    return out;
}

static std::string codePageName() {
    return "CP" + std::to_string(ansiCodePage());
}

// A host name that the code page cannot hold reaches the Windows side unconverted
// (windowsPathOf), and comes back as it is.
std::string hostNameOf(const std::string& ansi) {
    for (char c : ansi)
        if (uint8_t(c) >= 0x80) {
            if (isUtf8(ansi.c_str()) && ansiNameOf(ansi) == ansi) return ansi;
            return converted(ansi, "UTF-8", codePageName().c_str());
        }
    return ansi;
}

std::string ansiNameOf(const std::string& host) {
    for (char c : host)
        if (uint8_t(c) >= 0x80) {
            if (!isUtf8(host.c_str())) return host;
            std::string ansi = converted(host, codePageName().c_str(), "UTF-8");
            return converted(ansi, "UTF-8", codePageName().c_str()) == host ? ansi : host;
        }
    return host;
}

static bool putText(const std::string& text, char* out, uint32_t size) {
    if (text.size() >= size) return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

bool ansiToUtf8(const char* ansi, char* utf8, uint32_t size) {
    return putText(hostNameOf(ansi), utf8, size);
}

// A character the code page lacks: "?", as Windows' default character.
bool utf8ToAnsi(const char* utf8, char* ansi, uint32_t size) {
    std::string text = utf8;
    if (!isUtf8(utf8)) return putText(text, ansi, size);
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8Length(reinterpret_cast<const uint8_t*>(&text[at]));
        std::string character = text.substr(at, length);
        std::string ansiCharacter = converted(character, codePageName().c_str(), "UTF-8");
        out += converted(ansiCharacter, "UTF-8", codePageName().c_str()) == character
                   ? ansiCharacter
                   : "?";
        at += length;
    }
    return putText(out, ansi, size);
}
