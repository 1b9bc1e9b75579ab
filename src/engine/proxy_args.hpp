#pragma once
// What a proxy copy is started with, and what a failed start is reported as.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/port.hpp"

namespace quorlix::engine {

// The proxy copy every worker runs, relative to the working directory.
std::string proxyPath();

// The line's tokens split at every run of white space (the ASCII blanks and
// the other characters Unicode classes as white space), unchanged and in order.
std::vector<std::string> splitStrategyTokens(std::string_view line);

// "--ip", "127.0.0.1", "--port", the port, then the strategy's tokens. The
// address keeps each copy off the machine's other interfaces; a strategy that
// sets its own address or port is refused before this (findProcessOption).
std::vector<std::string> buildProcessArgs(std::string_view strategy, Port port);

// "ciadpi port <port> is busy. Please change port" when the copy's error
// output says that the address is in use (in any letter case, as the proxy's
// "bind: Address already in use") or holds "10013" (Windows' word for it);
// else "ciadpi not running after 2 seconds", followed by ": " and the first
// line the copy wrote (trimmed, at most kProxyWordsLimit bytes) when it wrote
// one. Another bind failure ("bind: Permission denied") is not a busy port.
std::string generateProcessErrorMessage(Port port, std::string_view errorOutput);

// True when the copy's error output says that its port is taken.
bool saysPortTaken(std::string_view errorOutput);

// The most of the copy's own words that a report carries.
inline constexpr std::size_t kProxyWordsLimit = 200;

// The first line of the copy's error output that is not blank, trimmed,
// control characters made blanks and cut to at most `limit` bytes on a
// character boundary; empty when it wrote nothing.
std::string firstOutputLine(std::string_view errorOutput, std::size_t limit = kProxyWordsLimit);

}  // namespace quorlix::engine
