#include "ordered_compression.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <libdeflate.h>
#include <malloc.h>

#include "refusal.h"

namespace {

// Files started and not yet taken, by their sizes when listed. A file in flight
// costs about twice its size (read and compressed, three times with a level list),
// so the window keeps mksfx within a few hundred megabytes beside the archive.
// The LZMA encoder takes about eleven times its dictionary, which is no larger
// than the file (and at most 64 MiB): up to about 1.5 GB with --method lzma.
const uint64_t WINDOW_BYTES = uint64_t(128) << 20;
const int MMAP_THRESHOLD = 32 << 20, TRIM_THRESHOLD = 256 << 20;
const auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

struct Slot {
    CompressedFile file;
    std::string refusal; // why the file could not be compressed
    bool done = false;
};

// Shared by the workers and the calling thread, always under lock.
struct Work {
    const std::vector<SourceItem>* items;
    std::vector<Slot> slots; // written by the worker that took the item, emptied when taken
    size_t next = 0;         // the first item no worker has taken
    size_t end = 0;          // no item from here on is needed (set at a refusal)
    uint64_t inFlight = 0;   // listed sizes of the items started and not yet taken
    uint64_t bytesDone = 0;  // for the bar: listed sizes of the files compressed
    uint32_t filesDone = 0;
    bool stop = false; // the calling thread has left
    std::mutex lock;
    std::condition_variable roomMade, slotDone;
};

void compressFile(const SourceItem& item, Compressor& compressor, CompressedFile* out) {
    Bytes data;
    if (!readWholeFile(item.hostPath, &data)) refuse(item.hostPath + ": " + std::strerror(errno));
    if (data.size() > 0xFFFFFFFF)
        refuse(item.hostPath + ": the file is 4 GiB or larger; a ZIP entry without Zip64 "
                               "holds less");
    out->size = uint32_t(data.size());
    out->crc = libdeflate_crc32(0, data.data(), data.size());
    out->entry = compressor.compress(data);
}

bool mayStart(const Work& work) {
    if (work.stop || work.next >= work.end) return true; // to leave
    uint64_t size = (*work.items)[work.next].size;
    return work.inFlight == 0 || work.inFlight + size <= WINDOW_BYTES;
}

void compressWorker(Work& work, Compressor& compressor) {
    std::unique_lock<std::mutex> hold(work.lock);
    for (;;) {
        work.roomMade.wait(hold, [&] { return mayStart(work); });
        if (work.stop || work.next >= work.end) return;
        size_t index = work.next++;
        const SourceItem& item = (*work.items)[index];
        work.inFlight += item.size;
        hold.unlock();
        Slot slot;
        if (!item.folder) {
            try {
                compressFile(item, compressor, &slot.file);
            } catch (const Refusal& r) {
                slot.refusal = r.what();
            }
        }
        hold.lock();
        slot.done = true;
        work.slots[index] = std::move(slot);
        if (!work.slots[index].refusal.empty()) work.end = std::min(work.end, index + 1);
        if (!item.folder) {
            work.bytesDone += item.size;
            work.filesDone++;
        }
        work.slotDone.notify_one();
    }
}

// Whichever way the calling thread leaves, the workers finish the file in hand
// and end.
struct Workers {
    Work& work;
    std::vector<std::thread> threads;
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(work.lock);
            work.stop = true;
        }
        work.roomMade.notify_all();
        for (std::thread& t : threads)
            t.join();
    }
};

} // namespace

void compressInOrder(const std::vector<SourceItem>& items, const CompressionChoice& choice,
                     unsigned threads, Progress& progress,
                     const std::function<void(size_t, CompressedFile&)>& take) {
    // The encoders take and give back megabytes for every file. By default the C
    // library hands such blocks back to the system at once and faults them in
    // again for the next file, which made --method smallest several times
    // slower than its three methods apart; fixed thresholds keep them for reuse.
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
    if (!threads) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::max(1u, std::min(threads, progress.totalFiles));
    std::vector<std::unique_ptr<Compressor>> compressors;
    for (unsigned t = 0; t < threads; t++)
        compressors.push_back(std::make_unique<Compressor>(choice));

    Work work;
    work.items = &items;
    work.slots.resize(items.size());
    work.end = items.size();
    Workers workers{work, {}};
    for (unsigned t = 0; t < threads; t++)
        workers.threads.emplace_back(compressWorker, std::ref(work), std::ref(*compressors[t]));

    for (size_t index = 0; index < items.size(); index++) {
        Slot slot;
        uint64_t bytesDone;
        uint32_t filesDone;
        {
            std::unique_lock<std::mutex> hold(work.lock);
            for (;;) {
                bytesDone = work.bytesDone;
                filesDone = work.filesDone;
                if (work.slots[index].done) break;
                hold.unlock();
                progressUpdate(progress, bytesDone, filesDone);
                hold.lock();
                work.slotDone.wait_for(hold, PROGRESS_INTERVAL,
                                       [&] { return work.slots[index].done; });
            }
            slot = std::move(work.slots[index]);
            work.inFlight -= items[index].size;
        }
        work.roomMade.notify_all();
        if (!slot.refusal.empty()) refuse(slot.refusal);
        take(index, slot.file);
        progressUpdate(progress, bytesDone, filesDone);
    }
}
