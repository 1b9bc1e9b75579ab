#include "workspace/config_reader.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"
#include "workspace/config_text_rule.hpp"
#include "workspace/generator_check.hpp"
#include "workspace/json_document.hpp"
#include "workspace/member_name.hpp"

namespace quorlix::workspace {

namespace {

// Decodes one member's value into its field; `where` names the field for
// messages. A fault of type stops the reading at once. A text the rule
// refuses does not: it is left in `refused` (empty when there is none), since
// a later member may still replace the value, and a fault of type anywhere in
// the file is reported before it.
using FieldDecoder = std::function<Error(const JsonNode& value, const std::string& where, Error& refused)>;

struct Field {
  std::string name;
  FieldDecoder decode;
};

Error typeFault(const JsonNode& value, const std::string& where, std::string_view type) {
  if (where.empty()) {
    return Error::plain(fmt::format("cannot unmarshal {} into value of type {}", describeJsonKind(value), type));
  }
  return Error::plain(
      fmt::format("cannot unmarshal {} into field {} of type {}", describeJsonKind(value), where, type));
}

std::string memberPath(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : fmt::format("{}.{}", where, name);
}

// The first refused text in the given order, or none.
Error firstRefused(std::span<const Error> refused) {
  const auto found = std::ranges::find_if(refused, [](const Error& e) { return !e.ok(); });
  return found == refused.end() ? Error{} : *found;
}

// The field a member name stands for: the one of exactly that name, else one
// that matches without regard to case; nullptr for an unknown member.
const Field* fieldNamed(std::span<const Field> fields, std::string_view name) {
  const auto exact = std::ranges::find(fields, name, &Field::name);
  if (exact != fields.end()) return &*exact;
  const auto folded = std::ranges::find_if(fields, [name](const Field& f) { return memberNameMatches(name, f.name); });
  return folded == fields.end() ? nullptr : &*folded;
}

// Applies the members of an object in document order, each replacing what an
// earlier member with a matching name left. Null leaves the record as it is.
// The refused text of the record is that of its fields' final values, the
// first in the order of `fields`.
Error decodeRecord(const JsonNode& node, std::span<const Field> fields, const std::string& where, std::string_view type,
                   Error& refused) {
  refused = {};
  if (node.kind == JsonNode::Kind::Null) return {};
  if (node.kind != JsonNode::Kind::Object) return typeFault(node, where, type);
  std::vector<Error> refusedByField(fields.size());
  for (const JsonMember& member : node.members) {
    const Field* match = fieldNamed(fields, member.name);
    if (match == nullptr) continue;  // unknown members are ignored
    Error& fieldRefused = refusedByField[static_cast<std::size_t>(match - fields.data())];
    if (Error e = match->decode(member.value, memberPath(where, match->name), fieldRefused)) return e;
  }
  refused = firstRefused(refusedByField);
  return {};
}

// One decodeValue per field type; a record's fields are a table of names and
// members (see field()). Every overload is declared here so that field() finds
// them all.
Error decodeValue(const JsonNode& v, const std::string& where, int32_t& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, bool& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, std::vector<std::string>& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, ConfigValue& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, std::optional<ArgumentValueConfig>& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, ArgumentConfig& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, ModifierConfig& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, MainConfig& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, GeneratorConfig& out, Error& refused);
Error decodeValue(const JsonNode& v, const std::string& where, ByedpiConfig& out, Error& refused);
template <typename T>
Error decodeValue(const JsonNode& v, const std::string& where, std::map<std::string, T>& out, Error& refused);

// The type names that messages give for records.
template <typename T>
constexpr std::string_view kRecordName = {};
template <>
constexpr std::string_view kRecordName<ArgumentConfig> = "ArgumentConfig";
template <>
constexpr std::string_view kRecordName<ModifierConfig> = "ModifierConfig";

// The member called `name` decodes into `target`.
template <typename T>
Field field(std::string name, T& target) {
  return {std::move(name), [&target](const JsonNode& n, const std::string& w, Error& refused) {
            return decodeValue(n, w, target, refused);
          }};
}

Error decodeValue(const JsonNode& v, const std::string& where, int32_t& out, Error&) {
  out = 0;
  constexpr int64_t kLo = std::numeric_limits<int32_t>::min();
  constexpr int64_t kHi = std::numeric_limits<int32_t>::max();
  switch (v.kind) {
    case JsonNode::Kind::Null:
      return {};
    case JsonNode::Kind::Integer:
      if (v.integer >= kLo && v.integer <= kHi) {
        out = static_cast<int32_t>(v.integer);
        return {};
      }
      break;
    case JsonNode::Kind::Unsigned:
      if (v.unsignedInteger <= static_cast<uint64_t>(kHi)) {
        out = static_cast<int32_t>(v.unsignedInteger);
        return {};
      }
      break;
    default:
      break;
  }
  return typeFault(v, where, "int32");
}

Error decodeValue(const JsonNode& v, const std::string& where, bool& out, Error&) {
  out = false;
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Boolean) return typeFault(v, where, "bool");
  out = v.boolean;
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, std::vector<std::string>& out, Error& refused) {
  out.clear();
  refused = {};
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Array) return typeFault(v, where, "[]string");
  out.reserve(v.items.size());
  for (const JsonNode& item : v.items) {
    if (item.kind == JsonNode::Kind::Null) {
      out.emplace_back();
    } else if (item.kind == JsonNode::Kind::String) {
      out.push_back(item.text);
      if (!refused) refused = checkConfigText(item.text);
    } else {
      out.clear();
      return typeFault(item, where, "string");
    }
  }
  return {};
}

