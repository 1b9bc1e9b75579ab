#pragma once
// Fixed errors of the generation mode; callers test them with is().
#include "core/error.hpp"

namespace quorlix::generator {

inline const Error ErrNoDesyncArgs = Error::fixed("no_desync_args");
inline const Error ErrNoModifiers = Error::fixed("no_modifiers");
inline const Error ErrNoStrategies = Error::fixed("no_strategies");
inline const Error ErrFileCreateFailed = Error::fixed("file_create_failed");
inline const Error ErrFileWriteFailed = Error::fixed("file_write_failed");

}  // namespace quorlix::generator
