// Two threads add to one plain counter with nothing ordering their accesses.
#include <cstdio>
#include <thread>

namespace {

int counter = 0;

void add_many() {
  for (int i = 0; i < 100000; ++i) {
    counter = counter + 1;
  }
}

}  // namespace

int main() {
  std::thread first(add_many);
  std::thread second(add_many);
  first.join();
  second.join();
  std::printf("counter %d, race unnoticed\n", counter);
  return 0;
}
