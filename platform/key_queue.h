// The keyboard buffer: a bounded queue of PC key strings that front ends fill and pollKey
// empties. Like the PC's own buffer it holds 16 keys and drops a key typed into a full one.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class KeyQueue {
 public:
  static constexpr std::size_t capacity = 16;

  // Returns false (and drops the key) when the queue is full or the key is "".
  bool push(std::string_view key);
  // The oldest key, removed; "" when none is waiting.
  std::string pop();
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  std::array<std::string, capacity> keys_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};
