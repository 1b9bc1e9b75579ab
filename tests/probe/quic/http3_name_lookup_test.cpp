// HTTP/3 name lookups against a resolver the test controls. Each test runs
// itself again in new network and mount namespaces, where /etc/resolv.conf
// names a scripted DNS server on 127.0.0.1:53: the server answers one name,
// exactly as written in lower case, and never answers any other. What runs
// is the system's own getaddrinfo and the real HTTP/3 exchange through a
// stand-in proxy's relay in the namespace, as a user's run meets them; no
// seam stands in for the resolver.
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/host_lookup.hpp"
#include "core/run_options.hpp"
#include "fixtures/support/socket_address_text.hpp"
#include "fixtures/support/standin.hpp"
#include "fixtures/support/targets.hpp"
#include "fixtures/support/temp_dir.hpp"
#include "http3_test_peers.hpp"
#include "probe/default_request_executor.hpp"
#include "probe/exchange.hpp"
#include "probe/http_request.hpp"
#include "probe/probe_outcome.hpp"
#include "probe/tls_config.hpp"

extern char** environ;

namespace quorlix::probe::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInsideVariable = "QUORLIX_TEST_SCRIPTED_RESOLVER";
constexpr int kNoNamespaces = 77;
// The one name the scripted server answers, with 127.0.0.1.
constexpr std::string_view kKnownName = "quorlix-test.example";

bool insideNamespaces() { return std::getenv(kInsideVariable) != nullptr; }

// Writes a message and ends the child; only system calls after the fork.
[[noreturn]] void childFails(const char* step) {
  const std::string text =
      std::string("cannot set up the resolver's namespaces: ") + step + ": " + std::strerror(errno) + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, text.data(), text.size());
  ::_exit(kNoNamespaces);
}

void writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) childFails(path);
  ::close(fd);
}

void bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) childFails("SIOCGIFFLAGS lo");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) childFails("SIOCSIFFLAGS lo");
  ::close(fd);
}

// Runs the current test again in a child process in its own network and
// mount namespaces (and a user namespace when not root), with the scripted
// resolv.conf bound over /etc/resolv.conf; reports the child's verdict.
void runInsideNamespaces() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  quorlix::test::TempDir dir;
  const std::string resolvConf = (dir.path() / "resolv.conf").string();
  // One long try: an unanswered name keeps the resolver waiting far beyond the probe's time-outs.
  std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";

  // Everything the child needs is made before the fork: the parent has threads.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kInsideVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", name = "test_probe", filterArg = filter;
  std::array<char*, 3> argv{name.data(), filterArg.data(), nullptr};
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const std::string uidMap = "0 " + std::to_string(uid) + " 1\n", gidMap = "0 " + std::to_string(gid) + " 1\n";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int userFlag = uid == 0 ? 0 : CLONE_NEWUSER;
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | userFlag) != 0) childFails("unshare");
    if (userFlag != 0) {
      writeProcFile("/proc/self/setgroups", "deny");
      writeProcFile("/proc/self/uid_map", uidMap);
      writeProcFile("/proc/self/gid_map", gidMap);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) childFails("mount --make-rprivate /");
    if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      childFails("bind mount over /etc/resolv.conf");
    }
    bringLoopbackUp();
    ::execve(self.c_str(), argv.data(), envp.data());
    childFails("execve");
  }
  int status = 0;
  const auto deadline = Clock::now() + 60s;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the test inside the namespaces did not end within 60 s";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the test inside the namespaces was killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoNamespaces) GTEST_SKIP() << "no namespaces for a scripted resolver here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed inside the namespaces (its output is above)";
}

// A DNS server on 127.0.0.1:53 that answers an A question for kKnownName,
// compared byte for byte, with 127.0.0.1 (and an AAAA one with no address),
// and stays silent to every other question.
class ScriptedResolver {
 public:
  ScriptedResolver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (bound_) server_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
  }
  ~ScriptedResolver() {
    server_ = {};  // stops and joins
    if (fd_ >= 0) ::close(fd_);
  }
  ScriptedResolver(const ScriptedResolver&) = delete;
  ScriptedResolver& operator=(const ScriptedResolver&) = delete;

  bool bound() const { return bound_; }

 private:
  void serve(const std::stop_token& stop) {
    std::array<unsigned char, 512> query{};
    while (!stop.stop_requested()) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 12) continue;
      const std::vector<unsigned char> reply = answer(std::span(query.data(), static_cast<std::size_t>(n)));
      if (!reply.empty()) ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  // The reply to one query, or nothing for silence.
  static std::vector<unsigned char> answer(std::span<const unsigned char> query) {
    std::string name;
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) {
      const std::size_t length = query[at];
      if (at + 1 + length > query.size()) return {};
      if (!name.empty()) name.push_back('.');
      name.append(reinterpret_cast<const char*>(query.data() + at + 1), length);
      at += 1 + length;
    }
    if (at + 5 > query.size() || name != kKnownName) return {};
    const std::size_t questionEnd = at + 5;  // the root label, type and class
    const unsigned type = static_cast<unsigned>(query[at + 1] << 8 | query[at + 2]);
    std::vector<unsigned char> reply(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(questionEnd));
    const bool withAddress = type == 1;                               // A; any other type gets no record
    reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x01));  // a response, recursion as asked
    reply[3] = 0x80;                                                  // recursion available, no error
    reply[4] = 0, reply[5] = 1;                                       // one question
    reply[6] = 0, reply[7] = withAddress ? 1 : 0;                     // answers
    std::fill(reply.begin() + 8, reply.begin() + 12, 0);
    if (withAddress) {
      const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
      reply.insert(reply.end(), std::begin(record), std::end(record));
    }
    return reply;
  }

  int fd_ = -1;
  bool bound_ = false;
  std::jthread server_;
};

