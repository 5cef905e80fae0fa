// What the command-line and folder tests need of start-up: the catalogue (the
// switch keywords and the TEMP name are catalogue texts) and a scratch transcript.
#pragma once

#include <stdio.h>

#include "inflate/inflater.h"
#include "pipeline/abort.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"
#include "startup/process_state.h"

inline bool loadCatalogueOnce() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    static FILE* scratch = tmpfile();
    setTranscript(scratch);
    if (!window) window = static_cast<uint8_t*>(allocZeroed(WINDOW_BLOCK_SIZE));
    if (!messageBuffer) messageBuffer = static_cast<char*>(allocZeroed(MESSAGE_BUFFER_SIZE));
    loaded = ARM_ABORT_CHECKPOINT() ? 0 : 2;
    if (loaded == 2) {
        loadCatalogue();
        loaded = 1;
    }
    return loaded == 1;
}
