// Fixed-size arrays on 16-byte boundaries, allocated once and zero-filled, for the vector unit.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

template <typename T>
class CAlignedArray {
 public:
  CAlignedArray() = default;
  explicit CAlignedArray(size_t count) { Allocate(count); }

  bool Allocate(size_t count) {
    // The old block goes first, so a failed allocation leaves an empty array and earlier Data()
    // pointers dangle.
    m_data.reset();
    m_count = 0;
    if (count == 0) return true;
    // Rounds up to whole 16-byte units, as aligned_alloc expects: 5 floats take 20 bytes and get
    // 32.
    size_t bytes = (count * sizeof(T) + 15) & ~size_t(15);
    void* p = std::aligned_alloc(16, bytes);
    if (!p) return false;
    std::memset(p, 0, bytes);
    m_data.reset(static_cast<T*>(p));
    m_count = count;
    return true;
  }
  void Fill(T value) {
    for (size_t i = 0; i < m_count; ++i) m_data.get()[i] = value;
  }
  T* Data() { return m_data.get(); }
  const T* Data() const { return m_data.get(); }
  T& operator[](size_t i) { return m_data.get()[i]; }
  const T& operator[](size_t i) const { return m_data.get()[i]; }
  size_t Size() const { return m_count; }
  // Also false after Allocate(0), which itself returns true.
  explicit operator bool() const { return m_data != nullptr; }

 private:
  // Memory from aligned_alloc must go back through free; no destructors run, so T should be a
  // plain value type.
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> m_data;
  size_t m_count = 0;
};
