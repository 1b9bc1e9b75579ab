#pragma once
// libcurl's process-wide set-up, done once before the first handle.

namespace quorlix::probe {

void ensureCurlGlobalInit();
// Links in curl_http2_session.cpp: curl's HTTP/2 session without nghttp2's
// length checks, which the evaluation makes itself.
void useCurlHTTP2Session();

}  // namespace quorlix::probe
