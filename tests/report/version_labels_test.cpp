#include "report/version_labels.hpp"

#include <gtest/gtest.h>

#include "core/run_options.hpp"

namespace quorlix::report {
namespace {

// The labels of the result files, one per version the command line takes.
TEST(VersionLabels, NameEveryVersionAsTheResultFilesDo) {
  EXPECT_EQ(httpVersionLabel(HTTPVersion::HTTP11), "HTTP/1.1");
  EXPECT_EQ(httpVersionLabel(HTTPVersion::HTTP2), "HTTP/2.0");
  EXPECT_EQ(httpVersionLabel(HTTPVersion::HTTP3), "HTTP/3.0");
  EXPECT_EQ(tlsVersionLabel(TLSVersion::TLS12), "TLS 1.2");
  EXPECT_EQ(tlsVersionLabel(TLSVersion::TLS13), "TLS 1.3");
  EXPECT_EQ(tlsVersionLabel(TLSVersion::Auto), "TLS AUTO");
}

}  // namespace
}  // namespace quorlix::report
