#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstring>

#include "check.hpp"

// Character names and case mappings come from the data library: these fail
// when it is not linked in.
int main() {
  UErrorCode status = U_ZERO_ERROR;
  char name[64];
  u_charName(0x00C5, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  CHECK(U_SUCCESS(status) && std::strcmp(name, "LATIN CAPITAL LETTER A WITH RING ABOVE") == 0);
  const UChar word[] = {0x0073, 0x0074, 0x0072, 0x0061, 0x00DF, 0x0065, 0};
  UChar upper[16];
  status = U_ZERO_ERROR;
  const int32_t length = u_strToUpper(upper, 16, word, -1, "de", &status);
  CHECK(U_SUCCESS(status) && length == 7 && upper[4] == 0x0053 && upper[5] == 0x0053);
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  std::printf("ICU %s\n", text);
}
