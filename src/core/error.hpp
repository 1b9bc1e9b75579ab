#pragma once
// Errors as values. An empty Error means success. Fixed errors are compared by
// identity (the node they point to), never by text; wrapping keeps the inner
// error as a cause so that is() can find it further up. Neither an Error nor a
// Result may be dropped unseen: both are [[nodiscard]].
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlix {

class [[nodiscard]] Error {
 public:
  Error() = default;

  // A fixed error value with its own identity: `inline const Error ErrX = Error::fixed("x");`
  static Error fixed(std::string text);
  // A new error with a text and no cause.
  static Error plain(std::string text);
  // An operating-system error: "<op> <path>: <reason>", reason in lower case
  // ("stat byedpi: no such file or directory"); keeps errno for callers.
  static Error system(std::string_view op, std::string_view path, int errnum);
  // An operating-system error without a path: just the reason.
  static Error errnoText(int errnum);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }
  // The full text; empty for no error.
  const std::string& message() const;
  // errno of a system error anywhere in the chain, 0 when there is none.
  int sysErrno() const;

  friend Error wrap(std::string_view prefix, const Error& inner);
  friend Error detail(const Error& fixed, std::string_view text);
  friend Error detail(const Error& fixed, const Error& inner);
  friend Error classed(const Error& kind, std::string text);
  friend Error coded(const Error& kind, int code, std::string text);
  friend std::optional<int> codeOf(const Error& err, const Error& kind);
  friend Error join(const std::vector<Error>& errors);
  friend bool is(const Error& err, const Error& target);

 private:
  struct Node;
  using Causes = std::vector<std::shared_ptr<const Node>>;
  struct Node {
    std::string text;
    Causes causes;
    int errnum = 0;
    // The number a coded() error carries; set only on such a node.
    std::optional<int> code;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  // Every new error is made here, so that each node has all its fields set.
  static Error make(std::string text, Causes causes, int errnum = 0, std::optional<int> code = std::nullopt);
  std::shared_ptr<const Node> node_;
};

// "<prefix>: <inner>", with inner as the cause.
Error wrap(std::string_view prefix, const Error& inner);
// "<fixed>: <text>", with only the fixed value as the cause.
Error detail(const Error& fixed, std::string_view text);
// "<fixed>: <inner>", with both as causes: is() finds the fixed value and
// everything inner wraps.
Error detail(const Error& fixed, const Error& inner);
// An error of the class `kind` (is() finds kind and what it wraps) whose
// text is `text` alone: for a class whose texts vary, such as a certificate
// that names other hosts.
Error classed(const Error& kind, std::string text);
// An error of the class `kind` that carries a small number as data (a
// protocol's reply code): one class stands for every code, and codeOf() reads
// the code back behind any wrapping.
Error coded(const Error& kind, int code, std::string text);
// The code of the coded error of class kind that err is or wraps, if any.
std::optional<int> codeOf(const Error& err, const Error& kind);
// Matches every non-empty error it joins; prints one text per line. Empty when all are empty.
Error join(const std::vector<Error>& errors);
// True when err is target or wraps it anywhere in its cause chain.
bool is(const Error& err, const Error& target);

// The text of errno in the lower-case form the messages use ("permission denied").
std::string errnoReason(int errnum);

// A value or the Error why there is none. A class rather than an alias of
// std::expected so that it can be [[nodiscard]].
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
};

[[nodiscard]] inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace quorlix
