/*
 * Makes a random variation of a strategy line. mutationChoices first boils the config down to the
 * kinds, anchors and values that may be drawn. mutateLine then parses a line into options, lets a
 * Mutator change that vector in place through one randomly picked edit, and renders it again. The
 * edits report whether they changed anything, and that answer decides between a new line and
 * nullopt. Positions of options are passed around as indices, which hold only until an insert or
 * erase.
 */
#include "search/mutation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "engine/proxy_args.hpp"
#include "generator/modifier_flags.hpp"
#include "generator/random_source.hpp"
#include "search/position.hpp"
#include "search/strategy_line.hpp"
#include "workspace/config.hpp"

namespace quorlix::search {
namespace {

void addValues(std::vector<std::string>& out, const std::optional<workspace::ArgumentValueConfig>& entry) {
  if (!entry) return;
  // A copy, so that values can be moved out below without touching the config.
  std::vector<std::string> values = entry->randomValues;
  if (const auto* text = std::get_if<std::string>(&entry->value)) values.push_back(*text);
  // A value is one word of the line: one that is empty or would split is left out.
  for (std::string& value : values) {
    // Splitting must give back exactly the value itself; two tokens, or a token that differs from
    // it, rule it out.
    if (!value.empty() && engine::splitStrategyTokens(value) == std::vector<std::string>{value}) {
      out.push_back(std::move(value));
    }
  }
}

// Keeps the first of equal values and their order: a, b, a becomes a, b. A repeat left in would be
// drawn more often than the others.
void dropRepeats(std::vector<std::string>& values) {
  std::vector<std::string> unique;
  for (std::string& value : values) {
    if (std::ranges::find(unique, value) == unique.end()) unique.push_back(std::move(value));
  }
  values = std::move(unique);
}

// Holds references only: the options, choices and random source must outlive it, and edits land
// directly in the caller's vector.
struct Mutator {
  std::vector<LineOption>& options;
  const MutationChoices& choices;
  generator::RandomSource& random;

  // A number from 0 to n - 1; an n under 1 is treated as 1 and gives 0.
  long below(long n) { return static_cast<long>(random.uniformBelow(static_cast<std::uint64_t>(std::max(1L, n)))); }
  bool coin() { return below(2) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& values) {
    // The list must not be empty: below would still give 0 and index past the end. Callers check
    // first or have a fallback.
    return values[static_cast<std::size_t>(below(static_cast<long>(values.size())))];
  }

