#include "workspace/config_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include <fmt/format.h>

#include "workspace/config_validate.hpp"
#include "workspace/json_document.hpp"
#include "workspace/member_name.hpp"
#include "workspace/nonblocking_open.hpp"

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
  return Error::plain(fmt::format("cannot unmarshal {} into field {} of type {}", describeJsonKind(value), where, type));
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

Error decodeInt(const JsonNode& v, const std::string& where, int32_t& out) {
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

Error decodeBool(const JsonNode& v, const std::string& where, bool& out) {
  out = false;
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Boolean) return typeFault(v, where, "bool");
  out = v.boolean;
  return {};
}

Error decodeTexts(const JsonNode& v, const std::string& where, std::vector<std::string>& out) {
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

Error decodeAny(const JsonNode& v, const std::string&, nlohmann::json& out) {
  out = toDynamicValue(v);
  return {};
}

template <typename T>
using RecordDecoder = Error (*)(const JsonNode&, const std::string&, T&);

Error decodeArgumentValue(const JsonNode& v, const std::string& where, ArgumentValueConfig& out) {
  out = {};
  const Field fields[] = {
      {"weight", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.weight); }},
      {"value", [&](const JsonNode& n, const std::string& w) { return decodeAny(n, w, out.value); }},
      {"random", [&](const JsonNode& n, const std::string& w) { return decodeBool(n, w, out.random); }},
      {"random_values", [&](const JsonNode& n, const std::string& w) { return decodeTexts(n, w, out.randomValues); }},
      {"min_value", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minValue); }},
      {"max_value", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxValue); }},
      {"random_min_length",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.randomMinLength); }},
      {"random_max_length",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.randomMaxLength); }},
  };
  return decodeRecord(v, fields, where, "ArgumentValueConfig");
}

// An add-on record: absent for null, otherwise a fresh record.
Error decodeAddOn(const JsonNode& v, const std::string& where, std::optional<ArgumentValueConfig>& out) {
  out.reset();
  if (v.kind == JsonNode::Kind::Null) return {};
  ArgumentValueConfig value;
  if (Error e = decodeArgumentValue(v, where, value)) return e;
  out = std::move(value);
  return {};
}

Error decodeArgument(const JsonNode& v, const std::string& where, ArgumentConfig& out) {
  out = {};
  auto addOn = [&](std::optional<ArgumentValueConfig>& field) {
    return [&field](const JsonNode& n, const std::string& w) { return decodeAddOn(n, w, field); };
  };
  const Field fields[] = {
      {"weight", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.weight); }},
      {"min_value", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minValue); }},
      {"max_value", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxValue); }},
      {"value", [&](const JsonNode& n, const std::string& w) { return decodeAny(n, w, out.value); }},
      {"random", [&](const JsonNode& n, const std::string& w) { return decodeBool(n, w, out.random); }},
      {"random_values", [&](const JsonNode& n, const std::string& w) { return decodeTexts(n, w, out.randomValues); }},
      {"random_min_length",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.randomMinLength); }},
      {"random_max_length",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.randomMaxLength); }},
      {"oob-data", addOn(out.oobData)},
      {"fake-offset", addOn(out.fakeOffset)},
      {"md5sig", addOn(out.md5sig)},
      {"ttl", addOn(out.ttl)},
      {"fake-data", addOn(out.fakeData)},
      {"fake-sni", addOn(out.fakeSni)},
      {"fake-tls-mod", addOn(out.fakeTlsMod)},
  };
  return decodeRecord(v, fields, where, "ArgumentConfig");
}

Error decodeModifier(const JsonNode& v, const std::string& where, ModifierConfig& out) {
  out = {};
  const Field fields[] = {
      {"weight", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.weight); }},
      {"min_offset", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minOffset); }},
      {"max_offset", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxOffset); }},
      {"min_repeats", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minRepeats); }},
      {"max_repeats", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxRepeats); }},
      {"min_skips", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minSkips); }},
      {"max_skips", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxSkips); }},
  };
  return decodeRecord(v, fields, where, "ModifierConfig");
}

// A map keeps its member names exactly; a name written twice keeps the later
// entry whole, and a null entry is an entry with an empty record.
template <typename T>
Error decodeMap(const JsonNode& v, const std::string& where, std::map<std::string, T>& out, RecordDecoder<T> decodeEntry,
                std::string_view type) {
  out.clear();
  if (v.kind == JsonNode::Kind::Null) return {};
  if (v.kind != JsonNode::Kind::Object) return typeFault(v, where, type);
  for (const JsonMember& member : v.members) {
    T entry{};
    if (Error e = decodeEntry(member.value, memberPath(where, member.name), entry)) return e;
    out.insert_or_assign(member.name, std::move(entry));
  }
  return {};
}

Error decodeMain(const JsonNode& v, const std::string& where, MainConfig& out) {
  out = {};
  const Field fields[] = {
      {"offset_repeats_skip", [&](const JsonNode& n, const std::string& w) { return decodeBool(n, w, out.offsetRepeatsSkip); }},
      {"min_desyncs_per_line",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.minDesyncsPerLine); }},
      {"max_desyncs_per_line",
       [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.maxDesyncsPerLine); }},
      {"lines_to_generate", [&](const JsonNode& n, const std::string& w) { return decodeInt(n, w, out.linesToGenerate); }},
  };
  return decodeRecord(v, fields, where, "MainConfig");
}

Error decodeGenerator(const JsonNode& v, const std::string& where, GeneratorConfig& out) {
  out = {};
  const Field fields[] = {
      {"main", [&](const JsonNode& n, const std::string& w) { return decodeMain(n, w, out.main); }},
      {"arguments",
       [&](const JsonNode& n, const std::string& w) {
         return decodeMap<ArgumentConfig>(n, w, out.arguments, decodeArgument, "map[string]ArgumentConfig");
       }},
      {"modifiers",
       [&](const JsonNode& n, const std::string& w) {
         return decodeMap<ModifierConfig>(n, w, out.modifiers, decodeModifier, "map[string]ModifierConfig");
       }},
  };
  return decodeRecord(v, fields, where, "GeneratorConfig");
}

Error decodeByedpi(const JsonNode& v, const std::string& where, ByedpiConfig& out) {
  out = {};
  std::vector<Field> fields;
  fields.reserve(kMaxThreads);
  for (int i = 0; i < kMaxThreads; ++i) {
    int32_t& port = out.threadPorts[static_cast<std::size_t>(i)];
    fields.push_back({fmt::format("thread_{}_port", i + 1),
                      [&port](const JsonNode& n, const std::string& w) { return decodeInt(n, w, port); }});
  }
  return decodeRecord(v, fields, where, "ByedpiConfig");
}

Error decodeConfig(const JsonNode& v, Config& out) {
  out = {};
  const Field fields[] = {
      {"byedpi", [&](const JsonNode& n, const std::string& w) { return decodeByedpi(n, w, out.byedpi); }},
      {"generator", [&](const JsonNode& n, const std::string& w) { return decodeGenerator(n, w, out.generator); }},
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
  if (!text) return fail(detail(ErrConfigOpenFailed, text.error().message()));
  auto config = parseConfig(*text);
  if (!config) return fail(detail(ErrConfigParseFailed, config.error().message()));
  if (Error e = validateNoSpaces(*config)) return fail(e);
  return config;
}

}  // namespace quorlix::workspace
