// Keeps a written POST from going out a second time.
#ifndef ANMELDEN_HTTP_RESEND_GUARD_H_
#define ANMELDEN_HTTP_RESEND_GUARD_H_

namespace anmelden {

// libcurl sends a request again by itself, on a fresh connection, when a
// reused one dies under it, and has no switch to stop that. A POST that was
// written may already have been registered, so once it is out the guard
// refuses every new connection of that transfer: the customer is never
// registered twice, and the run ends with a cause instead.
class ResendGuard {
 public:
  explicit ResendGuard(bool post) : post_(post) {}

  void RequestWritten() { written_ = true; }

  // Asked before the library opens a connection; a refusal is remembered.
  [[nodiscard]] bool AllowsNewConnection() {
    if (post_ && written_) refused_ = true;
    return !refused_;
  }

  bool refused() const { return refused_; }

 private:
  bool post_;
  bool written_ = false;
  bool refused_ = false;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_RESEND_GUARD_H_
