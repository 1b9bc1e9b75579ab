#include "report/version_labels.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorlix::report {
namespace {

TEST(MapHTTPVersion, LabelsByFirstMatchingRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.1", "HTTP/1.1"},   {"2", "HTTP/2.0"},  {"3", "HTTP/3.0"},
      {" 1.0 ", "HTTP/1.0"}, {"h2", "HTTP/2.0"}, {"1.3", "HTTP/3.0"},
      {"2.1", "HTTP/2.0"},   {" quic ", "QUIC"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mapHTTPVersion(in), want) << in;
}

TEST(MapTLSVersion, LabelsKnownVersionsInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.2", "TLS 1.2"},   {"1.3", "TLS 1.3"}, {"auto", "TLS AUTO"}, {"AUTO", "TLS AUTO"},
      {"Auto", "TLS AUTO"}, {"", ""},           {"1.1", "1.1"},       {"Foo", "Foo"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mapTLSVersion(in), want) << in;
}

}  // namespace
}  // namespace quorlix::report
