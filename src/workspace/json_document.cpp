/*
 * Turns JSON text into a tree that keeps members in written order, repeated names included, and
 * renders a node as compact text or as a short description of its kind. The parser sends events to
 * a builder, which keeps the open containers on its own stack; a handler that returns false stops
 * the parse. Faults come back as one printable line. compactJson goes through the library's own
 * value type, which sorts members by name and keeps one of each.
 */
#include "workspace/json_document.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace quorlix::workspace {

namespace {

using Json = nlohmann::json;

// Builds the ordered tree from the parser's events, without recursion.
class OrderedTreeBuilder {
 public:
  bool null() { return attach(JsonNode{}); }
  bool boolean(bool value) {
    JsonNode n;
    n.kind = JsonNode::Kind::Boolean;
    n.boolean = value;
    return attach(std::move(n));
  }
  // The parser reports integers with a minus sign here and the others through number_unsigned: -5
  // becomes Integer, 5 becomes Unsigned. An integer too large for 64 bits arrives as a float.
  bool number_integer(Json::number_integer_t value) {
    JsonNode n;
    n.kind = JsonNode::Kind::Integer;
    n.integer = value;
    return attach(std::move(n));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    JsonNode n;
    n.kind = JsonNode::Kind::Unsigned;
    n.unsignedInteger = value;
    return attach(std::move(n));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& literal) {
    JsonNode n;
    n.kind = JsonNode::Kind::Float;
    n.floating = value;
    // The literal is kept beside the double so that describeJsonKind can show the number's own
    // digits.
    n.text = literal;
    return attach(std::move(n));
  }
  bool string(Json::string_t& value) {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.text = std::move(value);
    return attach(std::move(n));
  }
  bool binary(Json::binary_t&) { return fault("binary values are not JSON"); }
  // The size argument is ignored: for JSON text the parser does not know it in advance.
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  // A name waits on a stack until its value is complete, since that value may hold names of its
  // own. In {"a":{"b":1}} the 1 takes "b", and the closing inner object then takes "a".
  bool key(Json::string_t& name) {
    pendingNames_.push_back(std::move(name));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) { return fault(ex.what()); }

  JsonNode takeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool open(JsonNode::Kind kind) {
    // Arrays and objects count together. Exactly kMaxJsonDepth containers may be open at once; the
    // next one is refused.
    if (open_.size() >= kMaxJsonDepth) return fault(fmt::format("exceeded max depth of {}", kMaxJsonDepth));
    JsonNode n;
    n.kind = kind;
    open_.push_back(std::move(n));
    return true;
  }
  bool close() {
    // The finished container must leave the stack before attach runs, so that back() is then its
    // parent and not itself.
    JsonNode done = std::move(open_.back());
    open_.pop_back();
    return attach(std::move(done));
  }
  bool attach(JsonNode node) {
    // With no container open, this is the top-level value, which may also be a bare number or
    // string.
    if (open_.empty()) {
      root_ = std::move(node);
      return true;
    }
    JsonNode& parent = open_.back();
    if (parent.kind == JsonNode::Kind::Array) {
      parent.items.push_back(std::move(node));
    } else {
      parent.members.push_back(JsonMember{std::move(pendingNames_.back()), std::move(node)});
      pendingNames_.pop_back();
    }
    return true;
  }
  bool fault(std::string text) {
    // The first fault is kept; a later report cannot replace it.
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  // Containers begun but not yet closed, outermost first.
  std::vector<JsonNode> open_;
  std::vector<std::string> pendingNames_;
  JsonNode root_;
  std::string error_;
};

// The parser's messages start with an identifier in brackets and may quote
// raw input bytes; keep one printable line.
std::string readableLine(std::string_view text) {
  // Drops the identifier up to and including "] ", so the line begins with the description itself.
  // Without that closing mark the text stays whole.
  if (text.starts_with("[json.exception.")) {
    if (auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  std::string out;
  // Taken as unsigned so that a byte above 0x7f prints as two hex digits and not as a negative
  // number. UTF-8 is escaped byte by byte: é becomes \xc3\xa9.
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The node as a dynamic JSON value: numbers become doubles and a member name
// written twice keeps its later value.
Json toDynamicValue(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return nullptr;
    case JsonNode::Kind::Boolean:
      return node.boolean;
    case JsonNode::Kind::Integer:
      // A double holds whole numbers exactly up to 2^53; beyond that they may round, as
      // 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(node.integer);
    case JsonNode::Kind::Unsigned:
      return static_cast<double>(node.unsignedInteger);
    case JsonNode::Kind::Float:
      return node.floating;
    case JsonNode::Kind::String:
      return node.text;
    case JsonNode::Kind::Array: {
      Json out = Json::array();
      for (const JsonNode& item : node.items) out.push_back(toDynamicValue(item));
      return out;
    }
    case JsonNode::Kind::Object: {
      Json out = Json::object();
      for (const JsonMember& m : node.members) out[m.name] = toDynamicValue(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Result<JsonNode> parseJsonDocument(std::string_view text) {
  // The parser would skip a byte-order mark silently; JSON text must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail(Error::plain("parse error at line 1, column 1: byte-order mark is not allowed"));
  }
  OrderedTreeBuilder builder;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) return fail(Error::plain(readableLine(builder.error())));
  // The parser takes a NUL byte between tokens for the end of the input and
  // would ignore whatever follows; in JSON text it is never allowed.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const auto lineStart = before.rfind('\n');
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = lineStart == std::string_view::npos ? nul + 1 : nul - lineStart;
    return fail(Error::plain(fmt::format(
        "parse error at line {}, column {}: syntax error - unexpected NUL byte; expected end of input", line, column)));
  }
  return builder.takeRoot();
}

CompactJson compactJson(const JsonNode& node) {
  const Json value = toDynamicValue(node);
  // dump throws on invalid UTF-8, which the parser has already refused in any node that
  // parseJsonDocument built.
  CompactJson out{.text = value.dump(), .strings = {}};
  // Walked with an explicit stack: a value may nest as deep as the parser allows.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* current = pending.back();
    pending.pop_back();
    if (current->is_string()) {
      // Only string values are collected; member names are not. The pointers in pending lead into
      // value, which must stay unchanged during the walk.
      out.strings.push_back(current->get<std::string>());
    } else if (current->is_structured()) {
      // Pushed in reverse so that elements are met in their order.
      for (auto it = current->rbegin(); it != current->rend(); ++it) pending.push_back(&*it);
    }
  }
  return out;
}

// Numbers are described with their value, the other kinds by name alone, so a string's content
// does not appear.
std::string describeJsonKind(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return "bool";
    case JsonNode::Kind::Integer:
      return fmt::format("number {}", node.integer);
    case JsonNode::Kind::Unsigned:
      return fmt::format("number {}", node.unsignedInteger);
    case JsonNode::Kind::Float:
      return fmt::format("number {}", node.text);
    case JsonNode::Kind::String:
      return "string";
    case JsonNode::Kind::Array:
      return "array";
    case JsonNode::Kind::Object:
      return "object";
  }
  return "value";
}

}  // namespace quorlix::workspace