// Any JSON fits a value; an array or object is kept as the text a line prints.
Error decodeValue(const JsonNode& v, const std::string&, ConfigValue& out, Error& refused) {
  refused = {};
  switch (v.kind) {
    case JsonNode::Kind::Null:
      out = std::monostate{};
      break;
    case JsonNode::Kind::Boolean:
      out = v.boolean;
      break;
    case JsonNode::Kind::Integer:
      out = static_cast<double>(v.integer);
      break;
    case JsonNode::Kind::Unsigned:
      out = static_cast<double>(v.unsignedInteger);
      break;
    case JsonNode::Kind::Float:
      out = v.floating;
      break;
    case JsonNode::Kind::String:
      out = v.text;
      refused = checkConfigText(v.text);
      break;
    case JsonNode::Kind::Array:
    case JsonNode::Kind::Object: {
      CompactJson compact = compactJson(v);
      for (const std::string& text : compact.strings) {
        refused = checkConfigText(text);
        if (refused) break;
      }
      out = JsonText{std::move(compact.text)};
      break;
    }
  }
  return {};
}

// The keys shared by an argument and its add-ons, the value before the
// random values.
std::vector<Field> valueFields(ArgumentValueConfig& out) {
  std::vector<Field> fields;
  fields.push_back(field("weight", out.weight));
  fields.push_back(field("value", out.value));
  fields.push_back(field("random", out.random));
  fields.push_back(field("random_values", out.randomValues));
  fields.push_back(field("min_value", out.minValue));
  fields.push_back(field("max_value", out.maxValue));
  fields.push_back(field("random_min_length", out.randomMinLength));
  fields.push_back(field("random_max_length", out.randomMaxLength));
  return fields;
}

// An add-on record: absent for null, otherwise a fresh record.
Error decodeValue(const JsonNode& v, const std::string& where, std::optional<ArgumentValueConfig>& out,
                  Error& refused) {
  out.reset();
  refused = {};
  if (v.kind == JsonNode::Kind::Null) return {};
  ArgumentValueConfig value;
  if (Error e = decodeRecord(v, valueFields(value), where, "ArgumentValueConfig", refused)) return e;
  out = std::move(value);
  return {};
}

// The argument's own keys, then its add-ons in the order a line tries them.
Error decodeValue(const JsonNode& v, const std::string& where, ArgumentConfig& out, Error& refused) {
  out = {};
  std::vector<Field> fields = valueFields(out.own);
  fields.push_back(field("oob-data", out.oobData));
  fields.push_back(field("fake-offset", out.fakeOffset));
  fields.push_back(field("md5sig", out.md5sig));
  fields.push_back(field("ttl", out.ttl));
  fields.push_back(field("fake-data", out.fakeData));
  fields.push_back(field("fake-sni", out.fakeSni));
  fields.push_back(field("fake-tls-mod", out.fakeTlsMod));
  return decodeRecord(v, fields, where, kRecordName<ArgumentConfig>, refused);
}

