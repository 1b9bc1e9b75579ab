/*
 * Draws option lines from a weighted configuration and writes each one not seen before to the
 * strategies file. The constructor looks up the entries and sums their weights once; generate then
 * loops over generateLine, which frames the tokens that generateTokens picks. A line must pass the
 * hash set before it reaches the file writer, and the target is replaced only at the final commit.
 * The draws share one random source, held for the whole loop.
 */
#include "generator/strategy_generator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "generator/line_hash_set.hpp"
#include "generator/offset_args.hpp"
#include "generator/random_source.hpp"
#include "generator/strategies_file.hpp"

namespace quorlix::generator {

namespace {

// Stands in for names the configuration lacks, so that desyncEntries_ holds no null pointer and
// generateTokens can dereference without a check.
const ArgumentConfig kMissingArgument{};
// This is 4,194,304 lines, or about 42 MB of hash slots up front; a larger run lets the table grow
// as it fills.
constexpr int32_t kReservedLinesLimit = 1 << 22;

}  // namespace

StrategyGenerator::StrategyGenerator(const Config& config, RandomSource& random) : config_(config), random_(random) {
  const auto& args = config_.generator.arguments;
  for (std::size_t i = 0; i < kDesyncArgs.size(); ++i) {
    // The stored pointers lead into config_, so its arguments and modifiers must not change while
    // the generator is in use.
    desyncEntries_[i] = &argument(kDesyncArgs[i]);
    desyncWeights_[i] = desyncEntries_[i]->own.weight;
    desyncWeightSum_ += desyncWeights_[i];
  }
  for (std::size_t i = 0; i < kOptionalArgs.size(); ++i) {
    auto it = args.find(std::string(kOptionalArgs[i]));
    if (it != args.end()) optionalEntries_[i] = &it->second;
  }
  auto udp = args.find("udp-fake");
  // Here the weight is a plain switch: any positive value puts the option on every line, with no
  // chance roll.
  if (udp != args.end() && udp->second.own.weight > 0) udpFake_ = &udp->second.own;
  for (const auto& [name, entry] : config_.generator.modifiers) {
    modifiers_.push_back({name, &entry});
    // Kept index for index with modifiers_, since getRandomModifier uses the picked index on both.
    modifierWeights_.push_back(entry.weight);
    modifierWeightSum_ += entry.weight;
  }
}

StrategyGenerator newStrategyGenerator(const Config& config, RandomSource& random) {
  return StrategyGenerator(config, random);
}

const ArgumentConfig& StrategyGenerator::argument(std::string_view name) const {
  const auto& args = config_.generator.arguments;
  auto it = args.find(std::string(name));
  return it == args.end() ? kMissingArgument : it->second;
}

std::size_t StrategyGenerator::walkWeights(std::span<const int64_t> weights, int64_t sum) {
  // The sum must be at least 1 and match the weights. With weights 2, 0, 3 and sum 5, draws 0 and
  // 1 give index 0 and draws 2 to 4 give index 2, so a zero weight is not picked.
  auto r = static_cast<int64_t>(random_.uniformBelow(static_cast<uint64_t>(sum)));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    r -= weights[i];
    if (r < 0) return i;
  }
  // Reached only when sum is larger than the weights' real total; callers test for this value
  // before indexing.
  return weights.size();
}

// A value in [low, high], both included. low <= high: a section with a
// reversed range that a line draws from has a draw fault and draws no line.
// The width is counted in 64 bits so that the whole int32 span works.
int64_t StrategyGenerator::between(int64_t low, int64_t high) {
  // For 3 to 7 the width is 4, so a draw from 0 to 4 is added to 3.
  return low + static_cast<int64_t>(random_.uniformBelow(static_cast<uint64_t>(high - low) + 1));
}

