#pragma once
// The dashboard's content, 37 lines from top to bottom: title, settings and
// progress rows, the histogram of strategies by success share, the footer.
// Each draw operation starts at a row and gives the next free row.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/run_options.hpp"
#include "dashboard/content_buffer.hpp"
#include "dashboard/style.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {

inline constexpr int kSettingsLabelColumn = 2;
inline constexpr int kSettingsValueColumn = 35;
inline constexpr int kBarColumn = 15;

inline constexpr std::array<const char*, engine::kHistogramBuckets> kHistogramLabels = {
    "0%", "1-10%", "11-20%", "21-30%", "31-40%", "41-50%", "51-60%", "61-70%", "71-80%", "81-90%", "91-99%", "100%"};

// What one redraw reads: the counters, the run's settings and the clock.
struct LayoutInput {
  const engine::GlobalStats& stats;
  const RunOptions& options;
  Clock::time_point now;
};

int drawTitle(ContentBuffer& buffer, int row, int width, const Styles& styles);
int drawConfigRow(ContentBuffer& buffer, int row, int width, const Styles& styles, std::string_view label,
                  std::string_view value, bool highlight);
int drawConfiguration(ContentBuffer& buffer, int row, int width, const Styles& styles, const LayoutInput& input);

std::int64_t calculateMaxHistogramValue(const engine::GlobalStats& stats);
std::int64_t calculateBarLength(std::int64_t count, std::int64_t max, int width);
void drawHistogramRow(ContentBuffer& buffer, int row, int width, const Styles& styles, std::string_view label,
                      std::int64_t count, std::int64_t barLength, bool lastRow);
int drawHistogram(ContentBuffer& buffer, int row, int width, const Styles& styles, const engine::GlobalStats& stats);

std::string getFooterMessage(const engine::GlobalStats& stats, bool showCtrlC);
int drawFooter(ContentBuffer& buffer, int row, int width, const Styles& styles, const engine::GlobalStats& stats,
               bool showCtrlC);

// The whole content for a screen `width` cells wide.
ContentBuffer buildContent(const LayoutInput& input, int width, bool showCtrlC);

}  // namespace quorlix::dashboard
