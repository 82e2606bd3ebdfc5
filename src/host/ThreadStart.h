// The threads of the host tools' workers. A thread the host cannot start (no room for its stack,
// the process's limit of threads reached) ends nothing: the work goes on with the threads there
// are, and standard error says how many it lacks.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace host {

// Starts up to nWanted threads running work into threads; returns how many started.
int StartThreads(std::vector<std::thread>& threads, int nWanted, const std::function<void()>& work);

}  // namespace host
