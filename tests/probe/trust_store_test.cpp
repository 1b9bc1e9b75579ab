// Loading the CA store: what it found and every place it looked.
#include "probe/trust_store.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/support/temp_dir.hpp"
#include "probe_peers.hpp"

namespace quorlix::probe::test {
namespace {

TEST(TrustStore, CountsTheCertificatesItLoadedAndNamesEveryPlaceItLooked) {
  const auto* certs = testCertificates();
  // The result is a pointer and is dereferenced below, so a null one has to end the test here.
  ASSERT_NE(certs, nullptr);
  quorlix::test::TempDir dir;
  const auto missing = (dir.path() / "none.pem").string();
  const auto empty = dir.path() / "empty";
  const auto withCA = dir.path() / "certs";
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(withCA);
  std::filesystem::copy_file(certs->caFile, withCA / "ca.pem");

  // Places that yield nothing are no error: the store comes back empty, and searched() lists the
  // files first, then the directories.
  auto nothing = TrustStore::load({missing}, {empty.string()});
  EXPECT_EQ(nothing->size(), 0u);
  EXPECT_EQ(nothing->searched(), (std::vector<std::string>{missing, empty.string()}));

  // The missing file stands first, so a count of 1 shows that loading carries on past it.
  auto fromFile = TrustStore::load({missing, certs->caFile.string()}, {});
  EXPECT_EQ(fromFile->size(), 1u);
  auto fromDirectory = TrustStore::load({}, {withCA.string()});
  EXPECT_EQ(fromDirectory->size(), 1u);
}

}  // namespace
}  // namespace quorlix::probe::test
