// curl makes its HTTP/2 session with nghttp2_session_client_new3 and leaves
// nghttp2's HTTP messaging rules on. Under them nghttp2 refuses a response
// body that breaks its Content-Length and drops the refused bytes, so a probe
// could not tell a short body from a long one (and a Content-Length of "abc"
// lost the status that came with it). curl has no option for this; nghttp2
// has (nghttp2_option_set_no_http_messaging). The executable is linked with
// --wrap=nghttp2_session_client_new3 (src/probe/CMakeLists.txt), which sends
// curl's call here and names libnghttp2's own function __real_...: it works
// alike with a shared libnghttp2 and with a fully static link, where no
// dynamic symbol lookup exists. This sets that option on curl's session and
// hands over: the evaluation then judges every length, as over HTTP/1.1, from
// the bytes curl passes on. The probe tests of HTTP/2 body lengths fail if
// curl ever makes its session another way.
#include <nghttp2/nghttp2.h>

#include "probe/curl/curl_global.hpp"

extern "C" int __real_nghttp2_session_client_new3(nghttp2_session** session, const nghttp2_session_callbacks* callbacks,
                                                  void* userData, const nghttp2_option* option, nghttp2_mem* mem);

extern "C" int __wrap_nghttp2_session_client_new3(nghttp2_session** session, const nghttp2_session_callbacks* callbacks,
                                                  void* userData, const nghttp2_option* option, nghttp2_mem* mem) {
  // curl's own option object, made for this call and freed after it.
  if (option) nghttp2_option_set_no_http_messaging(const_cast<nghttp2_option*>(option), 1);
  return __real_nghttp2_session_client_new3(session, callbacks, userData, option, mem);
}

namespace quorlix::probe {

// Referenced by the curl transport so that this file is always linked in.
void useCurlHTTP2Session() {}

}  // namespace quorlix::probe
