// Folders for the tests' files: a new one with a name no other has, and
// absolute paths written once for both systems.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::test {

// `path`, written as an absolute POSIX path ("/tmp/x"), as an absolute path
// of this system ("C:/tmp/x" on Windows), for folders a test names but
// never touches.
std::string absolute_test_path(std::string_view path);

// Replaces the trailing "XXXXXX" of `pattern` (a path, UTF-8) with
// characters that make a new name and creates that folder, as POSIX mkdtemp
// does. Returns `pattern`, or null when no folder could be made.
char* make_temporary_folder(char* pattern);

}  // namespace veltrane::test
