// Decodes the blocks the device's extraction is about to read, on worker threads, while the
// extraction goes on on its own thread: it still reads every block itself, and takes a result
// from here only for exactly the stored bytes it read (decoder/DecodedAhead.h), so what it
// decides and writes is what it would without. The blocks are found as the extraction's creation
// walk finds them: the chain of records followed by their lNext from the header, and each file's
// blocks behind its record. A package that does not lie as planned (damaged, or changed
// meanwhile) only ends the decoding ahead at the first block that differs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/DecodedAhead.h"
#include "host/WorkerPool.h"
#include "msk/BlockWalk.h"

namespace msk {

class DecodeAhead : public decoder::DecodedAhead {
public:
    // Decodes the blocks of the package's files in chain order on jobs threads, reading the
    // package through hostFd (its own descriptor, only read at offsets), and serves them to
    // UncompressBlock until destroyed.
    DecodeAhead(int hostFd, int jobs);
    // The same for the descriptor behind the device's own handle on the package, deviceFd: the
    // finder opens the file behind it anew, while this waits, into the top slot below 1024, so
    // that the device may close its handle whenever it likes, no lock of its handle is shared,
    // and the descriptors it is given are those it would be given without.
    enum class FromDevice { Reopened };
    DecodeAhead(int deviceFd, int jobs, FromDevice);
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    bool Take(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource, int* pnResult) override;

private:
    struct BlockRun;

    int m_hostFd;
    bool m_bReopen = false;                         // the finder reads the file behind m_hostFd anew
    std::mutex m_mutex;                             // the runs given back, and the ending
    std::condition_variable m_released;             // the workers have ended
    std::condition_variable m_reopened;             // the finder has its descriptor, or none
    std::vector<std::unique_ptr<BlockRun>> m_runs;  // the finder's: every run it has made
    std::vector<BlockRun*> m_spare;                 // taken and given back, to be used again
    BlockRun* m_pTaken = nullptr;                   // the extraction's: the run it serves from
    size_t m_nNextTaken = 0;                        // of m_pTaken, the next block to serve
    bool m_bReleasing = false;                      // the workers have ended
    bool m_bReopened = false;
    host::WorkerPool m_pool;                        // decodes the runs found, in the order found
    std::vector<std::thread> m_finder;              // none when it could not be started

    void Start();
    bool TakeRun();
    void GiveBackTaken();
    void Find();
    bool FindFileBlocks(BlockWalk& walk, uint64_t offset, DWORD dwSize, BlockRun*& run);
    BlockRun* NewRun();
    bool Queue(BlockRun& run);
};

// The decoders an extraction keeps busy by default: it takes the blocks on its one thread, at
// about the pace one thread decodes them (17 and 14 us a block here), so two keep ahead of it,
// more only wait, and each thread costs its start and its end (0.8 ms). One where there is one
// core: then nothing is decoded ahead.
int DefaultDecoders();

// The package a device program finds and opens itself, decoded ahead as msk extract decodes its
// own: each time the emulated device opens the file at devicePath, from then on until it opens it
// again or this ends. With fewer than two decoders nothing is.
class DecodeAheadWhenOpened {
public:
    DecodeAheadWhenOpened(const std::u16string& devicePath, int decoders);
    ~DecodeAheadWhenOpened();
    DecodeAheadWhenOpened(const DecodeAheadWhenOpened&) = delete;
    DecodeAheadWhenOpened& operator=(const DecodeAheadWhenOpened&) = delete;

private:
    std::unique_ptr<DecodeAhead> m_ahead;
};

}  // namespace msk
