/*
 * Sums 0 to 99999 in parallel and expects 100000 * 99999 / 2 = 4999950000.
 */
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/version.h>

#include <functional>

#include "check.hpp"

int main() {
  const long long total = tbb::parallel_reduce(
      tbb::blocked_range<long long>(0, 100000), 0LL,
      [](const tbb::blocked_range<long long>& range, long long sum) {
        // Continues from the sum passed in, since one body may be given several subranges in turn.
        for (long long i = range.begin(); i != range.end(); ++i) sum += i;
        return sum;
      },
      std::plus<long long>());
  CHECK(total == 4999950000LL);
  std::printf("oneTBB %s\n", TBB_runtime_version());
}
