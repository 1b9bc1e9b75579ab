#pragma once
// A JSON document that keeps every object member in the order it was written,
// duplicates included. The configuration reader needs that order: with member
// names matched without regard to case, "the later member wins" can only be
// decided on the document as written, not on a map of unique keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace quorlix::workspace {

struct JsonMember;

struct JsonNode {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double floating = 0;
  std::string text;  // a string's value, or a fractional number as written
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;
};

struct JsonMember {
  std::string name;
  JsonNode value;
};

// Deepest nesting of arrays and objects that is accepted. Reading, checking
// and freeing a value each recurse once per level, so the bound keeps a hostile
// file from exhausting the stack (small on routers, and under sanitizers).
constexpr std::size_t kMaxJsonDepth = 1000;

// Parses one JSON value with nothing but JSON white space around it. A
// byte-order mark is refused. The error text is the parser's description of
// the fault, on one line.
Result<JsonNode> parseJsonDocument(std::string_view text);

// A value as a strategy line prints it: compact JSON in which every number
// is a double ("3.0"), a member name written twice keeps its later value and
// members stand in name order.
struct CompactJson {
  std::string text;
  std::vector<std::string> strings;  // the strings the text holds, in its order
};
CompactJson compactJson(const JsonNode& node);

// How a node's type is named in messages: "number 8080.5", "string", "bool",
// "array", "object", "null".
std::string describeJsonKind(const JsonNode& node);

}  // namespace quorlix::workspace