  // Indices of the options that can be edited as cuts. Those without a value, or with one that
  // does not parse, are passed over, which is what lets positionOf dereference unchecked.
  std::vector<std::size_t> desyncs() const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].known && isDesyncOption(options[i].name) && options[i].value &&
          Position::parse(*options[i].value)) {
        found.push_back(i);
      }
    }
    return found;
  }
  std::optional<std::size_t> find(std::string_view name) const {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].known && options[i].name == name) return i;
    }
    return std::nullopt;
  }
  static Position positionOf(const LineOption& option) { return *Position::parse(*option.value); }
  static void setPosition(LineOption& option, const Position& position) { option.value = position.text(); }

  // Replaces the anchor and keeps the rest of the position. The flag is read by character: "+s"
  // sets anchor 's' and no place, a third character becomes the place, and an empty flag clears
  // both.
  static Position withAnchor(Position position, std::string_view flag) {
    position.anchor = 0;
    position.place = 0;
    if (flag.size() >= 2 && (flag[1] == 's' || flag[1] == 'h')) position.anchor = flag[1];
    if (flag.size() >= 3) position.place = flag[2];
    return position;
  }
  std::string randomFlag() { return choices.anchors.empty() ? std::string() : pick(choices.anchors); }
  std::string randomKind() { return choices.kinds.empty() ? std::string("split") : pick(choices.kinds); }

  // A new cut near `near` (or near the start), with its anchor.
  Position newCut(const std::optional<Position>& near) {
    Position cut;
    if (near) {
      cut = *near;
      cut.repeats = 1;
      cut.skip = 0;
      // Moves 1 to kMaxOffsetMove past the neighbour, never back. At kMaxOffset the clamp leaves
      // both on the same offset.
      cut.offset = std::clamp(near->offset + 1 + below(kMaxOffsetMove), kMinOffset, kMaxOffset);
    } else {
      cut = withAnchor(cut, randomFlag());
      // 0 to 8, counted from the anchor just drawn.
      cut.offset = below(9);
    }
    return cut;
  }

  bool moveOffset(std::size_t at) {
    Position position = positionOf(options[at]);
    const long step = 1 + below(kMaxOffsetMove);
    // The step is at least 1, so the offset stays the same only when the clamp stops it at a
    // limit; replacePosition then reports no change.
    position.offset = std::clamp(position.offset + (coin() ? step : -step), kMinOffset, kMaxOffset);
    return replacePosition(at, position);
  }
  bool changeAnchor(std::size_t at) { return replacePosition(at, withAnchor(positionOf(options[at]), randomFlag())); }
  bool swapKind(std::size_t at) {
    const std::string kind = randomKind();
    if (kind == options[at].name) return false;
    options[at].name = kind;
    return true;
  }
  bool addDesync(const std::vector<std::size_t>& found) {
    // The proxy takes cuts in rising order: a new one goes after its neighbour.
    const std::size_t after =
        found.empty() ? options.size() : found[static_cast<std::size_t>(below(static_cast<long>(found.size())))];
    // Read before the insert below, which may move the options in memory. With no cuts, `after` is
    // one past the end and must not be used as an index.
    std::optional<Position> near;
    if (!found.empty()) near = positionOf(options[after]);
    LineOption cut{.name = randomKind(), .value = newCut(near).text(), .known = true};
    const auto where = found.empty() ? options.end() : options.begin() + static_cast<std::ptrdiff_t>(after) + 1;
    options.insert(where, std::move(cut));
    return true;
  }
  bool removeDesync(const std::vector<std::size_t>& found) {
    // The last cut is never removed.
    if (found.size() < 2) return false;
    options.erase(options.begin() + static_cast<std::ptrdiff_t>(pick(found)));
    return true;
  }
  // Starts a ladder where there is none, with 2 to 4 repeats and a skip of 1 to 4; otherwise
  // nudges one of its two numbers by one.
  bool changeLadder(std::size_t at) {
    Position position = positionOf(options[at]);
    if (position.repeats <= 1) {
      position.repeats = 2 + below(3);
      position.skip = 1 + below(4);
    } else {
      switch (below(3)) {
        case 0:
          position.repeats = std::min(position.repeats + 1, kMaxRepeats);
          break;
        case 1:
          position.repeats -= 1;
          break;
        default:
          position.skip = std::clamp(position.skip + (coin() ? 1L : -1L), 0L, kMaxSkip);
          break;
      }
      // Dropping from 2 repeats to 1 ends the ladder, so its skip is cleared as well.
      if (position.repeats <= 1) position.skip = 0;
    }
    return replacePosition(at, position);
  }
  // Compares the rendered text, so an edit that a limit cancelled counts as no change.
  bool replacePosition(std::size_t at, const Position& position) {
    const std::string text = position.text();
    if (options[at].value == text) return false;
    options[at].value = text;
    return true;
  }

  // The value of `name` (added after `near` when missing) set to `value`.
  bool setValue(std::string_view name, std::size_t near, std::string value) {
    // Looks through the whole line, not just after `near`, and edits the first option of that
    // name.
    if (const auto at = find(name)) {
      if (options[*at].value == value) return false;
      options[*at].value = std::move(value);
      return true;
    }
    options.insert(options.begin() + static_cast<std::ptrdiff_t>(near) + 1,
                   LineOption{.name = std::string(name), .value = std::move(value), .known = true});
    return true;
  }
  bool changeTTL(std::size_t fake) {
    // A line without a ttl value is taken to run at the proxy's default, so the first change steps
    // one away from that.
    int ttl = kProxyFakeTTL;
    if (const auto at = find("ttl"); at && options[*at].value) ttl = std::atoi(options[*at].value->c_str());
    const int changed = std::clamp(ttl + (coin() ? 1 : -1), kMinTTL, kMaxTTL);
    return setValue("ttl", fake, fmt::format("{}", changed));
  }
  // Always changes the line: removes the first md5sig found, or adds one right after the fake
  // option.
  bool toggleMD5(std::size_t fake) {
    if (const auto at = find("md5sig")) {
      options.erase(options.begin() + static_cast<std::ptrdiff_t>(*at));
    } else {
      options.insert(options.begin() + static_cast<std::ptrdiff_t>(fake) + 1,
                     LineOption{.name = "md5sig", .value = std::nullopt, .known = true});
    }
    return true;
  }

  bool mutateOnce() {
    const std::vector<std::size_t> found = desyncs();
    if (found.empty()) return addDesync(found);
    // This cut is the target of edits 0, 2, 1 and 5; the others draw their own or use the options
    // found below.
    const std::size_t at = pick(found);
    std::optional<std::size_t> fake;
    std::optional<std::size_t> oob;
    // With several matches the last one wins, so added options go after the last fake or
    // out-of-band cut.
    for (const std::size_t i : found) {
      if (options[i].name == "fake") fake = i;
      if (options[i].name == "oob" || options[i].name == "disoob") oob = i;
    }
    // Eight kinds of change that always apply, and the add-ons where they act.
    std::vector<int> kinds = {0, 0, 1, 2, 3, 4, 5, 5};
    // Repeated numbers are weights. A line without add-ons moves an offset in 2 of 8 draws; with
    // both add-ons there are 12 entries, so 2 of 12.
    if (fake) kinds.insert(kinds.end(), {6, 7, 8});
    if (oob && !choices.oobData.empty()) kinds.push_back(9);
    switch (pick(kinds)) {
      case 0:
        return moveOffset(at);
      case 1:
        return changeAnchor(at);
      case 2:
        return swapKind(at);
      case 3:
        return addDesync(found);
      case 4:
        return removeDesync(found);
      case 5:
        return changeLadder(at);
      case 6:
        return changeTTL(*fake);
      case 7:
        return toggleMD5(*fake);
      case 8:
        // The emptiness test must come first, since pick needs a value to draw; with none the edit
        // counts as no change.
        return !choices.fakeSnis.empty() && setValue("fake-sni", *fake, pick(choices.fakeSnis));
      default:
        return setValue("oob-data", *oob, pick(choices.oobData));
    }
  }
};

}  // namespace

