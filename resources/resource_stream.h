// Loading the program's compressed resources through the decoder: the catalogue
// at start-up, the password template when the prompt opens.
#pragma once

#include <stdint.h>

// Inflates the catalogue at start-up; the header error when it can't.
void loadCatalogue();
// The same steps over another stream (tests feed hand-made and damaged catalogues).
void loadCatalogueFrom(const uint8_t* stream, uint32_t length);
// Frees the catalogue block at shutdown (nothing when it was never loaded).
void releaseCatalogue();

// Inflates a raw deflate stream held in memory into block through the engine's
// inflater, without touching the archive. Output that would land past size bytes is
// dropped; false then. The inflater's own result is not looked at.
bool inflateResource(const uint8_t* stream, uint32_t length, uint8_t* block, uint32_t size);
// Inflates the password dialog template into a zero-filled buffer of
// PASSWORD_TEMPLATE_BUFFER_SIZE bytes, which the caller owns.
void inflatePasswordTemplate(uint8_t* workBuffer);
