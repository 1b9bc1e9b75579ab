/*
 * Builds immutable, shared error nodes and searches the graph their causes form. Every constructor
 * goes through make, which puts a text, its causes and an optional errno or code into one const
 * node, so copying an Error only shares that node. Causes exist before the node that holds them,
 * so the graph has no cycles, and the searches in is, codeOf and sysErrno end without marking
 * visited nodes.
 */
#include "core/error.hpp"

#include <string.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace quorlix {

Error Error::make(std::string text, Causes causes, int errnum, std::optional<int> code) {
  return Error(std::make_shared<const Node>(Node{std::move(text), std::move(causes), errnum, code}));
}

// Each call allocates a new node, so two errors made from the same text are still different to
// is().
Error Error::fixed(std::string text) { return make(std::move(text), {}); }

Error Error::plain(std::string text) { return fixed(std::move(text)); }

namespace {

// strerror_r has two forms: glibc's returns the text (a static one or buf),
// the POSIX one (musl's) fills buf and returns 0.
template <typename Result>
const char* strerrorText(Result result, const char* buf) {
  // Has to be decided at compile time: the other branch would return an int as a const char*.
  if constexpr (std::is_same_v<Result, int>) {
    return result == 0 ? buf : "unknown error";
  } else {
    return result;
  }
}

}  // namespace

std::string errnoReason(int errnum) {
  char buf[256];
  std::string text = strerrorText(strerror_r(errnum, buf, sizeof buf), buf);
  // "No such file" reads "no such file"; an acronym ("ENOENT", "IO") stays.
  if (!text.empty() && isUpperAscii(text[0]) && !(text.size() > 1 && isUpperAscii(text[1]))) {
    text[0] = toLowerAscii(text[0]);
  }
  return text;
}

Error Error::system(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(errnoReason(errnum));
  return make(std::move(text), {}, errnum);
}

Error Error::errnoText(int errnum) { return make(errnoReason(errnum), {}, errnum); }

// The reference points into the node, so it is valid only while some Error still holds that node;
// an empty error uses the static string instead.
const std::string& Error::message() const {
  static const std::string kEmpty;
  return node_ ? node_->text : kEmpty;
}

int Error::sysErrno() const {
  if (!node_) return 0;
  std::vector<const Node*> todo{node_.get()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n->errnum != 0) return n->errnum;
    // The last cause pushed is popped first, so for a join of errors with errno 2 and 13 the
    // answer is 13.
    for (const auto& c : n->causes) todo.push_back(c.get());
  }
  return 0;
}

Error wrap(std::string_view prefix, const Error& inner) {
  // An empty inner still gives a non-empty error, so a caller that wants success to pass through
  // must test inner first.
  if (!inner) return Error::plain(std::string(prefix));
  std::string text(prefix);
  text.append(": ").append(inner.message());
  return Error::make(std::move(text), {inner.node_});
}

Error detail(const Error& fixed, std::string_view text) {
  std::string full = fixed.message();
  full.append(": ").append(text);
  return Error::make(std::move(full), {fixed.node_});
}

Error detail(const Error& fixed, const Error& inner) {
  if (!inner) return fixed;
  std::string full = fixed.message();
  full.append(": ").append(inner.message());
  return Error::make(std::move(full), {fixed.node_, inner.node_});
}

Error classed(const Error& kind, std::string text) {
  Error::Causes causes;
  // The searches dereference every cause, so an empty kind must not be stored as a null one.
  if (kind) causes.push_back(kind.node_);
  return Error::make(std::move(text), std::move(causes));
}

Error coded(const Error& kind, int code, std::string text) {
  Error::Causes causes;
  if (kind) causes.push_back(kind.node_);
  return Error::make(std::move(text), std::move(causes), 0, code);
}

// Kind must be the very node given to coded(); asking for an error that kind merely wraps does not
// match here, although is() would find it.
std::optional<int> codeOf(const Error& err, const Error& kind) {
  if (!err || !kind) return std::nullopt;
  std::vector<const Error::Node*> todo{err.node_.get()};
  while (!todo.empty()) {
    const Error::Node* n = todo.back();
    todo.pop_back();
    // A coded node's only cause is its class.
    if (n->code && !n->causes.empty() && n->causes.front() == kind.node_) return n->code;
    for (const auto& c : n->causes) todo.push_back(c.get());
  }
  return std::nullopt;
}

Error join(const std::vector<Error>& errors) {
  std::string text;
  Error::Causes causes;
  for (const auto& e : errors) {
    if (!e) continue;
    // Tests causes rather than text, so an earlier error with an empty message still keeps its own
    // line.
    if (!causes.empty()) text.push_back('\n');
    text.append(e.message());
    causes.push_back(e.node_);
  }
  if (causes.empty()) return {};
  return Error::make(std::move(text), std::move(causes));
}

bool is(const Error& err, const Error& target) {
  if (!err || !target) return !err && !target;
  std::vector<const Error::Node*> todo{err.node_.get()};
  while (!todo.empty()) {
    const Error::Node* n = todo.back();
    todo.pop_back();
    if (n == target.node_.get()) return true;
    for (const auto& c : n->causes) todo.push_back(c.get());
  }
  return false;
}

}  // namespace quorlix
