// Decodes the blocks the device's extraction is about to read, on worker threads, while the
// extraction goes on on its own thread: it still reads every block itself, and takes a result
// from here only for exactly the stored bytes it read (decoder/DecodedAhead.h), so what it
// decides and writes is what it would without. A package that does not lie as planned (damaged,
// or changed meanwhile) only ends the decoding ahead at the first block that differs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decoder/DecodedAhead.h"
#include "msk/PackageFile.h"

namespace msk {

// A file entry the extraction will write, in chain order.
struct PlannedFile {
    uint64_t firstBlock = 0;
    DWORD dwSize = 0;
};

class DecodeAhead : public decoder::DecodedAhead {
public:
    // Decodes the blocks of files in their order on jobs threads, and serves them to
    // UncompressBlock until destroyed.
    DecodeAhead(const PackageFile& package, std::vector<PlannedFile> files, int jobs);
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    bool Take(BYTE* pDest, DWORD* pcbDest, const BYTE* pSource, DWORD cbSource, int* pnResult) override;

private:
    struct Block;

    const PackageFile& m_package;
    std::vector<PlannedFile> m_files;
    std::mutex m_mutex;
    std::condition_variable m_work;                 // a block to decode, or stopping
    std::condition_variable m_room;                 // a block taken, or stopping
    std::condition_variable m_ready;                // a block decoded, all found, or stopping
    std::condition_variable m_released;             // the workers have ended
    std::deque<std::unique_ptr<Block>> m_blocks;    // found, in the order the extraction reads them
    size_t m_nFirstUndecoded = 0;                   // of m_blocks, the first no worker has taken
    std::vector<std::unique_ptr<Block>> m_spare;    // taken and given back, to be used again
    std::vector<std::unique_ptr<Block>> m_taken;    // the extraction's: taken from the window
    size_t m_nNextTaken = 0;                        // of m_taken, the next to serve
    std::vector<std::unique_ptr<Block>> m_found;    // the finder's: spare ones to fill
    bool m_bAllFound = false;
    bool m_bStopping = false;
    bool m_bReleasing = false;                      // the workers have ended
    std::vector<std::thread> m_finder;             // none when it could not be started
    std::vector<std::thread> m_workers;

    bool TakeRun();
    void GiveBackTaken();
    void Find();
    std::unique_ptr<Block> NewBlock();
    bool Queue(std::vector<std::unique_ptr<Block>>& found);
    void Work();
    void Stop();
};

}  // namespace msk
