#pragma once
// The last steps of the program, shared by its normal end and by the end that
// a signal forces when the main flow does not finish in time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/program_services.hpp"
#include "core/held_output.hpp"

namespace quorlix::app {

// How long after a signal the main flow has to end the program itself.
inline constexpr auto kSignalEndLimit = std::chrono::seconds(3);
// How long a forced end waits for the exit-time clean-up.
inline constexpr auto kForcedCleanupLimit = std::chrono::seconds(2);

// After the terminal has been given back: writes the messages held while the
// dashboard was up, then, when reports were lost, the line that counts them.
// All on `standardError`. Gives the exit status of a normal end: 1 when a
// report was lost, else 0.
int finishMessages(HeldOutput& standardError, int32_t reportsLost);

// The end after a fault: the held messages, then "\nProgram panicked:
// <what>\n", all on the services' standard error; then the exit-time
// clean-up (bounded), so that no proxy copy outlives the fault; status 1.
[[noreturn]] void endAfterFault(ProgramServices& services, std::string_view what);

// Makes a fault that no code catches (an exception leaving a worker's
// thread) end the program through endAfterFault with `services`, which must
// live until the process ends, with the terminal's modes given back first,
// instead of aborting without the clean-up.
void endUncaughtFaultsCleanly(ProgramServices& services);

// Runs `cleanup` on a thread of its own and waits for it at most `limit`;
// false when it did not finish in time (it is left running).
bool runBounded(std::function<void()> cleanup, std::chrono::milliseconds limit);

}  // namespace quorlix::app
