// A new folder with a name no other has, for the tests' files.
#pragma once

namespace veltrane::test {

// Replaces the trailing "XXXXXX" of `pattern` (a path, UTF-8) with
// characters that make a new name and creates that folder, as POSIX mkdtemp
// does. Returns `pattern`, or null when no folder could be made.
char* make_temporary_folder(char* pattern);

}  // namespace veltrane::test
