/*
 * Starts the proxy once with --version and turns a failure to execute it into a message. A spawn
 * error goes through unrunnableProxyMessage, which picks out the errno values that concern the
 * file and adds a hint; other spawn errors are wrapped instead. After a successful spawn the exit
 * status decides, because a wrapper script can start and still fail to run its program.
 */
#include "engine/proxy_check.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "core/error.hpp"
#include "core/exit_status.hpp"
#include "engine/child_process.hpp"
#include "engine/copy_sentinel.hpp"
#include "engine/proxy_args.hpp"

namespace quorlix::engine {
namespace {

std::string machineName() {
  utsname name{};
  return ::uname(&name) == 0 ? std::string(name.machine) : std::string("this machine");
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string hintFor(const std::string& path, int errnum) {
  switch (errnum) {
    case ENOEXEC:
      return fmt::format("it is not a program for this machine ({}): put the ciadpi built for this CPU there",
                         machineName());
    case ENOENT:
      // An exec gives ENOENT for a missing file and also for a missing interpreter, so a second
      // look at the path tells the two apart.
      if (!fileExists(path)) return "the file is missing";
      return "the file is there, but the loader or interpreter it names is missing (a dynamically linked program "
             "from another system, or a script whose #! line names a missing program): use a static build of "
             "ciadpi or one built for this system";
    case EACCES:
    case EPERM:
      return "it may not be run: it lacks execute permission or lies on a file system mounted noexec";
    case ELIBBAD:
      return "its loader or a library it needs is damaged or for another machine";
    default:
      // Of the errno values that unrunnableProxyMessage passes on, only ENOTDIR ends up here. One
      // added to its list needs a case of its own above, or it would get this text.
      return "a folder on its path is not a folder";
  }
}

}  // namespace

std::optional<std::string> unrunnableProxyMessage(const std::string& path, int errnum) {
  switch (errnum) {
    case ENOEXEC:
    case ENOENT:
    case EACCES:
    case EPERM:
    case ENOTDIR:
    case ELIBBAD:
      return fmt::format("{} cannot be run: {}: {}", path, errnoReason(errnum), hintFor(path, errnum));
    default:
      return std::nullopt;
  }
}

Error checkProxyRuns(const std::string& path, CopySentinel& sentinel) {
  Result<std::shared_ptr<ChildProcess>> spawned = ChildProcess::spawn(path, {"--version"}, sentinel);
  if (!spawned) {
    if (auto message = unrunnableProxyMessage(path, spawned.error().sysErrno())) return Error::plain(*message);
    // An errno outside the list does not show that the file is at fault, so the spawn's own error
    // is passed on with the path in front.
    return wrap(fmt::format("{} cannot be run", path), spawned.error());
  }
  ChildProcess& child = **spawned;
  // A copy that outlasts the wait has shown that it can execute, so it is killed, waited for and
  // passed with an empty Error.
  if (!child.waitExit(kProxyCheckWait)) {
    child.kill();
    child.waitExit();
    return {};
  }
  // A shell's "cannot execute" (126) and "not found" (127): a wrapper script
  // whose program cannot run here.
  const WaitResult status = child.exitStatus();
  // The status can be empty, so it is tested before it is read. Another exit code, such as 1,
  // passes: the program did run, whatever it made of --version.
  if (status && (status->exitedWith(126) || status->exitedWith(127))) {
    const std::string said = firstOutputLine(child.errorOutput());
    return Error::plain(
        fmt::format("{} cannot be run: {}{}", path, describe(*status), said.empty() ? "" : ": " + said));
  }
  return {};
}

}  // namespace quorlix::engine
