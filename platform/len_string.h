// A length-prefixed text of at most N characters (code page 437 bytes).
// Every assignment cuts the text to N characters, as the installer's texts
// require; a plain record, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <size_t N>
struct LenString {
  static_assert(N >= 1 && N <= 255, "a LenString holds 1 to 255 characters");
  static constexpr size_t MaxLength = N;

  uint8_t Length = 0;
  char Chars[N] = {};

  LenString() = default;
  LenString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  LenString(const char* text) { Assign(text); }       // NOLINT
  template <size_t M>
  LenString(const LenString<M>& other) {  // NOLINT
    Assign(other.View());
  }

  LenString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  LenString& operator=(const char* text) {
    Assign(text);
    return *this;
  }
  template <size_t M>
  LenString& operator=(const LenString<M>& other) {
    Assign(other.View());
    return *this;
  }

  void Assign(std::string_view text) {
    size_t n = text.size() < N ? text.size() : N;
    // An empty view may carry a null pointer, which memmove must not get.
    if (n != 0) std::memmove(Chars, text.data(), n);
    Length = static_cast<uint8_t>(n);
  }

  std::string_view View() const { return std::string_view(Chars, Length); }
  std::string Str() const { return std::string(Chars, Length); }
  operator std::string_view() const { return View(); }  // NOLINT
  size_t Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  // 1-based character access, as the texts are indexed in the installer.
  char At(size_t pos) const { return (pos >= 1 && pos <= Length) ? Chars[pos - 1] : '\0'; }
  char Last() const { return Length ? Chars[Length - 1] : '\0'; }
};

template <size_t N, size_t M>
bool operator==(const LenString<N>& a, const LenString<M>& b) {
  return a.View() == b.View();
}
template <size_t N>
bool operator==(const LenString<N>& a, std::string_view b) {
  return a.View() == b;
}
