#pragma once
// libcurl's process-wide set-up, done once before the first handle.

namespace quorlix::probe {

void ensureCurlGlobalInit();

}  // namespace quorlix::probe