Result<Generated> StrategyGenerator::generate(std::string_view fileName, const Context& stop) {
  // Both checks come before the writer is created, so a refused configuration touches no file.
  if (config_.generator.drawFault) return fail(config_.generator.drawFault);
  const int32_t wanted = config_.generator.main.linesToGenerate;
  if (wanted <= 0) return fail(Error::plain("no_strategies"));
  Result<StrategiesFileWriter> file = StrategiesFileWriter::create(fileName);
  if (!file) return fail(file.error());

  // Lines go to the file as they are drawn; only a hash of each stays behind
  // to recognise a repeat, so memory follows the count and not the text.
  LineHashSet written;
  // Room for the expected lines, bounded so a huge count cannot ask for it all at once.
  written.reserve(static_cast<std::size_t>(std::min(wanted, kReservedLinesLimit)));
  bool interrupted = false;
  {
    auto held = random_.hold();
    // The count is of attempts, not of different lines: 100 attempts with 30 repeats leave 70
    // lines, since a repeat is not drawn again.
    for (int32_t i = 0; i < wanted; ++i) {
      // Checked between lines, so that the file ends on a whole one.
      if (stop.cancelled()) {
        // Only the loop ends: the commit below still runs, so the target then holds the lines
        // drawn so far.
        interrupted = true;
        break;
      }
      std::string line = generateLine();
      if (!written.insert(line)) continue;
      if (Error err = file->append(line)) return fail(err);
    }
  }
  if (Error err = file->commit()) return fail(err);
  return Generated{written.size(), interrupted};
}

std::string StrategyGenerator::generateLine() {
  std::string line;
  line.reserve(160);
  if (udpFake_ != nullptr) {
    line.append("--proto udp --udp-fake ");
    line.append(fmt::format_int(between(udpFake_->minValue, udpFake_->maxValue)).str());
    line.append(" --auto none --proto tls,http");
  } else {
    line.append("--proto tls,http");
  }
  for (const std::string& token : generateTokens()) {
    line.push_back(' ');
    line.append(token);
  }
  line.append(" --auto none");
  return line;
}

std::vector<std::string> StrategyGenerator::generateTokens() {
  const auto& main = config_.generator.main;
  int64_t count = main.minDesyncsPerLine;
  // Equal or reversed bounds use the minimum and take no random number.
  if (main.minDesyncsPerLine < main.maxDesyncsPerLine) count = between(main.minDesyncsPerLine, main.maxDesyncsPerLine);

  std::vector<std::string> tokens;
  auto add = [&tokens](std::string token) {
    // An empty token means the option was left out; storing it would put a double space in the
    // line.
    if (!token.empty()) tokens.push_back(std::move(token));
  };
  for (int64_t i = 0; i < count; ++i) {
    // weightedRandomSelect over kDesyncArgs, with the weights looked up once.
    if (desyncWeightSum_ < 1) continue;
    // Each round draws from the full list, so one name can occur several times in a line.
    std::size_t picked = walkWeights(desyncWeights_, desyncWeightSum_);
    if (picked == kDesyncArgs.size()) picked = 0;
    std::string_view name = kDesyncArgs[picked];
    const ArgumentConfig& entry = *desyncEntries_[picked];
    add(generateArgument(name, entry));
    for (std::string_view addon : getAddonsForArgument(name)) add(generateAddon(addon, entry));
  }

  for (std::size_t i = 0; i < kOptionalArgs.size(); ++i) {
    const ArgumentConfig* entry = optionalEntries_[i];
    if (entry == nullptr || entry->own.weight <= 0) continue;
    if (random_.uniformReal() < static_cast<double>(entry->own.weight) / 10.0)
      add(generateArgument(kOptionalArgs[i], *entry));
  }
  return tokens;
}

// Asks weightOf once for each name, in order; a sum below 1 gives an empty name.
std::string_view StrategyGenerator::weightedRandomSelect(std::span<const std::string_view> names,
                                                         const std::function<int64_t(std::string_view)>& weightOf) {
  std::vector<int64_t> weights;
  weights.reserve(names.size());
  int64_t sum = 0;
  for (std::string_view name : names) {
    weights.push_back(weightOf(name));
    sum += weights.back();
  }
  if (sum < 1) return {};
  std::size_t picked = walkWeights(weights, sum);
  return names[picked == names.size() ? 0 : picked];
}

std::string StrategyGenerator::generateArgument(std::string_view name, const ArgumentConfig& entry) {
  if (entry.own.weight < 1) return {};
  std::string token = "--";
  token.append(name);
  if (name == "tfo" || name == "drop-sack") return token;
  if (name == "mod-http") {
    std::string value = generateValue(name, entry);
    if (!value.empty()) token.append(" ").append(value);
    return token;
  }
  if (isOffsetArg(name)) {
    std::string position = getRandomModifier();
    if (!position.empty()) token.append(" ").append(position);
  }
  // A name that takes no position leaves here as the bare option.
  return token;
}

}  // namespace quorlix::generator
