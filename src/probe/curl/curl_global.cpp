#include "probe/curl/curl_global.hpp"

#include <mutex>

#include <curl/curl.h>

namespace quorlix::probe {

void ensureCurlGlobalInit() {
  static std::once_flag once;
  // Never cleaned up: other threads may still hold handles at exit.
  std::call_once(once, [] {
    useCurlHTTP2Session();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

}  // namespace quorlix::probe
