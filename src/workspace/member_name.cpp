/*
 * Compares a written name with a field name, folding one written character at a time to ASCII,
 * with an index for each text because they can advance by different numbers of bytes.
 */
#include "workspace/member_name.hpp"

#include <cstddef>
#include <string_view>

#include "core/text.hpp"

namespace quorlix::workspace {

bool memberNameMatches(std::string_view written, std::string_view fieldName) {
  constexpr std::string_view kLongS = "\xC5\xBF";           // U+017F
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A
  std::size_t f = 0;
  std::size_t i = 0;
  while (i < written.size()) {
    if (f == fieldName.size()) return false;
    char folded;
    const auto c = static_cast<unsigned char>(written[i]);
    if (c < 0x80) {
      folded = toLowerAscii(written[i]);
      i += 1;
    } else if (written.substr(i).starts_with(kLongS)) {
      folded = 's';
      i += kLongS.size();
    } else if (written.substr(i).starts_with(kKelvinSign)) {
      folded = 'k';
      i += kKelvinSign.size();
    } else {
      return false;
    }
    if (folded != fieldName[f]) return false;
    ++f;
  }
  // A written name that stops early, such as "thr" for "threads", leaves f at 3 and fails here.
  return f == fieldName.size();
}

}  // namespace quorlix::workspace
