#pragma once
// A host name in the ASCII form that goes on the wire (IDNA 2008: "bücher.example"
// becomes "xn--bcher-kva.example"). The proxy and a server's certificate know
// a name only in that form, so a target written in Unicode is converted once,
// when it is loaded.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace quorlix {

// The name as it is when it is all ASCII (an IP literal, a name already in
// its xn-- form); otherwise its IDNA 2008 ASCII form (non-transitional, the
// input normalised to NFC first). Fails with the converter's reason, or in a
// build without the converter with a request to write the name in ASCII.
Result<std::string> asciiHostName(std::string_view host);

}  // namespace quorlix
