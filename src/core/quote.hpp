#pragma once
// Quoting of user-supplied values in messages: the text in double quotes, with
// printable characters kept and everything else escaped, so that an error line
// always shows exactly which bytes were given.
#include <string>
#include <string_view>

namespace quorlix {

// True for the characters that appear unescaped: the ASCII blank and every
// letter, mark, number, punctuation and symbol.
bool isPrintableRune(char32_t rune);

// "text" with \" and \\ escaped, \a \b \f \n \r \t \v for those controls, other
// control bytes and invalid UTF-8 bytes as \xhh, and other non-printable
// characters as \uhhhh or \Uhhhhhhhh.
std::string quoteText(std::string_view text);

}  // namespace quorlix
