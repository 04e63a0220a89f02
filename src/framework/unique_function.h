// A move-only callable: jobs and continuations may capture move-only values.
//
//   UniqueFunction<void()> job = [file = std::move(handle)] { use(file); };
//   executor.post(std::move(job));
//
// Like std::function, but never copied, so captures live in one place only.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kova::framework {

// Hides a callable behind a heap-allocated virtual interface, so the wrapper's type depends on the
// signature alone. Construction tests for null before storing the callable; a call checks the
// pointer, then forwards through it. A null pointer is the one empty state, which moved-from
// objects share.
template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
  struct Base {
    virtual ~Base() = default;
    // Args is fixed by the class, so a by-value parameter arrives as an rvalue reference: for
    // void(std::string), the string operator() received is not copied here.
    virtual R call(Args&&... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    R call(Args&&... args) override { return std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };

  template <class F>
  struct IsStdFunction : std::false_type {};
  template <class S>
  struct IsStdFunction<std::function<S>> : std::true_type {};

  template <class F>
  static bool is_empty(const F& f) {
    if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F> || IsStdFunction<F>::value) {
      return f == nullptr;
    } else {
      return false;
    }
  }

 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}  // NOLINT: like std::function
  // Excluding UniqueFunction itself keeps this template from wrapping one in another; D& is tested
  // because the stored callable is invoked as an lvalue.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, UniqueFunction> && std::is_invocable_r_v<R, D&, Args...>>>
  UniqueFunction(F&& f) {  // NOLINT: implicit, like std::function
    // A null function pointer or empty std::function stores nothing, so operator bool stays false.
    if (!is_empty(f)) impl_ = std::make_unique<Impl<D>>(std::forward<F>(f));
  }
  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  UniqueFunction& operator=(std::nullptr_t) {
    impl_.reset();
    return *this;
  }

  // Const covers only the pointer: a mutable lambda may still change its captures.
  R operator()(Args... args) const {
    if (!impl_) throw std::bad_function_call();
    return impl_->call(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  std::unique_ptr<Base> impl_;
};

}  // namespace kova::framework