Error decodeValue(const JsonNode& v, const std::string& where, ModifierConfig& out, Error& refused) {
  out = {};
  const Field fields[] = {
      field("weight", out.weight),          field("min_offset", out.minOffset),   field("max_offset", out.maxOffset),
      field("min_repeats", out.minRepeats), field("max_repeats", out.maxRepeats), field("min_skips", out.minSkips),
      field("max_skips", out.maxSkips),
  };
  return decodeRecord(v, fields, where, kRecordName<ModifierConfig>, refused);
}

// A map keeps its member names exactly; a name written twice keeps the later
// entry whole, and a null entry is an entry with an empty record. The refused
// text is that of the first entry in name order that holds one.
template <typename T>
Error decodeValue(const JsonNode& v, const std::string& where, std::map<std::string, T>& out, Error& refused) {
  out.clear();
  refused = {};
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Object) return typeFault(v, where, fmt::format("map[string]{}", kRecordName<T>));
  std::map<std::string, Error> refusedByName;
  for (const JsonMember& member : v.members) {
    T entry{};
    Error entryRefused;
    if (Error e = decodeValue(member.value, memberPath(where, member.name), entry, entryRefused)) return e;
    out.insert_or_assign(member.name, std::move(entry));
    refusedByName.insert_or_assign(member.name, std::move(entryRefused));
  }
  const auto found = std::ranges::find_if(refusedByName, [](const auto& entry) { return !entry.second.ok(); });
  if (found != refusedByName.end()) refused = found->second;
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, MainConfig& out, Error& refused) {
  out = {};
  const Field fields[] = {
      field("offset_repeats_skip", out.offsetRepeatsSkip),
      field("min_desyncs_per_line", out.minDesyncsPerLine),
      field("max_desyncs_per_line", out.maxDesyncsPerLine),
      field("lines_to_generate", out.linesToGenerate),
  };
  return decodeRecord(v, fields, where, "MainConfig", refused);
}

Error decodeValue(const JsonNode& v, const std::string& where, GeneratorConfig& out, Error& refused) {
  out = {};
  const Field fields[] = {
      field("main", out.main),
      field("arguments", out.arguments),
      field("modifiers", out.modifiers),
  };
  return decodeRecord(v, fields, where, "GeneratorConfig", refused);
}

Error decodeValue(const JsonNode& v, const std::string& where, ByedpiConfig& out, Error& refused) {
  out = {};
  std::vector<Field> fields;
  fields.reserve(kMaxThreads);
  for (int i = 0; i < kMaxThreads; ++i) {
    fields.push_back(field(threadPortKey(static_cast<std::size_t>(i)), out.threadPorts[static_cast<std::size_t>(i)]));
  }
  return decodeRecord(v, fields, where, "ByedpiConfig", refused);
}

Error decodeConfig(const JsonNode& v, Config& out, Error& refused) {
  out = {};
  const Field fields[] = {
      field("byedpi", out.byedpi),
      field("generator", out.generator),
  };
  return decodeRecord(v, fields, "", "Config", refused);
}

// The whole file, read with plain system calls so that the error names the
// operation and the path ("open config.json: ...", "read config.json: ...").
Result<std::string> readWholeFile(const std::string& path) {
  Result<int> opened = openWithoutBlocking(path, O_RDONLY);
  if (!opened) return fail(opened.error());
  const int fd = *opened;
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error e = Error::system("read", path, errno);
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

Result<Config> parseConfig(std::string_view text) {
  auto document = parseJsonDocument(text);
  if (!document) return fail(document.error());
  Config config;
  Error refused;
  if (Error e = decodeConfig(*document, config, refused)) return fail(e);
  if (refused) return fail(refused);
  config.generator.drawFault = drawFaultOf(config.generator);
  return config;
}

Result<Config> checkConfig() {
  auto text = readWholeFile("config.json");
  if (!text) return fail(wrap("config_open_failed", text.error()));
  auto config = parseConfig(*text);
  if (!config && !is(config.error(), ErrSpaceInValue)) return fail(wrap("config_parse_failed", config.error()));
  return config;
}

}  // namespace quorlix::workspace
