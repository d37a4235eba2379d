/*
 * Compares the loaded library's packed version number with 8.0.0: 7.88.1 is 0x075801, which gives
 * k7.
 */
#include "http/libcurl_generation.h"

#include <curl/curl.h>

namespace anmelden {

LibcurlGeneration RunningLibcurlGeneration() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info->version_num >= 0x080000 ? LibcurlGeneration::k8 : LibcurlGeneration::k7;
}

}  // namespace anmelden
