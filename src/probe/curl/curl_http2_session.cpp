// curl makes its HTTP/2 session with nghttp2_session_client_new3 and leaves
// nghttp2's HTTP messaging rules on. Under them nghttp2 refuses a response
// body that breaks its Content-Length and drops the refused bytes, so a probe
// could not tell a short body from a long one (and a Content-Length of "abc"
// lost the status that came with it). curl has no option for this; nghttp2
// has (nghttp2_option_set_no_http_messaging). This definition takes the
// place of libnghttp2's for curl: at link time where curl is a static library
// inside the executable, in the dynamic symbol lookup where a cross build
// links a shared libcurl. It sets that option on curl's session and hands
// over to libnghttp2's own function (the next definition of the name): the
// evaluation then judges every length, as over HTTP/1.1, from the bytes curl
// passes on. The probe tests of HTTP/2 body lengths fail if curl ever makes
// its session another way.
#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

#include "probe/curl/curl_global.hpp"

extern "C" int nghttp2_session_client_new3(nghttp2_session** session, const nghttp2_session_callbacks* callbacks,
                                           void* userData, const nghttp2_option* option, nghttp2_mem* mem) {
  using Create = int (*)(nghttp2_session**, const nghttp2_session_callbacks*, void*, const nghttp2_option*,
                         nghttp2_mem*);
  static const auto kCreate = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "nghttp2_session_client_new3"));
  if (!kCreate) return NGHTTP2_ERR_NOMEM;
  // curl's own option object, made for this call and freed after it.
  if (option) nghttp2_option_set_no_http_messaging(const_cast<nghttp2_option*>(option), 1);
  return kCreate(session, callbacks, userData, option, mem);
}

namespace quorlix::probe {

// Referenced by the curl transport so that this file is always linked in.
void useCurlHTTP2Session() {}

}  // namespace quorlix::probe