MutationChoices mutationChoices(const workspace::Config& config) {
  MutationChoices choices;
  const auto& arguments = config.generator.arguments;
  for (const std::string_view kind : workspace::kDesyncArgs) {
    const auto entry = arguments.find(std::string(kind));
    // A kind that is absent or weighted below 1 also contributes none of its fake-sni or oob-data
    // values.
    if (entry == arguments.end() || entry->second.own.weight < 1) continue;
    choices.kinds.emplace_back(kind);
    addValues(choices.fakeSnis, entry->second.fakeSni);
    addValues(choices.oobData, entry->second.oobData);
  }
  // The fallbacks here and for the anchors keep both lists non-empty, so there is something to
  // draw under any config.
  if (choices.kinds.empty()) choices.kinds.emplace_back("split");
  for (const auto& [name, modifier] : config.generator.modifiers) {
    if (modifier.weight < 1) continue;
    choices.anchors.emplace_back(generator::modifierFlag(name));
  }
  if (choices.anchors.empty()) choices.anchors.emplace_back("+s");
  dropRepeats(choices.anchors);
  dropRepeats(choices.fakeSnis);
  dropRepeats(choices.oobData);
  return choices;
}

std::optional<std::string> mutateLine(std::string_view line, const MutationChoices& choices,
                                      generator::RandomSource& random) {
  std::vector<LineOption> options = parseLine(line);
  Mutator mutator{options, choices, random};
  // nullopt means that the drawn edit had no effect, not that the line is bad; another call may
  // draw a different one.
  if (!mutator.mutateOnce()) return std::nullopt;
  return renderLine(options);
}

}  // namespace quorlix::search
