#include "workspace/config_reader.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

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
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/nonblocking_open.hpp"
#include "workspace/byedpi_config.hpp"
#include "workspace/config.hpp"
#include "workspace/config_validate.hpp"
#include "workspace/json_document.hpp"
#include "workspace/member_name.hpp"

namespace quorlix::workspace {

namespace {

// Decodes one member's value into its field; `where` names the field for messages.
using FieldDecoder = std::function<Error(const JsonNode& value, const std::string& where)>;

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

// Applies the members of an object in document order, each replacing what an
// earlier member with a matching name left. Null leaves the record as it is.
Error decodeRecord(const JsonNode& node, std::span<const Field> fields, const std::string& where,
                   std::string_view type) {
  if (node.kind == JsonNode::Kind::Null) return {};
  if (node.kind != JsonNode::Kind::Object) return typeFault(node, where, type);
  for (const JsonMember& member : node.members) {
    const Field* match = nullptr;
    for (const Field& f : fields) {
      if (f.name == member.name) {
        match = &f;
        break;
      }
    }
    if (match == nullptr) {
      for (const Field& f : fields) {
        if (memberNameMatches(member.name, f.name)) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr) continue;  // unknown members are ignored
    if (Error e = match->decode(member.value, memberPath(where, match->name))) return e;
  }
  return {};
}

// One decodeValue per field type; a record's fields are a table of names and
// members (see field()). Every overload is declared here so that field() finds
// them all.
Error decodeValue(const JsonNode& v, const std::string& where, int32_t& out);
Error decodeValue(const JsonNode& v, const std::string& where, bool& out);
Error decodeValue(const JsonNode& v, const std::string& where, std::vector<std::string>& out);
Error decodeValue(const JsonNode& v, const std::string& where, nlohmann::json& out);
Error decodeValue(const JsonNode& v, const std::string& where, ArgumentValueConfig& out);
Error decodeValue(const JsonNode& v, const std::string& where, std::optional<ArgumentValueConfig>& out);
Error decodeValue(const JsonNode& v, const std::string& where, ArgumentConfig& out);
Error decodeValue(const JsonNode& v, const std::string& where, ModifierConfig& out);
Error decodeValue(const JsonNode& v, const std::string& where, MainConfig& out);
Error decodeValue(const JsonNode& v, const std::string& where, GeneratorConfig& out);
Error decodeValue(const JsonNode& v, const std::string& where, ByedpiConfig& out);
template <typename T>
Error decodeValue(const JsonNode& v, const std::string& where, std::map<std::string, T>& out);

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
  return {std::move(name), [&target](const JsonNode& n, const std::string& w) { return decodeValue(n, w, target); }};
}

Error decodeValue(const JsonNode& v, const std::string& where, int32_t& out) {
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

Error decodeValue(const JsonNode& v, const std::string& where, bool& out) {
  out = false;
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Boolean) return typeFault(v, where, "bool");
  out = v.boolean;
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, std::vector<std::string>& out) {
  out.clear();
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Array) return typeFault(v, where, "[]string");
  out.reserve(v.items.size());
  for (const JsonNode& item : v.items) {
    if (item.kind == JsonNode::Kind::Null) {
      out.emplace_back();
    } else if (item.kind == JsonNode::Kind::String) {
      out.push_back(item.text);
    } else {
      out.clear();
      return typeFault(item, where, "string");
    }
  }
  return {};
}

Error decodeValue(const JsonNode& v, const std::string&, nlohmann::json& out) {
  out = toDynamicValue(v);
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, ArgumentValueConfig& out) {
  out = {};
  const Field fields[] = {
      field("weight", out.weight),
      field("value", out.value),
      field("random", out.random),
      field("random_values", out.randomValues),
      field("min_value", out.minValue),
      field("max_value", out.maxValue),
      field("random_min_length", out.randomMinLength),
      field("random_max_length", out.randomMaxLength),
  };
  return decodeRecord(v, fields, where, "ArgumentValueConfig");
}

// An add-on record: absent for null, otherwise a fresh record.
Error decodeValue(const JsonNode& v, const std::string& where, std::optional<ArgumentValueConfig>& out) {
  out.reset();
  if (v.kind == JsonNode::Kind::Null) return {};
  ArgumentValueConfig value;
  if (Error e = decodeValue(v, where, value)) return e;
  out = std::move(value);
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, ArgumentConfig& out) {
  out = {};
  const Field fields[] = {
      field("weight", out.weight),
      field("min_value", out.minValue),
      field("max_value", out.maxValue),
      field("value", out.value),
      field("random", out.random),
      field("random_values", out.randomValues),
      field("random_min_length", out.randomMinLength),
      field("random_max_length", out.randomMaxLength),
      field("oob-data", out.oobData),
      field("fake-offset", out.fakeOffset),
      field("md5sig", out.md5sig),
      field("ttl", out.ttl),
      field("fake-data", out.fakeData),
      field("fake-sni", out.fakeSni),
      field("fake-tls-mod", out.fakeTlsMod),
  };
  return decodeRecord(v, fields, where, kRecordName<ArgumentConfig>);
}

Error decodeValue(const JsonNode& v, const std::string& where, ModifierConfig& out) {
  out = {};
  const Field fields[] = {
      field("weight", out.weight),          field("min_offset", out.minOffset),   field("max_offset", out.maxOffset),
      field("min_repeats", out.minRepeats), field("max_repeats", out.maxRepeats), field("min_skips", out.minSkips),
      field("max_skips", out.maxSkips),
  };
  return decodeRecord(v, fields, where, kRecordName<ModifierConfig>);
}

// A map keeps its member names exactly; a name written twice keeps the later
// entry whole, and a null entry is an entry with an empty record.
template <typename T>
Error decodeValue(const JsonNode& v, const std::string& where, std::map<std::string, T>& out) {
  out.clear();
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Object) return typeFault(v, where, fmt::format("map[string]{}", kRecordName<T>));
  for (const JsonMember& member : v.members) {
    T entry{};
    if (Error e = decodeValue(member.value, memberPath(where, member.name), entry)) return e;
    out.insert_or_assign(member.name, std::move(entry));
  }
  return {};
}

