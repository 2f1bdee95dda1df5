// The processor time one thread of the program has used.
#pragma once

#include <thread>

namespace veltrane::bench {

// User and system seconds of `thread`, or 0 where the system tells none.
double thread_cpu_seconds(std::thread& thread);

}  // namespace veltrane::bench
