#pragma once
// This test program run again as a helper process, for cases that need a
// whole process of their own (one to kill with SIGKILL, one with a chosen
// program name). A HelperRole defined at namespace scope runs its body in
// place of the tests when the program is started for that role, and the
// process ends with the body's status.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorlix::engine::testing {

class HelperRole {
 public:
  HelperRole(std::string_view name, int (*body)());
};

// The helper's directory (QX_ENGINE_HELPER_DIR), for its files.
std::string helperDir();

// Starts this program for `role` with argv[0] `argv0`, in its own process
// group; -1 on failure.
pid_t spawnHelper(std::string_view role, const std::string& dir, const std::string& argv0 = "test_engine");

// The helper's wait status once it has ended within `limit`.
std::optional<int> waitHelper(pid_t pid, std::chrono::milliseconds limit);

// True once the process is gone or a zombie: dead, whoever reaps it.
bool processEnded(pid_t pid);

}  // namespace quorlix::engine::testing
