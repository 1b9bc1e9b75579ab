// The libraries the dynamic loader brings in with the built binary: curl is
// linked in, cut down to HTTP and HTTPS on GnuTLS, so no second TLS library
// and none of the extras of Debian's libcurl may come back with it.
#include <stdio.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace quorlix::testing {
namespace {

// ldd's listing of the binary: every library loaded at start, with those
// the libraries themselves need.
std::string lddListing() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("ldd '" QUORLIX_BINARY "' 2>&1", "r"), ::pclose);
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
  return text;
}

TEST(LoadedLibraries, NoOpenSSLNoSharedCurlNorItsExtras) {
  const std::string listing = lddListing();
  ASSERT_NE(listing.find("libgnutls.so"), std::string::npos) << listing;
  for (const char* unwanted : {"libssl.so", "libcrypto.so", "libssh2.so", "libcurl", "libldap", "librtmp", "libgssapi",
                               "libkrb5", "libpsl.so", "libbrotli", "libzstd.so"}) {
    EXPECT_EQ(listing.find(unwanted), std::string::npos) << unwanted << " is loaded:\n" << listing;
  }
}

}  // namespace
}  // namespace quorlix::testing
