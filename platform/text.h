// Small text helpers shared by both builds (the stub links no C runtime).
// Every formatter takes the size of its destination and never writes past it.
#pragma once

#include <stdarg.h>
#include <stdint.h>

uint32_t textLength(const char* text);
// Copies with truncation to size - 1 characters; always terminates (size > 0).
void textCopy(char* destination, const char* source, uint32_t size);
// Appends with truncation; the destination holds size bytes in all.
void textAppend(char* destination, const char* source, uint32_t size);
bool textEqual(const char* a, const char* b);
bool textEqualNoCase(const char* a, const char* b);
// The wsprintf subset the program uses: %s %d %u %x %lx %08lx %%.
// Integer arguments are 32-bit. Output is cut to size - 1 characters.
void formatText(char* destination, uint32_t size, const char* format, ...);
void formatTextList(char* destination, uint32_t size, const char* format, va_list arguments);
// The text after the last "\" or "/" that stands after the first character,
// or the whole text when there is none.
const char* fileNamePart(const char* path);
// True when text begins with every character of prefix (byte for byte).
bool textStartsWith(const char* text, const char* prefix);
