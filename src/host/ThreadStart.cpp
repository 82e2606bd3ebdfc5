#include "host/ThreadStart.h"

#include <cstdio>
#include <system_error>

namespace host {

int StartThreads(std::vector<std::thread>& threads, int nWanted, const std::function<void()>& work)
{
    for (int i = 0; i < nWanted; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error& error) {
            fprintf(stderr, "msk: %d of %d threads could not be started (%s); going on without them\n",
                    nWanted - i, nWanted, error.code().message().c_str());
            return i;
        }
    }
    return nWanted;
}

}  // namespace host
