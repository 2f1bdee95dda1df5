#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/version.h>

#include <functional>

#include "check.hpp"

int main() {
  const long total = tbb::parallel_reduce(
      tbb::blocked_range<long>(0, 100000), 0L,
      [](const tbb::blocked_range<long>& range, long sum) {
        for (long i = range.begin(); i != range.end(); ++i) sum += i;
        return sum;
      },
      std::plus<long>());
  CHECK(total == 4999950000L);
  std::printf("oneTBB %s\n", TBB_runtime_version());
}
