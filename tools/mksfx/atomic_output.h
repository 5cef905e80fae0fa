// Writing the finished self-extractor: under a temporary name in the same
// folder, renamed to its own name only when complete. A finishing step (signing)
// may turn that temporary into a second one beside it, which is then renamed
// instead. A failure, or an interrupt (Ctrl-C, SIGTERM, SIGHUP) while the files
// are written, removes the temporaries (and ends the helper process working on
// them), so no half-written executable is ever left under any name.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

#include "tools/common/stub_image.h"

// Makes `finished` (a name that does not exist yet) from `written`; refuses on failure.
using FinishingStep = std::function<void(const std::string& written, const std::string& finished)>;

// Refuses (after cleaning up) when the file cannot be written or finished.
void writeAtomically(const std::string& path, const Bytes& bytes,
                     const FinishingStep& finish = nullptr);

// The process the finishing step runs on the temporaries (0: none any more); an
// interrupt ends it before it removes them, so that it cannot write them again.
void noteHelperProcess(pid_t process);
