// Resource streams in memory: the catalogue and the password template are raw
// deflate blocks in the program's data, inflated by the same inflater as the
// archive's entries, with the input pump and the output sink switched to memory.
// The memory source never reads the archive, even when the inflater asks for a
// byte past the stream's end; the memory destination never writes past its block.
#include "catalogue.h"

#include "catalogue_streams.h"
#include "extract/archive_input.h"
#include "extract/output_sink.h"
#include "inflate/inflater.h"

bool inflateResource(const uint8_t* stream, uint32_t length, uint8_t* block, uint32_t size) {
    startMemoryInput(stream, length);
    startMemoryOutput(block, size);
    inflate();
    bool fitted = !memoryOverrun;
    endMemoryOutput();
    endMemoryInput();
    return fitted;
}

// The template is neither converted nor checked. A stream that would run past the
// buffer is cut at its end: the first 600 bytes stay, the rest is dropped, and the
// prompt runs from what is there (the template is 414 bytes, so only damage to the
// program's own data could get that far).
void inflatePasswordTemplate(uint8_t* workBuffer) {
    inflateResource(compressedPasswordTemplate, COMPRESSED_PASSWORD_TEMPLATE_SIZE, workBuffer,
                    PASSWORD_TEMPLATE_BUFFER_SIZE);
}
