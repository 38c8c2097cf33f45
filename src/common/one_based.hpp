// Arrays indexed from 1, as every record of the simulator is: value K of an
// element-wise array with M values per element sits at (N-1)*M+K.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vk {

// Allocator whose elements are default-initialised when an array grows
// without a value given: numbers are left unset, for arrays whose owner
// fills them right after sizing them (in parallel, so that the pages are
// first touched by the threads that use them).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Owning array with 1-based access. operator()(k) is bounds-checked in debug
// builds; data()/span() expose the flat storage for kernels that walk it.
template <class T, class Alloc = std::allocator<T>>
class OneBased {
 public:
  OneBased() = default;
  explicit OneBased(std::size_t n, const T& v = T()) : v_(n, v) {}

  T& operator()(std::int64_t k) {
    assert(k >= 1 && static_cast<std::size_t>(k) <= v_.size());
    return v_[static_cast<std::size_t>(k - 1)];
  }
  const T& operator()(std::int64_t k) const {
    assert(k >= 1 && static_cast<std::size_t>(k) <= v_.size());
    return v_[static_cast<std::size_t>(k - 1)];
  }

  std::int64_t size() const { return static_cast<std::int64_t>(v_.size()); }
  void resize(std::size_t n, const T& v = T()) { v_.resize(n, v); }
  // Grows without setting the new values where Alloc leaves them unset.
  void resize_unset(std::size_t n) { v_.resize(n); }
  void assign(std::size_t n, const T& v = T()) { v_.assign(n, v); }
  void fill(const T& v) { std::fill(v_.begin(), v_.end(), v); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  // Slots first..first+n-1 as a contiguous span.
  std::span<T> slice(std::int64_t first, std::size_t n) {
    assert(first >= 1 && static_cast<std::size_t>(first - 1) + n <= v_.size());
    return std::span<T>(v_.data() + (first - 1), n);
  }
  std::span<const T> slice(std::int64_t first, std::size_t n) const {
    assert(first >= 1 && static_cast<std::size_t>(first - 1) + n <= v_.size());
    return std::span<const T>(v_.data() + (first - 1), n);
  }
  std::vector<T, Alloc>& raw() { return v_; }
  const std::vector<T, Alloc>& raw() const { return v_; }

 private:
  std::vector<T, Alloc> v_;
};

// Two-index array A(i,j), 1-based, column-major like the records it models
// (PER(ISOT,domain): the first index runs fastest).
template <class T>
class OneBased2 {
 public:
  OneBased2() = default;
  OneBased2(std::size_t n1, std::size_t n2, const T& v = T()) : n1_(n1), n2_(n2), v_(n1 * n2, v) {}
  T& operator()(std::int64_t i, std::int64_t j) {
    assert(i >= 1 && static_cast<std::size_t>(i) <= n1_ && j >= 1 &&
           static_cast<std::size_t>(j) <= n2_);
    return v_[static_cast<std::size_t>(i - 1) + n1_ * static_cast<std::size_t>(j - 1)];
  }
  const T& operator()(std::int64_t i, std::int64_t j) const {
    assert(i >= 1 && static_cast<std::size_t>(i) <= n1_ && j >= 1 &&
           static_cast<std::size_t>(j) <= n2_);
    return v_[static_cast<std::size_t>(i - 1) + n1_ * static_cast<std::size_t>(j - 1)];
  }
  std::size_t extent1() const { return n1_; }
  std::size_t extent2() const { return n2_; }
  void fill(const T& v) { std::fill(v_.begin(), v_.end(), v); }
  T* data() { return v_.data(); }

 private:
  std::size_t n1_ = 0, n2_ = 0;
  std::vector<T> v_;
};

}  // namespace vk
