#pragma once
// The text report of one evaluated strategy.
#include <span>
#include <string>
#include <string_view>

#include "probe/probe_outcome.hpp"

namespace quorlix::report {

// "<=====", "STRATEGY: <line>", "-----", one line per result, "-----",
// "<score>%", "=====>". A result line's cells (status, method, HTTP version,
// TLS version, URL) are each padded to their column's widest cell plus two
// blanks, widths counted in code points; the outcome ends the line unpadded.
std::string formatReport(std::string_view strategy, std::span<const probe::ProbeOutcome> results, int score);

// The words of a failure: fixed ones for a time-out, a certificate that does
// not name the host, a redirect elsewhere and a dead copy; the stack's own
// words for the rest.
std::string failureWords(const probe::Failure& failure);
// The last cell of a result's report line: its failure's words, else "Redirect to: <target>", else "OK".
std::string resultOutcome(const probe::ProbeOutcome& result);

}  // namespace quorlix::report
