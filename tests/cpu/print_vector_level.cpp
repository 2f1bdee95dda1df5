// Prints the vector level this machine runs the kernels at, so a test log
// says which variants were exercised.
#include <cstdio>

#include "platform/cpu/cpu_features.hpp"

int main() {
  std::printf("vector level: %s\n",
              veltrane::cpu::vector_level_name(veltrane::cpu::detected_vector_level()));
  return 0;
}
