/*
 * Builds the dashboard text from top to bottom. buildContent creates the styles and an empty
 * buffer, then threads a row number through title, settings, histogram and footer; each part draws
 * through drawText and returns the row where the next one starts, with a blank line between.
 * Counters are loaded one by one while the run may still be changing them, so one redraw is not an
 * exact snapshot.
 */
#include "dashboard/layout.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <fmt/core.h>

#include "core/run_options.hpp"
#include "core/text.hpp"
#include "dashboard/content_buffer.hpp"
#include "dashboard/elapsed_time.hpp"
#include "dashboard/style.hpp"
#include "engine/run_stats.hpp"

namespace quorlix::dashboard {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

int drawTitle(ContentBuffer& buffer, int row, int width, const Styles& styles) {
  drawText(buffer, kSettingsLabelColumn, row, width, toUpperAscii("Quorlix v0.1"), styles.title);
  return row + 2;
}

int drawConfigRow(ContentBuffer& buffer, int row, int width, const Styles& styles, std::string_view label,
                  std::string_view value, bool highlight) {
  drawText(buffer, kSettingsLabelColumn, row, width, fmt::format("{}:", label), styles.key);
  drawText(buffer, kSettingsValueColumn, row, width, value, highlight ? styles.highlight : styles.value);
  return row + 1;
}

int drawConfiguration(ContentBuffer& buffer, int row, int width, const Styles& styles, const LayoutInput& input) {
  const engine::GlobalStats& stats = input.stats;
  const RunOptions& options = input.options;
  const CertificatePolicy& certificates = options.probe.certificates;
  // Both lambdas capture row by reference and move it on, so the order of the calls is the order
  // on screen, and a bare ++row leaves a blank line.
  auto plain = [&](std::string_view label, std::string_view value) {
    row = drawConfigRow(buffer, row, width, styles, label, value, false);
  };
  auto highlighted = [&](std::string_view label, std::string_view value) {
    row = drawConfigRow(buffer, row, width, styles, label, value, true);
  };

  plain("TARGETS", fmt::format("{}", stats.targets));
  plain("TARGET FILE", engine::targetFileLabel(options.target));
  ++row;
  plain("HTTP METHOD", joinedNames(options.httpMethods));
  plain("HTTP VERSION", joinedNames(options.httpVersions));
  plain("TLS VERSION", joinedNames(options.tlsVersions));
  ++row;
  plain("CONNECTION TIMEOUT", fmt::format("{} s", options.probe.connectionTimeout.count()));
  plain("TIMEOUT", fmt::format("{} s", options.probe.timeout.count()));
  plain("THREADS", fmt::format("{}", options.threads));
  ++row;
  plain("SKIP CERTIFICATE DOMAIN CHECK", boolText(certificates.skipCertificateDomainCheck));
  plain("SKIP SELF SIGNED CERTIFICATE", boolText(certificates.skipSelfSignedCertificate));
  plain("SKIP EXPIRED CERTIFICATE", boolText(certificates.skipExpiredCertificate));
  plain("SKIP CERTIFICATE CHECK", boolText(certificates.skipCertificateCheck));
  ++row;
  plain("STRATEGIES FILE", options.strategiesFile);
  highlighted("STRATEGIES", fmt::format("{} / {}", stats.strategiesChecked.load(), stats.strategies));
  highlighted("REQUESTS", fmt::format("{} / {}", stats.totalRequests.load(), stats.totalRequestsTotal.load()));
  highlighted("ELAPSED TIME", getElapsedTime(stats, input.now));
  return row + 1;
}

std::int64_t calculateMaxHistogramValue(const engine::GlobalStats& stats) {
  std::int64_t max = 0;
  for (const auto& bucket : stats.histogram) max = std::max<std::int64_t>(max, bucket.load());
  // The result is used as a divisor in calculateBarLength, so an empty histogram gives 1 instead
  // of 0.
  return max == 0 ? 1 : max;
}

// Needs a non-zero max. Multiplying before dividing keeps the fraction: at width 80, 10 out of 40
// gives 60 * 10 / 40 = 15 cells. The longest bar, 60 cells, covers columns 15 to 74 and leaves
// room for its count at column 76. Below width 20 the product is negative, and the fallback still
// gives a non-empty bucket one cell.
std::int64_t calculateBarLength(std::int64_t count, std::int64_t max, int width) {
  const std::int64_t length = (std::int64_t{width} - 20) * count / max;
  // A non-empty bucket always shows at least one cell.
  return length <= 0 && count > 0 ? 1 : length;
}

void drawHistogramRow(ContentBuffer& buffer, int row, int width, const Styles& styles, std::string_view label,
                      std::int64_t count, std::int64_t barLength, bool lastRow) {
  // With a count of up to four digits this fills columns 2 to 13, leaving one blank before the
  // bar.
  drawText(buffer, kSettingsLabelColumn, row, width, fmt::format("{:>6}: {:>4}", label, count), styles.value);
  const Style bar = lastRow ? fullBarStyle(styles) : barStyle(styles);
  // Cells past the right edge are dropped anyway; never build a longer run.
  const auto visible = std::clamp<std::int64_t>(barLength, 0, std::max(width - kBarColumn, 0));
  // The bar is a run of spaces; only the background colour makes it visible.
  drawText(buffer, kBarColumn, row, width, std::string(static_cast<std::size_t>(visible), ' '), bar);
  // Short bars get no second count, as the label already shows it. The column is compared in 64
  // bits before the cast, so a huge length cannot wrap into a valid column.
  if (barLength > 5) {
    const std::int64_t countColumn = barLength + kBarColumn + 1;
    if (countColumn < width) {
      drawText(buffer, static_cast<int>(countColumn), row, width, fmt::format("{}", count), styles.value);
    }
  }
}

int drawHistogram(ContentBuffer& buffer, int row, int width, const Styles& styles, const engine::GlobalStats& stats) {
  const std::int64_t max = calculateMaxHistogramValue(stats);
  for (std::size_t bucket = 0; bucket < engine::kHistogramBuckets; ++bucket) {
    // This load happens after the maximum was taken, so a growing count can exceed max and give a
    // longer bar; drawHistogramRow cuts it at the screen edge.
    const std::int64_t count = stats.histogram[bucket].load();
    drawHistogramRow(buffer, row + static_cast<int>(bucket), width, styles, kHistogramLabels[bucket], count,
                     calculateBarLength(count, max, width), bucket == engine::kHistogramBuckets - 1);
  }
  return row + static_cast<int>(engine::kHistogramBuckets) + 1;
}

std::string getFooterMessage(const engine::GlobalStats& stats, bool showCtrlC) {
  // The done flag is tested first, so a finished run shows the exit message whatever showCtrlC
  // says.
  if (stats.done.load()) return "PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER";
  if (showCtrlC) return "PRESS CTRL-C TO STOP AND EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER";
  return "SHUTTING DOWN...";
}

int drawFooter(ContentBuffer& buffer, int row, int width, const Styles& styles, const engine::GlobalStats& stats,
               bool showCtrlC) {
  drawText(buffer, kSettingsLabelColumn, row, width, getFooterMessage(stats, showCtrlC), styles.warning);
  return row + 2;
}

ContentBuffer buildContent(const LayoutInput& input, int width, bool showCtrlC) {
  const Styles styles = createStyles();
  ContentBuffer buffer;
  // The parts start at rows 0, 2, 23 and 36: the settings take 20 rows and a blank, the histogram
  // 12 and a blank.
  int row = drawTitle(buffer, 0, width, styles);
  row = drawConfiguration(buffer, row, width, styles, input);
  row = drawHistogram(buffer, row, width, styles, input.stats);
  drawFooter(buffer, row, width, styles, input.stats, showCtrlC);
  return buffer;
}

}  // namespace quorlix::dashboard