Error decodeValue(const JsonNode& v, const std::string& where, MainConfig& out) {
  out = {};
  const Field fields[] = {
      field("offset_repeats_skip", out.offsetRepeatsSkip),
      field("min_desyncs_per_line", out.minDesyncsPerLine),
      field("max_desyncs_per_line", out.maxDesyncsPerLine),
      field("lines_to_generate", out.linesToGenerate),
  };
  return decodeRecord(v, fields, where, "MainConfig");
}

Error decodeValue(const JsonNode& v, const std::string& where, GeneratorConfig& out) {
  out = {};
  const Field fields[] = {
      field("main", out.main),
      field("arguments", out.arguments),
      field("modifiers", out.modifiers),
  };
  return decodeRecord(v, fields, where, "GeneratorConfig");
}

Error decodeValue(const JsonNode& v, const std::string& where, ByedpiConfig& out) {
  out = {};
  std::vector<Field> fields;
  fields.reserve(kMaxThreads);
  for (int i = 0; i < kMaxThreads; ++i) {
    fields.push_back(field(threadPortKey(static_cast<std::size_t>(i)), out.threadPorts[static_cast<std::size_t>(i)]));
  }
  return decodeRecord(v, fields, where, "ByedpiConfig");
}

Error decodeConfig(const JsonNode& v, Config& out) {
  out = {};
  const Field fields[] = {
      field("byedpi", out.byedpi),
      field("generator", out.generator),
  };
  return decodeRecord(v, fields, "", "Config");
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
  if (Error e = decodeConfig(*document, config)) return fail(e);
  return config;
}

Result<Config> checkConfig() {
  auto text = readWholeFile("config.json");
  if (!text) return fail(wrap("config_open_failed", text.error()));
  auto config = parseConfig(*text);
  if (!config) return fail(wrap("config_parse_failed", config.error()));
  if (Error e = validateNoSpaces(*config)) return fail(e);
  return config;
}

}  // namespace quorlix::workspace
