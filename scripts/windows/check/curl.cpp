/*
 * Starts libcurl, requires Schannel as its TLS backend and two protocols with HTTPS among them,
 * then sets a URL without starting a transfer.
 */
#include <curl/curl.h>

#include <cstring>

#include "check.hpp"

// HTTP and HTTPS through Schannel, nothing else; no network is used.
int main() {
  CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  CHECK(info->ssl_version != nullptr && std::strstr(info->ssl_version, "Schannel") != nullptr);
  int protocols = 0;
  bool https = false;
  // The list ends with a null pointer, so the loop counts its entries while it looks for https.
  for (const char* const* p = info->protocols; *p; ++p, ++protocols)
    https = https || std::strcmp(*p, "https") == 0;
  CHECK(https && protocols == 2);
  CURL* easy = curl_easy_init();
  CHECK(easy != nullptr);
  CHECK(curl_easy_setopt(easy, CURLOPT_URL, "https://example.invalid/") == CURLE_OK);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  std::printf("libcurl %s with %s\n", info->version, info->ssl_version);
}
