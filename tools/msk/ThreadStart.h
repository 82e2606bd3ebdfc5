// The threads of msk's worker pools. A thread the host cannot start (no room for its stack, the
// process's limit of threads reached) ends nothing: the pool goes on with the threads it has, and
// standard error says how many it lacks.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace msk {

// Starts up to nWanted threads running work into threads; returns how many started.
int StartThreads(std::vector<std::thread>& threads, int nWanted, const std::function<void()>& work);

}  // namespace msk
