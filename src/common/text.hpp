// Fixed-length character fields: element names (5), connection names (10),
// the title (80). Compared on their full width, blanks included, case-sensitive.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vk {

template <std::size_t N>
struct FStr {
  std::array<char, N> c;

  FStr() { c.fill(' '); }
  // From text: longer text keeps its leftmost N characters, shorter is blank-padded.
  FStr(std::string_view s) {  // NOLINT(google-explicit-constructor)
    c.fill(' ');
    std::copy_n(s.begin(), std::min(N, s.size()), c.begin());
  }
  FStr(const char* s) : FStr(std::string_view(s)) {}  // NOLINT

  static constexpr std::size_t size() { return N; }
  std::string_view view() const { return std::string_view(c.data(), N); }
  std::string str() const { return std::string(c.data(), N); }
  bool blank() const {
    return std::all_of(c.begin(), c.end(), [](char x) { return x == ' '; });
  }
  char& operator[](std::size_t i) { return c[i]; }
  char operator[](std::size_t i) const { return c[i]; }
  // Characters i..i+n-1 (0-based) as a view.
  std::string_view sub(std::size_t i, std::size_t n) const { return view().substr(i, n); }

  friend bool operator==(const FStr& a, const FStr& b) { return a.c == b.c; }
  friend bool operator==(const FStr& a, std::string_view b) { return a == FStr(b); }
  friend bool operator==(const FStr& a, const char* b) { return a == FStr(b); }
};

using Name5 = FStr<5>;
using Name10 = FStr<10>;

}  // namespace vk

template <std::size_t N>
struct std::hash<vk::FStr<N>> {
  std::size_t operator()(const vk::FStr<N>& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
};
