#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace morva::gfx {

// A drawing call's working array: on the stack up to N elements (a line of
// text, a short path), on the heap beyond. Elements are left as the type
// leaves them unless a fill or a source range is given.
template <typename T, std::size_t N = 64>
class CallBuffer {
 public:
  explicit CallBuffer(std::size_t n) { place(n); }
  CallBuffer(std::size_t n, const T& fill) {
    T* at = place(n);
    std::fill(at, at + n, fill);
  }
  template <typename It>
  CallBuffer(It first, It last) {
    T* at = place(static_cast<std::size_t>(last - first));
    std::copy(first, last, at);
  }
  CallBuffer(const CallBuffer&) = delete;
  CallBuffer& operator=(const CallBuffer&) = delete;
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  T* place(std::size_t n) {
    if (n > N) heap_.resize(n);
    return data_ = n > N ? heap_.data() : local_;
  }
  T local_[N];
  std::vector<T> heap_;
  T* data_ = nullptr;
};

}  // namespace morva::gfx
