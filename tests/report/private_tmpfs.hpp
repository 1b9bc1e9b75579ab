#pragma once
// A small tmpfs, mounted in a mount namespace of its own, so that no mount
// outlives the test even when the test is killed: a helper process holds the
// namespace, dies with the test, and the kernel then drops the mount. The
// test reaches the file system through /proc/<helper>/root.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorlix::report::testing {

class PrivateTmpfs {
 public:
  // Mounts a tmpfs of `size` (mount's option syntax, "64k") on the directory.
  explicit PrivateTmpfs(const std::filesystem::path& directory, const std::string& size);
  ~PrivateTmpfs();
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

  // Empty when the mount worked, else why not (no permission to mount, ...).
  const std::string& whyNot() const { return whyNot_; }
  // The mounted directory as this process reaches it.
  std::filesystem::path path() const;

 private:
  std::filesystem::path directory_;
  pid_t helper_ = -1;
  int holdFd_ = -1;  // closing it lets the helper end
  std::string whyNot_;
};

}  // namespace quorlix::report::testing
