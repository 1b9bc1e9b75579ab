// libFuzzer target for the command-line parser. The input is split at NUL
// bytes into an argument list; whatever it holds, parsing must end in one of
// three ways with exactly the matching output:
//   go on      -> nothing printed
//   status 0   -> the usage text alone
//   status 2   -> one error message on stderr, the usage text on stdout
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/flags.hpp"
#include "cli/usage.hpp"

namespace {

const std::string& usageText() {
  static const std::string kText = [] {
    std::string out;
    quorlix::cli::customUsage(out);
    return out;
  }();
  return kText;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) args.push_back(current);

  std::string out;
  std::string err;
  const quorlix::cli::ParseOutcome outcome = quorlix::cli::parseFlags(args, out, err);
  const std::string errText = err;
  if (!outcome.exitStatus) {
    require(out.empty() && errText.empty());
  } else if (*outcome.exitStatus == 0) {
    require(out == usageText() && errText.empty());
  } else {
    require(*outcome.exitStatus == 2);
    require(out == usageText());
    // One message ended by a line feed (a flag name is printed as given, so
    // a line feed inside the name may split it; values are always escaped).
    require(!errText.empty() && errText.back() == '\n');
  }
  return 0;
}
