#pragma once
// What a proxy copy is started with, and what a failed start is reported as.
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
// output shows a taken port, else "ciadpi not running after 2 seconds".
std::string generateProcessErrorMessage(Port port, std::string_view errorOutput);

}  // namespace quorlix::engine
