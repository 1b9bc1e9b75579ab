#pragma once
// The text report of one evaluated strategy.
#include <span>
#include <string>
#include <string_view>

#include "probe/request_result.hpp"

namespace quorlix::report {

// "<=====", "STRATEGY: <line>", "-----", one line per result, "-----",
// "<score>%", "=====>". A result line's cells (status, method, HTTP version,
// TLS version, URL) are each padded to their column's widest cell plus two
// blanks, widths counted in code points; the outcome ends the line unpadded.
std::string formatReport(std::string_view strategy, std::span<const probe::RequestResult> results, int score);

// The last cell of a result's report line: its error, else "Redirect to: <target>", else "OK".
std::string resultOutcome(const probe::RequestResult& result);

}  // namespace quorlix::report