// One HTTP/3 GET of url through a stand-in proxy started in the namespace,
// certificates unchecked: these tests are about the lookup.
Error exchangeInside(const Context& ctx, const std::string& url, std::chrono::seconds connectionTimeout);

Request getRequest(const std::string& url) {
  return createHTTPRequest(HTTPMethod::Get, quorlix::test::sharedTargetOf(url));
}

Error exchangeInside(const Context& ctx, const std::string& url, std::chrono::seconds connectionTimeout) {
  static const auto kRelay = quorlix::test::StandinProxy::start();
  if (!kRelay) return Error::plain("the stand-in proxy did not start in the namespace");
  TLSConfig tls = testTLS();
  tls.certificates.skipCertificateCheck = true;
  RecordingSink sink;
  return http3Through(kRelay->port(), getRequest(url), sink, ctx, connectionTimeout, tls);
}

#define QX_INSIDE_SCRIPTED_RESOLVER(resolver)            \
  if (!insideNamespaces()) return runInsideNamespaces(); \
  ScriptedResolver resolver;                             \
  ASSERT_TRUE(resolver.bound()) << "port 53 inside the namespace: " << std::strerror(errno)

// Host names are case-insensitive, though some resolvers' hosts-file lookup
// is not: a name is looked up as its lower-case form, whatever its case.
TEST(HTTP3NameLookup, ANameInAnyCaseIsLookedUpInLowerCase) {
  QX_INSIDE_SCRIPTED_RESOLVER(resolver);
  for (const char* host : {"quorlix-test.example", "QUORLIX-TEST.EXAMPLE", "Quorlix-Test.Example", "127.0.0.1"}) {
    auto addresses = lookupHost(Context().withTimeout(10s), host, "443", SOCK_DGRAM);
    ASSERT_TRUE(addresses) << host << ": " << addresses.error().message();
    ASSERT_FALSE(addresses->empty());
    EXPECT_EQ(quorlix::test::socketAddressText(addresses->front()), "127.0.0.1") << host;
  }

  // The HTTP/3 probe's first datagram goes to the address of the upper-case name.
  const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://QUORLIX-TEST.EXAMPLE:" + std::to_string(ntohs(address.sin_port)) + "/";
  Error err = exchangeInside(Context().withTimeout(10s), url, 1s);
  EXPECT_TRUE(is(err, ErrTimeout)) << err.message();  // nobody answers the handshake
  std::array<unsigned char, 2048> datagram{};
  EXPECT_GT(::recv(server, datagram.data(), datagram.size(), MSG_DONTWAIT), 0)
      << "no datagram reached the name's address";
  ::close(server);
}

// A resolver that never answers holds the probe no longer than its
// connection time-out, and the result reads as any other time-out.
TEST(HTTP3NameLookup, ANameTheResolverNeverAnswersEndsAtTheTimeOuts) {
  QX_INSIDE_SCRIPTED_RESOLVER(resolver);
  auto start = Clock::now();
  Error err = exchangeInside(Context().withTimeout(30s), "https://silent.example/", 1s);
  auto took = Clock::now() - start;
  EXPECT_TRUE(is(err, ErrTimeout)) << err.message();
  EXPECT_EQ(classOf(err), FailureClass::Timeout);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2s);

  // The probe's overall time-out, when it comes first, ends it as well.
  start = Clock::now();
  err = exchangeInside(Context().withTimeout(1s), "https://silent.example/", 20s);
  took = Clock::now() - start;
  EXPECT_TRUE(is(err, ErrDeadlineExceeded)) << err.message();
  EXPECT_LT(took, 2s);
}

// A quit during the lookup ends the probe at once; the lookup is left to
// finish on its own.
TEST(HTTP3NameLookup, ACancelDuringALookupEndsTheProbeAtOnce) {
  QX_INSIDE_SCRIPTED_RESOLVER(resolver);
  Context run;
  Clock::time_point cancelledAt;
  std::jthread quit([&] {
    std::this_thread::sleep_for(300ms);
    cancelledAt = Clock::now();
    run.cancel();
  });
  Error err = exchangeInside(run.withTimeout(30s), "https://silent.example/", 20s);
  const auto endedAt = Clock::now();
  quit.join();
  EXPECT_TRUE(is(err, ErrContextCanceled)) << err.message();
  EXPECT_LT(endedAt - cancelledAt, 1s);
}

}  // namespace
}  // namespace quorlix::probe::test
