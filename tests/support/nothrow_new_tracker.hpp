// Replaces the nothrow array new and array delete of the test program so that
// a test can make a chosen nothrow allocation fail and count the arrays that
// are still alive (a host-side leak check). New arrays are filled with 0xA5
// bytes, so code that uses memory it never wrote fails visibly. Include in exactly one file of a
// test program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace nothrow_new_tracker {

struct state {
  std::mutex lock;
  std::unordered_set<void*> live;  // arrays from nothrow new[] not yet deleted
  int fail_countdown = 0;          // the countdown-th next nothrow new[] fails
  std::size_t largest = 0;         // largest request since reset_largest()
};

// Never destroyed: array deletes may still run during static destruction.
inline state& tracker() {
  static state* s = new state;
  return *s;
}

// Makes the nth next nothrow array new fail (n = 1: the very next one).
inline void fail_nth(int n) {
  std::lock_guard<std::mutex> g(tracker().lock);
  tracker().fail_countdown = n;
}

inline std::size_t live() {
  std::lock_guard<std::mutex> g(tracker().lock);
  return tracker().live.size();
}

inline void reset_largest() {
  std::lock_guard<std::mutex> g(tracker().lock);
  tracker().largest = 0;
}

inline std::size_t largest() {
  std::lock_guard<std::mutex> g(tracker().lock);
  return tracker().largest;
}

}  // namespace nothrow_new_tracker

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  auto& t = nothrow_new_tracker::tracker();
  std::lock_guard<std::mutex> g(t.lock);
  if (bytes > t.largest) t.largest = bytes;
  if (t.fail_countdown > 0 && --t.fail_countdown == 0) return nullptr;
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) return nullptr;
  std::memset(p, 0xA5, bytes);  // what a reader of uninitialised memory finds
  t.live.insert(p);
  return p;
}

// Ordinary array new allocates with malloc too (replaced here, so that a
// sanitizer's own operator new[] never meets this delete[]), and one release
// serves both.
void* operator new[](std::size_t bytes) {
  void* p = std::malloc(bytes > 0 ? bytes : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void operator delete[](void* p) noexcept {
  if (p == nullptr) return;
  {
    auto& t = nothrow_new_tracker::tracker();
    std::lock_guard<std::mutex> g(t.lock);
    t.live.erase(p);
  }
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
