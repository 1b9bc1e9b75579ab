/*
 * Builds the usage text by appending to the caller's string, so the caller picks the stream.
 * customUsage lays out the three modes in order and hands each flag to printArg, which splits the
 * description at line feeds and has printEntryLine pad every piece to the same column.
 */
#include "cli/usage.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlix::cli {

namespace {

constexpr std::size_t kLeftColumnWidth = 36;

void printEntryLine(std::string& out, std::string_view left, std::string_view piece) {
  out += "  ";
  out += left;
  // The test guards the unsigned subtraction, which would wrap for a longer left part. Such an
  // entry gets no padding, and its description simply starts further right.
  if (left.size() < kLeftColumnWidth) out.append(kLeftColumnWidth - left.size(), ' ');
  out += ' ';
  out += piece;
  out += '\n';
}

}  // namespace

void printArg(std::string& out, std::string_view left, std::string_view description) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = description.find('\n', start);
    // On the last piece end is npos; the oversized length is cut by substr to what remains.
    printEntryLine(out, left, description.substr(start, end - start));
    if (end == std::string_view::npos) return;
    // Further lines keep the column but show no flag name. A description ending in a line feed
    // yields one last blank entry, which is how the groups below are set apart.
    left = {};
    start = end + 1;
  }
}

// The ranges and defaults quoted here are plain text, repeated from the checks in
// cli/validate.cpp: threads 1 to 36, budget 500, winners 5. A change there must be made here as
// well.
void customUsage(std::string& out) {
  const std::string rule = std::string(80, '-') + '\n';
  out += "\nQuorlix v0.1\n";
  out += rule;
  out += "> MODE 1: Generate strategies\n";
  printArg(out, "--generate-strategies <filename>",
           "Generate strategies and save to the specified file in 'strategies' folder\n"
           "Cannot be used with other flags\n");
  out += "> MODE 2: Main mode\n";
  printArg(out, "--target <string or filename>", "(Required) Target URL or file containing URLs from 'targets' folder");
  printArg(out, "--http-method <string>", "(Required) HTTP methods (combine with +): GET, POST, HEAD, OPTIONS");
  printArg(out, "--http-version <string>", "(Required) HTTP versions (combine with +): 1.1, 2, 3");
  printArg(out, "--tls-version <string>", "(Required) TLS versions (combine with +): 1.2, 1.3, AUTO\n");
  printArg(out, "--connection-timeout <integer>", "(Required) Connection timeout in seconds (must be > 0)");
  printArg(out, "--timeout <integer>", "(Required) Overall request timeout in seconds (must be > 0)");
  printArg(out, "--threads <integer>", "(Required) Number of concurrent ByeDPI instances (1-36)\n");
  printArg(out, "--skip-certificate-domain-check", "(Optional) Skip domain validation in certificate");
  printArg(out, "--skip-self-signed-certificate", "(Optional) Allow self-signed certificates");
  printArg(out, "--skip-expired-certificate", "(Optional) Allow expired certificates");
  printArg(out, "--skip-certificate-check",
           "(Optional) Skip all certificate verification\nCannot be used with other --skip-* flags\n");
  printArg(out, "--strategies-file <filename>", "(Required) File with ByeDPI strategies from 'strategies' folder\n");
  out += "> MODE 3: Search strategies\n";
  printArg(out, "--search <filename>",
           "Search strategies and save the confirmed winners to the specified file in 'strategies' folder\n"
           "Takes the flags of MODE 2; --strategies-file is optional here (seed strategies)\n");
  printArg(out, "--budget <integer>", "(Optional) Most distinct strategies to run (1-100000, default 500)");
  printArg(out, "--winners <integer>", "(Optional) Stop after this many confirmed winners (1-100000, default 5)");
  printArg(out, "--seed <integer>", "(Optional) Seed for reproducible random draws\n");
  out += rule;
}

}  // namespace quorlix::cli
