/*
 * Passes an all-ASCII host name through unchanged and gives any other to libidn2 when QUORLIX_IDN
 * is defined, or else refuses it.
 */
#include "core/idna.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/error.hpp"

#ifdef QUORLIX_IDN
#include <idn2.h>
#endif

namespace quorlix {

Result<std::string> asciiHostName(std::string_view host) {
  // Where char is signed, a byte such as 0xC3 is negative and would count as ASCII without the
  // cast.
  if (std::ranges::all_of(host, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
#ifdef QUORLIX_IDN
  char* ascii = nullptr;
  const int rc = idn2_to_ascii_8z(std::string(host).c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK)
    return fail(Error::plain(fmt::format("cannot convert the host name to ASCII: {}", idn2_strerror(rc))));
  // libidn2 allocated this string, so it is copied before idn2_free releases it.
  std::string converted(ascii);
  idn2_free(ascii);
  return converted;
#else
  return fail(
      Error::plain("this build cannot convert a host name that is not ASCII: write it in its ASCII (xn--) form"));
#endif
}

}  // namespace quorlix
