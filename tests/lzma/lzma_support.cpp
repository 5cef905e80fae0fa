/*
 * Runs one decoder call through the input pump into a guarded memory destination, then gathers
 * into a DecodeRun its result, the bytes that reached the destination, the count the decoder
 * reports, what the pump kept and whether the sink overran.
 */
#include "lzma_support.h"

#include "lzma/lzma_decoder.h"
#include "pipeline/output_sink.h"

DecodeRun runDecoder(const std::function<int()>& decode, const Bytes& stream, Source source,
                     size_t destinationSize) {
    setUpEngine();
    DecodeRun run;
    // Untouched pages of a large mapping cost nothing; the guard follows its end.
    GuardedBlock destination(destinationSize ? destinationSize : size_t(96) << 20);
    startMemoryOutput(destination.data(), uint32_t(destination.size()));
    run.result = runWithInput(decode, stream, source, &run.inputLeft);
    run.produced = lzmaProducedBytes();
    run.overrun = memoryOverrun != 0;
    run.output.assign(destination.data(), outputCursor);
    endMemoryOutput();
    return run;
}
