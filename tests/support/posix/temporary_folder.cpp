#include "tests/support/temporary_folder.hpp"

#include <cstdlib>

namespace veltrane::test {

char* make_temporary_folder(char* pattern) { return ::mkdtemp(pattern); }

}  // namespace veltrane::test
