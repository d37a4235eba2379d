// The one way a fallible function of the tool reports: its value, or the
// failure's text, in one [[nodiscard]] type.
#ifndef ANMELDEN_RESULT_H_
#define ANMELDEN_RESULT_H_

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace anmelden {

// Why something failed, worded as the report shows it.
struct Failure {
  std::string text;
};

// A value of type T, or the Failure that kept it from being made. Either
// way it is whole: no half-built value stands beside an error text.
template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, Failure>);

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only where ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The failure's text; only where !ok().
  const std::string& failure() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Failure> state_;
};

// What a fallible step that makes no value returns: nothing, or the Failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
  bool failed_ = false;
};

}  // namespace anmelden

#endif  // ANMELDEN_RESULT_H_
