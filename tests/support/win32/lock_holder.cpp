// The tests' second process holding a lock on Windows: takes the exclusive
// lock on the file its argument names, says "locked" on its standard output
// and holds the lock until its standard input ends.
#include <cstdio>

#include "platform/fs/folder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto lock = veltrane::platform::ExclusiveFileLock::acquire(argv[1]);
  if (!lock) return 1;
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  return 0;
}
