/*
 * Makes a uniquely named folder from a pattern mkdtemp rewrites in place; paths pass unchanged.
 */
#include "tests/support/temporary_folder.hpp"

#include <cstdlib>

namespace veltrane::test {

char* make_temporary_folder(char* pattern) { return ::mkdtemp(pattern); }

std::string absolute_test_path(std::string_view path) { return std::string(path); }

}  // namespace veltrane::test
