#pragma once
// Whether lines can be drawn from the generator section, decided once when
// config.json is read (GeneratorConfig::drawFault).
#include "core/error.hpp"
#include "workspace/config.hpp"

namespace quorlix::workspace {

// An error naming min_desyncs_per_line or max_desyncs_per_line when it lies
// outside 0..kMaxDesyncsPerLine, "no_desync_args", "no_modifiers", or an
// error naming the first range whose maximum lies below its minimum among the
// ranges a line can draw from; no error when lines can be drawn.
Error drawFaultOf(const GeneratorConfig& generator);

}  // namespace quorlix::workspace
