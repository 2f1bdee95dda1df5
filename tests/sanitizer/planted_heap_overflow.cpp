// Writes one element past a heap block. The index comes from the command
// line's argument count, so the compiler cannot see the overflow and drop or
// reject it.
#include <cstdio>
#include <memory>

int main(int argc, char**) {
  const int size = 7 + argc;  // 8 without arguments
  auto block = std::make_unique<int[]>(static_cast<unsigned>(size));
  volatile int* data = block.get();
  data[size] = 1;
  std::printf("wrote past the block unnoticed\n");
  return 0;
}
