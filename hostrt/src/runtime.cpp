// Memory, errors, devices and fault injection of the host runtime.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "runtime_state.hpp"

namespace dovidad {
namespace hostrt {
namespace {

// Device allocations are aligned like cudaMalloc's.
constexpr std::size_t device_alignment = 256;
// Rows of cudaMallocPitch start at this multiple.
constexpr std::size_t pitch_alignment = 512;

enum class memory_kind { device, managed, pinned_host };

// The size is the one requested, with no rounding, so side_ok refuses a copy that runs even one
// byte past it. The device is the one current on the allocating thread; pinned host blocks record
// it too, which is how release_device_memory finds them.
struct allocation {
  std::size_t bytes;
  int device;
  memory_kind kind;
};

// Freed blocks are kept back from the heap for a while, so that a copy from
// a freed block is recognised as such (its address cannot have been handed
// out again meanwhile).
constexpr std::size_t quarantine_max_bytes = std::size_t(64) << 20;
constexpr std::size_t quarantine_max_blocks = 1024;

// Shared by all threads and devices. A block is in blocks while live and then, unless it is too
// large, in freed until the quarantine lets it go. total_bytes and freed_bytes change together
// with their maps, under the same hold of the lock.
struct memory_registry {
  // Copies hold the lock shared while they move data, so that no block they
  // checked is released under them; allocation and release hold it alone.
  std::shared_mutex lock;
  std::map<std::uintptr_t, allocation> blocks;  // live, keyed by start address
  // Device and managed memory per device, including what allocate has reserved but not yet
  // registered. Pinned host blocks count in total_bytes but not here.
  std::array<std::size_t, max_devices> used{};
  std::size_t total_bytes = 0;
  std::map<std::uintptr_t, std::size_t> freed;  // quarantined blocks and their sizes
  std::deque<std::uintptr_t> freed_order;       // oldest first
  std::size_t freed_bytes = 0;
};

memory_registry& registry() {
  static memory_registry* r = new memory_registry;  // outlives static destructors
  return *r;
}

int emulated_devices = 1;
std::mutex device_lock;
std::atomic<bool> poison_enabled{true};
// One error code per device, seen by every thread, unlike last_error below, which belongs to one
// thread.
std::array<std::atomic<int>, max_devices> sticky{};

thread_local cudaError_t last_error = cudaSuccess;
// Each thread starts on device 0 and selects its own from there.
thread_local int current_device_index = 0;
// A count rather than a flag, so that leaving a nested kernel does not make in_kernel false for
// the outer one.
thread_local int kernel_depth = 0;

constexpr std::size_t site_count = static_cast<std::size_t>(fault_site::count_);

// Call counts and planned faults are kept per thread: a fault injected on one thread does not hit
// calls made on another. The keys of pending are absolute call numbers of that site, not distances
// from now.
struct fault_plan {
  std::array<std::uint64_t, site_count> calls{};
  std::multimap<std::uint64_t, cudaError_t> pending[site_count];
};
thread_local fault_plan faults;

// Picks the error when inject_fault is given none. cudaFree and cudaFreeHost share the free site,
// so both get cudaErrorInvalidDevicePointer from here.
cudaError_t default_fault_error(fault_site site) {
  switch (site) {
    case fault_site::malloc:
    case fault_site::stream:
    case fault_site::event: return cudaErrorMemoryAllocation;
    case fault_site::free: return cudaErrorInvalidDevicePointer;
    case fault_site::memcpy:
    case fault_site::memset: return cudaErrorInvalidValue;
    case fault_site::launch:
    case fault_site::synchronize: return cudaErrorLaunchFailure;
    case fault_site::set_device:
    case fault_site::device_query: return cudaErrorInvalidDevice;
    default: return cudaErrorUnknown;
  }
}

std::size_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell. 4 GiB is then assumed, which makes
  // device_capacity 2 GiB.
  if (pages <= 0 || page <= 0) return std::size_t(4) << 30;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
}

// The live block holding address `p`, or end(). Caller holds the lock.
std::map<std::uintptr_t, allocation>::const_iterator block_at(const memory_registry& r, const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  // Finds the first block starting after the address. Live blocks do not overlap, so only the one
  // before it can hold the address. A block at 4096 of 256 bytes holds 4351 (offset 255) but not
  // 4352 (offset 256).
  auto it = r.blocks.upper_bound(a);
  if (it == r.blocks.begin()) return r.blocks.end();
  --it;
  return a - it->first < it->second.bytes ? it : r.blocks.end();
}

// The same search as block_at, over the freed blocks. An address counts as freed only until its
// block leaves the quarantine; after that it looks like any other untracked memory.
bool in_quarantine(const memory_registry& r, const void* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  auto it = r.freed.upper_bound(a);
  if (it == r.freed.begin()) return false;
  --it;
  return a - it->first < it->second;
}

// Checks one side of a copy or fill of `bytes` (> 0) at `p`. Memory inside a
// live tracked block must stay inside it, freed memory is refused, and the
// device side of a copy must be device or managed memory. Caller holds the
// lock.
bool side_ok(const memory_registry& r, const void* p, std::size_t bytes, bool must_be_device) {
  auto it = block_at(r, p);
  // An address in no live block may be plain host memory, such as a stack array, which the
  // registry does not know. It passes as a host side unless it is quarantined, and fails as a
  // device side.
  if (it == r.blocks.end()) return !must_be_device && !in_quarantine(r, p);
  const std::size_t offset = reinterpret_cast<std::uintptr_t>(p) - it->first;
  // Compared with what is left of the block, so that no sum can overflow: in a 256-byte block,
  // offset 200 leaves 56 bytes, and a copy of 57 is refused.
  if (bytes > it->second.bytes - offset) return false;
  return !must_be_device || it->second.kind != memory_kind::pinned_host;
}

bool direction_ok(const memory_registry& r, void* dst, const void* src, std::size_t dst_span, std::size_t src_span,
                  cudaMemcpyKind kind) {
  // cudaMemcpyDefault sets neither flag, so each side needs only to pass as a host side, which
  // live device memory does too.
  const bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  return side_ok(r, dst, dst_span, dst_device) && side_ok(r, src, src_span, src_device);
}

// Moves `bytes` from src to dst after checking both sides under the lock.
cudaError_t checked_copy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  auto& r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  if (!direction_ok(r, dst, src, bytes, bytes, kind)) return cudaErrorInvalidValue;
  // memmove rather than memcpy, since both ranges may lie in one block and overlap.
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t checked_fill(void* dst, int value, std::size_t bytes) {
  auto& r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  // A fill takes only live device or managed memory, so null, host and freed addresses are all
  // refused here.
  if (!side_ok(r, dst, bytes, true)) return cudaErrorInvalidValue;
  std::memset(dst, value, bytes);
  return cudaSuccess;
}

// Span of `rows` rows of `width` bytes, `pitch` apart; false on overflow.
bool pitched_span(std::size_t pitch, std::size_t width, std::size_t rows, std::size_t* span) {
  // Needs at least one row, or the subtraction wraps round; callers return early for an empty
  // area. The last row counts with its width only, not its padding: pitch 512, width 100 and 3
  // rows give 512 * 2 + 100 = 1124.
  const std::size_t last = rows - 1;
  // Dividing keeps the test itself from overflowing. With a single row the pitch plays no part,
  // and the first condition also avoids a division by zero.
  if (last != 0 && pitch > (SIZE_MAX - width) / last) return false;
  *span = pitch * last + width;
  return true;
}

cudaError_t checked_copy_2d(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                            std::size_t height, cudaMemcpyKind kind) {
  std::size_t dst_span = 0, src_span = 0;
  if (!pitched_span(dpitch, width, height, &dst_span) || !pitched_span(spitch, width, height, &src_span)) {
    return cudaErrorInvalidValue;
  }
  auto& r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  // The check covers the whole span, gaps between rows included, so a tracked side must fit in one
  // block although the gaps are not copied.
  if (!direction_ok(r, dst, src, dst_span, src_span, kind)) return cudaErrorInvalidValue;
  for (std::size_t row = 0; row < height; ++row) {
    std::memmove(static_cast<char*>(dst) + row * dpitch, static_cast<const char*>(src) + row * spitch, width);
  }
  return cudaSuccess;
}

// Hands a released block to the quarantine, releasing the oldest ones beyond
// its bounds. Caller holds the lock; returns the blocks to delete.
void quarantine(memory_registry& r, void* p, std::size_t bytes, std::vector<void*>& to_delete) {
  // A block larger than the whole quarantine would push out everything, itself included. It goes
  // straight to deletion instead, and so is not recognised as freed later.
  if (bytes > quarantine_max_bytes) {
    to_delete.push_back(p);
    return;
  }
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  // The address cannot be in the map already, since a quarantined block has not gone back to the
  // heap and so cannot have been allocated again.
  r.freed.emplace(a, bytes);
  r.freed_order.push_back(a);
  r.freed_bytes += bytes;
  // Either bound can push blocks out: two freed blocks of 40 MiB make 80 MiB, over the 64 MiB
  // allowed, so the older one goes. The newest block fits on its own, so the loop ends before
  // reaching it.
  while (r.freed_bytes > quarantine_max_bytes || r.freed_order.size() > quarantine_max_blocks) {
    const std::uintptr_t oldest = r.freed_order.front();
    r.freed_order.pop_front();
    auto it = r.freed.find(oldest);
    r.freed_bytes -= it->second;
    r.freed.erase(it);
    to_delete.push_back(reinterpret_cast<void*>(oldest));
  }
}

// The alignment must match the one given to operator new in allocate. Callers have dropped the
// registry lock by now, so returning memory to the heap does not hold up copies.
void release_blocks(const std::vector<void*>& blocks) {
  for (void* p : blocks) ::operator delete(p, std::align_val_t(device_alignment));
}

// Reserves the bytes under the lock, allocates and poisons without it, then takes it again to
// register the block, so that a large fill does not stall other threads. On failure the caller's
// pointer is left as it was; a size of zero gives null and success.
cudaError_t allocate(void** out, std::size_t bytes, memory_kind kind) {
  if (out == nullptr) return detail::fail(cudaErrorInvalidValue);
  if (const cudaError_t e = detail::call_gate(fault_site::malloc)) return detail::fail(e);
  if (bytes == 0) {
    *out = nullptr;
    return cudaSuccess;
  }
  const bool on_device = kind != memory_kind::pinned_host;
  auto& r = registry();
  const int dev = detail::current_device();
  const auto d = static_cast<std::size_t>(dev);
  if (on_device) {
    std::unique_lock<std::shared_mutex> g(r.lock);
    // The amount used stays within the capacity, so this subtraction does not wrap, whereas adding
    // a huge request to it could.
    if (bytes > device_capacity() - r.used[d]) return detail::fail(cudaErrorMemoryAllocation);
    r.used[d] += bytes;  // reserve before allocating outside the lock
  }
  void* p = ::operator new(bytes, std::align_val_t(device_alignment), std::nothrow);
  // Filled before the block is registered and its address handed out, so no other thread can be
  // using it yet. Pinned host memory is left unfilled.
  if (p != nullptr && on_device && poison_enabled.load(std::memory_order_relaxed)) std::memset(p, poison_byte, bytes);
  std::unique_lock<std::shared_mutex> g(r.lock);
  if (p == nullptr) {
    // Gives the reservation back; otherwise each failed allocation would leave the device looking
    // fuller than it is.
    if (on_device) r.used[d] -= bytes;
    return detail::fail(cudaErrorMemoryAllocation);
  }
  r.blocks.emplace(reinterpret_cast<std::uintptr_t>(p), allocation{bytes, dev, kind});
  r.total_bytes += bytes;
  *out = p;
  return cudaSuccess;
}

// Takes a live block out of the registry and hands it, poisoned, to the
// quarantine. Caller holds the lock; returns the next live block.
std::map<std::uintptr_t, allocation>::iterator retire(memory_registry& r,
                                                       std::map<std::uintptr_t, allocation>::iterator it,
                                                       std::vector<void*>& to_delete) {
  void* p = reinterpret_cast<void*>(it->first);
  const std::size_t bytes = it->second.bytes;
  // Charged back to the device recorded in the block, not the current one, since the releasing
  // thread may have selected another device meanwhile.
  if (it->second.kind != memory_kind::pinned_host) r.used[static_cast<std::size_t>(it->second.device)] -= bytes;
  r.total_bytes -= bytes;
  // A block too large for the quarantine goes back to the heap at once, so the time to fill it is
  // saved.
  if (poison_enabled.load(std::memory_order_relaxed) && bytes <= quarantine_max_bytes) {
    std::memset(p, poison_byte, bytes);
  }
  quarantine(r, p, bytes, to_delete);
  return r.blocks.erase(it);
}

// Releases the block starting at `p` if it is of the wanted kind (pinned host
// memory or not); false if there is no such block.
bool release(void* p, bool pinned) {
  auto& r = registry();
  std::vector<void*> to_delete;
  {
    std::unique_lock<std::shared_mutex> g(r.lock);
    // An exact lookup by start address: a pointer into the middle of a block is refused, and so is
    // a second release, since the first took the entry out. A refusal for the wrong kind leaves
    // the block live.
    auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == r.blocks.end() || (it->second.kind == memory_kind::pinned_host) != pinned) return false;
    retire(r, it, to_delete);
  }
  release_blocks(to_delete);
  return true;
}

}  // namespace

bool set_device_count(int count) {
  // The per-device arrays hold max_devices elements, so an accepted count keeps every selectable
  // device inside them.
  if (count < 1 || count > max_devices) return false;
  std::lock_guard<std::mutex> g(device_lock);
  emulated_devices = count;
  return true;
}

int device_count() {
  std::lock_guard<std::mutex> g(device_lock);
  return emulated_devices;
}

void inject_fault(fault_site site, int nth, cudaError_t error) {
  const auto i = static_cast<std::size_t>(site);
  if (i >= site_count || nth < 1) return;
  // nth is counted from now: after 5 calls to the site, nth = 2 plans the fault for call 7, and
  // nth = 1 means the very next call.
  faults.pending[i].emplace(faults.calls[i] + static_cast<std::uint64_t>(nth), error);
}

void inject_fault(fault_site site, int nth) { inject_fault(site, nth, default_fault_error(site)); }

// The call counts stay, so a later inject_fault carries on from them and call_count does not go
// back.
void clear_faults() {
  for (auto& p : faults.pending) p.clear();
}

// Gives the calling thread's passes through consume_fault, including calls that were then refused.
// A site out of range gives 0.
std::uint64_t call_count(fault_site site) {
  const auto i = static_cast<std::size_t>(site);
  return i < site_count ? faults.calls[i] : 0;
}

// Covers all devices and kinds, pinned host memory too, but not quarantined blocks, which have
// already left the map.
std::size_t live_allocations() {
  auto& r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  return r.blocks.size();
}

std::size_t live_bytes() {
  auto& r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  return r.total_bytes;
}

std::size_t device_capacity() {
  // Worked out once, on first use. Each device gets the full amount, so several devices together
  // can offer more than there is: on a machine with 16 GiB, each has 8 GiB.
  static const std::size_t capacity = physical_memory() / 2;
  return capacity;
}

bool in_kernel() { return kernel_depth > 0; }

void set_poison(bool on) { poison_enabled.store(on); }
bool poison() { return poison_enabled.load(); }

namespace detail {

// Records the error for the calling thread only and hands it back, so a caller can record and
// return it in one statement. The device's sticky error is not touched.
cudaError_t fail(cudaError_t e) {
  last_error = e;
  return e;
}

cudaError_t consume_fault(fault_site site) {
  const auto i = static_cast<std::size_t>(site);
  // The call is counted before the lookup, so the first call is number 1. A planned fault fires
  // once: its entry is erased as it is returned.
  const std::uint64_t n = ++faults.calls[i];
  auto& pend = faults.pending[i];
  auto it = pend.find(n);
  if (it == pend.end()) return cudaSuccess;
  const cudaError_t e = it->second;
  pend.erase(it);
  return e;
}

int current_device() { return current_device_index; }

// Switches the device for this thread only. Scopes can nest, since each one puts back the device
// it found.
device_scope::device_scope(int device) : saved_(current_device_index) { current_device_index = device; }
device_scope::~device_scope() { current_device_index = saved_; }

// Reads the sticky error of the thread's current device. After a switch to another device, that
// device's state is what counts.
cudaError_t device_guard() {
  return static_cast<cudaError_t>(
      sticky[static_cast<std::size_t>(current_device_index)].load(std::memory_order_acquire));
}

void clear_sticky_error(int device) { sticky[static_cast<std::size_t>(device)].store(cudaSuccess); }

// The injected fault comes first, and the call is counted even when the device has already failed,
// so call numbers do not depend on the device's state.
cudaError_t call_gate(fault_site site) {
  if (const cudaError_t injected = consume_fault(site)) return injected;
  return device_guard();
}

// Pinned host blocks allocated while this device was current go as well. retire erases the entry
// and returns the next one, so the loop must not advance the old iterator.
void release_device_memory(int device) {
  auto& r = registry();
  std::vector<void*> to_delete;
  {
    std::unique_lock<std::shared_mutex> g(r.lock);
    for (auto it = r.blocks.begin(); it != r.blocks.end();) {
      it = it->second.device == device ? retire(r, it, to_delete) : std::next(it);
    }
  }
  release_blocks(to_delete);
}

void enter_kernel() { ++kernel_depth; }
void leave_kernel() { --kernel_depth; }

cudaError_t launch_precondition() { return device_guard(); }
void set_last_error(cudaError_t e) { fail(e); }
void set_sticky_error(cudaError_t e) {
  if (e == cudaSuccess) return;
  int expected = cudaSuccess;
  sticky[static_cast<std::size_t>(current_device_index)].compare_exchange_strong(expected, e);  // the first fault stays
  // A later error still becomes this thread's last_error, but cudaGetLastError and
  // cudaPeekAtLastError report the sticky one ahead of it.
  fail(e);
}
std::size_t shared_memory_per_block() { return 48 * 1024; }

bool begin_grid_stride_launch(const dim3& grid, const dim3& block) {
  // Only one-dimensional launches pass, and their thread total must fit a signed 32-bit number: a
  // grid of 65536 with blocks of 32768 gives 2147483648, one too many. The 1ULL keeps that product
  // from wrapping in a narrower type.
  if (grid.y != 1 || grid.z != 1 || block.y != 1 || block.z != 1 ||
      1ULL * grid.x * block.x > 2147483647ULL) {
    // A failed device reports its own error first, as every launch does.
    const cudaError_t sticky = launch_precondition();
    fail(sticky != cudaSuccess ? sticky : cudaErrorInvalidConfiguration);
    return false;
  }
  // The gate every launch passes: the device's failure, the shape, the
  // default stream and the injected launch fault.
  return begin_kernel_launch(grid, block, 0, nullptr);
}

namespace {

// Both directions of a symbol copy; the variable (`symbol_bytes` long) is
// `dst` when `to_symbol`, else `src`. Its side needs no check, it is the
// variable itself; the other side is checked as device memory for a
// device-to-device copy and as host memory otherwise.
cudaError_t symbol_copy(bool to_symbol, void* dst, const void* src, std::size_t symbol_bytes, std::size_t bytes,
                        std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async) {
  if (const cudaError_t e = call_gate(fault_site::memcpy)) return fail(e);
  const cudaMemcpyKind with_host = to_symbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
  // The host direction must match the side the variable is on: a copy to a symbol accepts
  // cudaMemcpyHostToDevice and refuses cudaMemcpyDeviceToHost, and a copy from one the reverse.
  if (kind != with_host && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
    return fail(cudaErrorInvalidMemcpyDirection);
  }
  // The offset is tested first so that the subtraction cannot wrap. In a symbol of 100 bytes,
  // offset 60 leaves 40, so 50 bytes are refused.
  if (offset > symbol_bytes || bytes > symbol_bytes - offset) return fail(cudaErrorInvalidValue);
  if (bytes == 0) return cudaSuccess;
  if ((to_symbol ? src : dst) == nullptr) return fail(cudaErrorInvalidValue);
  // The offset is into the variable, so only its pointer moves; the caller's pointer is used as
  // given.
  if (to_symbol) {
    dst = static_cast<char*>(dst) + offset;
  } else {
    src = static_cast<const char*>(src) + offset;
  }
  // This kind only steers direction_ok. A device-to-device copy into the symbol is checked as
  // device-to-host: src must be live device memory, while the variable on the other side is not
  // required to be a registered block. The copy itself is the same for every kind.
  const cudaMemcpyKind checked_as = kind != cudaMemcpyDeviceToDevice ? cudaMemcpyHostToHost
                                    : to_symbol                      ? cudaMemcpyDeviceToHost
                                                                     : cudaMemcpyHostToDevice;
  // Everything is captured by value, with the offset already applied, since a queued copy may run
  // after this function has returned.
  auto copy = [dst, src, bytes, checked_as] { return checked_copy(dst, src, bytes, checked_as); };
  if (async) return enqueue_checked(stream, copy);
  wait_for_legacy_streams(current_device());
  const cudaError_t e = copy();
  return e == cudaSuccess ? e : fail(e);
}

}  // namespace

cudaError_t copy_to_symbol(void* symbol, std::size_t symbol_bytes, const void* src, std::size_t bytes,
                           std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async) {
  return symbol_copy(true, symbol, src, symbol_bytes, bytes, offset, kind, stream, async);
}

cudaError_t copy_from_symbol(void* dst, const void* symbol, std::size_t symbol_bytes, std::size_t bytes,
                             std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async) {
  return symbol_copy(false, dst, symbol, symbol_bytes, bytes, offset, kind, stream, async);
}

cudaError_t symbol_query(const void* out) { return out == nullptr ? fail(cudaErrorInvalidValue) : cudaSuccess; }

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

using namespace dovidad::hostrt;
using dovidad::hostrt::detail::fail;
using dovidad::hostrt::detail::call_gate;
using dovidad::hostrt::detail::consume_fault;
using dovidad::hostrt::detail::device_guard;

namespace {

// Checks common to every copy; cudaSuccess if the copy may go on.
cudaError_t copy_preconditions(cudaMemcpyKind kind) {
  // The gate comes before the direction test, so a call refused for its direction still uses up a
  // call number.
  if (const cudaError_t e = call_gate(fault_site::memcpy)) return e;
  // Relies on the kinds being numbered without gaps from cudaMemcpyHostToHost to
  // cudaMemcpyDefault.
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
  return cudaSuccess;
}

cudaError_t pitch_preconditions(const void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                                std::size_t width, std::size_t height) {
  // An empty area is accepted whatever its pitches and pointers. Success therefore does not mean
  // there is something to copy: callers must test for an empty area themselves before
  // pitched_span, which needs a row.
  if (width == 0 || height == 0) return cudaSuccess;
  // With a pitch below the width, each row would run into the next one.
  if (width > dpitch || width > spitch) return cudaErrorInvalidPitchValue;
  if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
  return cudaSuccess;
}

}  // namespace

cudaError_t cudaMalloc(void** devptr, std::size_t bytes) { return allocate(devptr, bytes, memory_kind::device); }

cudaError_t cudaMallocManaged(void** devptr, std::size_t bytes, unsigned int flags) {
  // A call with bad flags is refused before allocate and so does not count as a malloc call.
  // Accepted flags make no difference to the memory.
  if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost) return fail(cudaErrorInvalidValue);
  return allocate(devptr, bytes, memory_kind::managed);
}

cudaError_t cudaMallocHost(void** ptr, std::size_t bytes) { return allocate(ptr, bytes, memory_kind::pinned_host); }

cudaError_t cudaHostAlloc(void** ptr, std::size_t bytes, unsigned int flags) {
  // Accepts combinations of the low three bits only. They change nothing further: the block is of
  // the same kind as one from cudaMallocHost.
  if ((flags & ~0x7u) != 0) return fail(cudaErrorInvalidValue);
  return allocate(ptr, bytes, memory_kind::pinned_host);
}

cudaError_t cudaMallocPitch(void** devptr, std::size_t* pitch, std::size_t width, std::size_t height) {
  // Both pointers are tested before anything is allocated, so a null pitch cannot leave the caller
  // with a block and no row size.
  if (devptr == nullptr || pitch == nullptr) return fail(cudaErrorInvalidValue);
  // Keeps the rounding on the next line from overflowing.
  if (width > SIZE_MAX - pitch_alignment) return fail(cudaErrorMemoryAllocation);
  // Rounds up to a whole multiple: a width of 1000 gives 1511 / 512 * 512 = 1024, while 512 stays
  // 512.
  const std::size_t row = (width + pitch_alignment - 1) / pitch_alignment * pitch_alignment;
  // The height test avoids dividing by zero; the division finds a total size that would not fit.
  if (height != 0 && row > SIZE_MAX / height) return fail(cudaErrorMemoryAllocation);
  // A width or height of zero makes the size zero, which gives a null pointer and success, and the
  // pitch is still set. On failure the pitch is left as it was.
  const cudaError_t e = allocate(devptr, row * height, memory_kind::device);
  if (e == cudaSuccess) *pitch = row;
  return e;
}

cudaError_t cudaFree(void* devptr) {
  if (const cudaError_t e = call_gate(fault_site::free)) return fail(e);
  if (devptr == nullptr) return cudaSuccess;
  // As on a GPU, a release waits for the device's queued work first.
  detail::run_device_streams(detail::current_device());
  // A pinned host block fails here too and stays allocated; it has to go through cudaFreeHost.
  if (!release(devptr, false)) return fail(cudaErrorInvalidDevicePointer);
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) {
  if (const cudaError_t e = call_gate(fault_site::free)) return fail(e);
  if (ptr == nullptr) return cudaSuccess;
  detail::run_device_streams(detail::current_device());
  // The counterpart of cudaFree, for pinned blocks only. Device memory, unknown addresses and
  // repeated releases give cudaErrorInvalidValue here rather than cudaErrorInvalidDevicePointer.
  if (!release(ptr, true)) return fail(cudaErrorInvalidValue);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  if (const cudaError_t e = copy_preconditions(kind)) return fail(e);
  if (bytes == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
  // The wait comes before checked_copy takes the registry lock, because queued copies and fills
  // take the same lock when they run.
  detail::wait_for_legacy_streams(detail::current_device());
  if (const cudaError_t e = checked_copy(dst, src, bytes, kind)) return fail(e);
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind, cudaStream_t stream) {
  if (const cudaError_t e = copy_preconditions(kind)) return fail(e);
  if (const cudaError_t e = detail::check_stream(stream)) return fail(e);
  if (bytes == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
  {
    // Refused at once if already invalid; checked again when the copy runs.
    auto& r = registry();
    // The braces end this hold of the lock before the copy is queued, since checked_copy takes the
    // lock again itself.
    std::shared_lock<std::shared_mutex> g(r.lock);
    if (!direction_ok(r, dst, src, bytes, bytes, kind)) return fail(cudaErrorInvalidValue);
  }
  return detail::enqueue_checked(stream, [=] { return checked_copy(dst, src, bytes, kind); });
}

cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                         std::size_t height, cudaMemcpyKind kind) {
  if (const cudaError_t e = copy_preconditions(kind)) return fail(e);
  if (const cudaError_t e = pitch_preconditions(dst, dpitch, src, spitch, width, height)) return fail(e);
  // pitch_preconditions reports success for an empty area, so it has to be caught here, before the
  // height reaches pitched_span.
  if (width == 0 || height == 0) return cudaSuccess;
  detail::wait_for_legacy_streams(detail::current_device());
  if (const cudaError_t e = checked_copy_2d(dst, dpitch, src, spitch, width, height, kind)) return fail(e);
  return cudaSuccess;
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch, std::size_t width,
                              std::size_t height, cudaMemcpyKind kind, cudaStream_t stream) {
  if (const cudaError_t e = copy_preconditions(kind)) return fail(e);
  if (const cudaError_t e = detail::check_stream(stream)) return fail(e);
  if (const cudaError_t e = pitch_preconditions(dst, dpitch, src, spitch, width, height)) return fail(e);
  if (width == 0 || height == 0) return cudaSuccess;
  // Unlike in cudaMemcpyAsync, the ranges are checked only when the copy runs, inside
  // checked_copy_2d. Pitches and null pointers have been refused above, at the call itself.
  return detail::enqueue_checked(
      stream, [=] { return checked_copy_2d(dst, dpitch, src, spitch, width, height, kind); });
}

cudaError_t cudaMemset(void* devptr, int value, std::size_t bytes) {
  if (const cudaError_t e = call_gate(fault_site::memset)) return fail(e);
  if (bytes == 0) return cudaSuccess;
  detail::wait_for_legacy_streams(detail::current_device());
  // Null needs no test of its own: it lies in no live block, so the check inside checked_fill
  // refuses it.
  if (const cudaError_t e = checked_fill(devptr, value, bytes)) return fail(e);
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* devptr, int value, std::size_t bytes, cudaStream_t stream) {
  if (const cudaError_t e = call_gate(fault_site::memset)) return fail(e);
  if (const cudaError_t e = detail::check_stream(stream)) return fail(e);
  if (bytes == 0) return cudaSuccess;
  {
    auto& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    // Checked now so that a bad range is reported by this call, and again in checked_fill, since
    // the block may be released before the fill runs.
    if (!side_ok(r, devptr, bytes, true)) return fail(cudaErrorInvalidValue);
  }
  return detail::enqueue_checked(stream, [=] { return checked_fill(devptr, value, bytes); });
}

cudaError_t cudaMemset2D(void* devptr, std::size_t pitch, int value, std::size_t width, std::size_t height) {
  if (const cudaError_t e = call_gate(fault_site::memset)) return fail(e);
  if (width == 0 || height == 0) return cudaSuccess;
  // The pitch is tested before the pointer, so a call with both wrong gives
  // cudaErrorInvalidPitchValue.
  if (width > pitch) return fail(cudaErrorInvalidPitchValue);
  std::size_t span = 0;
  if (devptr == nullptr || !pitched_span(pitch, width, height, &span)) return fail(cudaErrorInvalidValue);
  detail::wait_for_legacy_streams(detail::current_device());
  auto& r = registry();
  // Held across all the rows, so the block cannot be released halfway through. It is taken only
  // after the wait above, as queued copies and fills need it too.
  std::shared_lock<std::shared_mutex> g(r.lock);
  if (!side_ok(r, devptr, span, true)) return fail(cudaErrorInvalidValue);
  // Only the first width bytes of each row are written; the padding up to the pitch keeps its
  // contents.
  for (std::size_t row = 0; row < height; ++row) std::memset(static_cast<char*>(devptr) + row * pitch, value, width);
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  if (const cudaError_t e = call_gate(fault_site::synchronize)) return fail(e);
  const int dev = detail::current_device();
  // Queued work runs first, since its errors show only afterwards. A device fault is returned
  // ahead of stream errors, and take_stream_errors is then not called.
  detail::run_device_streams(dev);
  if (const cudaError_t s = device_guard()) return fail(s);  // a queued kernel faulted
  if (const cudaError_t e = detail::take_stream_errors(dev)) return fail(e);
  return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
  const int dev = detail::current_device();
  // The streams are reset before the memory goes, since work queued on them can name blocks that
  // are about to be released.
  detail::reset_streams(dev);
  detail::release_device_memory(dev);
  detail::clear_sticky_error(dev);
  // Clears the calling thread's error only; other threads keep theirs. Planned faults and call
  // counts also survive a reset.
  last_error = cudaSuccess;
  return cudaSuccess;
}

// A device fault is reported by every later call, and reading it does not
// clear it: only cudaDeviceReset does.
cudaError_t cudaGetLastError() {
  const cudaError_t e = last_error;
  // The thread's own error is dropped even when the device fault is returned in its place.
  last_error = cudaSuccess;
  if (const cudaError_t s = device_guard()) return s;
  return e;
}

cudaError_t cudaPeekAtLastError() {
  // Uses the same order as cudaGetLastError, device fault first, but leaves last_error in place,
  // so repeated peeks give the same answer until another call changes it.
  if (const cudaError_t s = device_guard()) return s;
  return last_error;
}

const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInitializationError: return "cudaErrorInitializationError";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidPitchValue: return "cudaErrorInvalidPitchValue";
    case cudaErrorInvalidSymbol: return "cudaErrorInvalidSymbol";
    case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorInsufficientDriver: return "cudaErrorInsufficientDriver";
    case cudaErrorInvalidDeviceFunction: return "cudaErrorInvalidDeviceFunction";
    case cudaErrorNoDevice: return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorInvalidResourceHandle: return "cudaErrorInvalidResourceHandle";
    case cudaErrorNotReady: return "cudaErrorNotReady";
    case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    case cudaErrorLaunchOutOfResources: return "cudaErrorLaunchOutOfResources";
    case cudaErrorAssert: return "cudaErrorAssert";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
    case cudaErrorNotSupported: return "cudaErrorNotSupported";
    case cudaErrorUnknown: return "cudaErrorUnknown";
  }
  return "unrecognized error code";  // what the CUDA runtime gives for a code it does not know
}

// The CUDA runtime's own descriptions.
const char* cudaGetErrorString(cudaError_t error) {
  // A new error code needs a case both here and in cudaGetErrorName; without one it falls through
  // to the text at the end.
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidPitchValue: return "invalid pitch argument";
    case cudaErrorInvalidSymbol: return "invalid device symbol";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    case cudaErrorAssert: return "device-side assert triggered";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorNotSupported: return "operation not supported";
    case cudaErrorUnknown: return "unknown error";
  }
  return "unrecognized error code";
}

cudaError_t cudaGetDeviceCount(int* count) {
  // There is no gate here, so the count can be read while the current device is in a failed state,
  // and no fault site counts the call.
  if (count == nullptr) return fail(cudaErrorInvalidValue);
  *count = device_count();
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return fail(cudaErrorInvalidValue);
  *device = current_device_index;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  // Uses consume_fault rather than call_gate, so a thread can still move away from a device that
  // has failed.
  const cudaError_t injected = consume_fault(fault_site::set_device);
  if (injected != cudaSuccess) return fail(injected);
  // A refused number leaves the current device as it was. The selection below applies to the
  // calling thread only.
  if (device < 0 || device >= device_count()) return fail(cudaErrorInvalidDevice);
  current_device_index = device;
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free_bytes, std::size_t* total_bytes) {
  if (free_bytes == nullptr || total_bytes == nullptr) return fail(cudaErrorInvalidValue);
  if (const cudaError_t s = device_guard()) return fail(s);
  auto& r = registry();
  // The free figure leaves out pinned host memory. Quarantined blocks count as free although the
  // heap has not got them back, because retire has already taken them off the device's total.
  std::shared_lock<std::shared_mutex> g(r.lock);
  *total_bytes = device_capacity();
  *free_bytes = device_capacity() - r.used[static_cast<std::size_t>(current_device_index)];
  return cudaSuccess;
}

namespace {

// The emulated device: the limits the launch path enforces, one
// multiprocessor per pool thread, and the compute capability of the oldest
// architecture current nvcc compiles for.
cudaDeviceProp emulated_properties(int device) {
  // The braces give fields not set below, such as integrated, a defined value, so that reading
  // them as attributes is valid.
  cudaDeviceProp p{};
  std::snprintf(p.name, sizeof p.name, "dovidad host runtime device %d", device);
  p.totalGlobalMem = device_capacity();
  // Comes from the same function begin_kernel_launch checks against, so the reported and the
  // enforced limit agree: 48 * 1024 = 49152 bytes.
  p.sharedMemPerBlock = detail::shared_memory_per_block();
  p.regsPerBlock = 65536;
  p.warpSize = 32;
  // The largest signed 32-bit number, so the cast to int in cudaDeviceGetAttribute loses nothing.
  p.memPitch = 2147483647;
  using limits = detail::launch_limits;
  p.maxThreadsPerBlock = limits::block_threads;
  p.maxThreadsDim[0] = limits::block_x;
  p.maxThreadsDim[1] = limits::block_y;
  p.maxThreadsDim[2] = limits::block_z;
  p.maxGridSize[0] = static_cast<int>(limits::grid_x);
  p.maxGridSize[1] = limits::grid_y;
  p.maxGridSize[2] = limits::grid_z;
  p.totalConstMem = 65536;
  p.major = 7;
  p.minor = 5;
  p.textureAlignment = 512;
  p.multiProcessorCount = static_cast<int>(detail::pool_width());
  p.canMapHostMemory = 1;
  p.concurrentKernels = 1;
  // This and the name are the only properties set from the device number; the other assignments do
  // not depend on it.
  p.pciBusID = device;
  p.asyncEngineCount = 1;
  p.unifiedAddressing = 1;
  p.memoryBusWidth = 64;
  p.l2CacheSize = 4 << 20;
  p.maxThreadsPerMultiProcessor = 1024;
  p.sharedMemPerMultiprocessor = detail::shared_memory_per_block();
  p.regsPerMultiprocessor = 65536;
  p.managedMemory = 1;
  p.concurrentManagedAccess = 1;
  p.sharedMemPerBlockOptin = detail::shared_memory_per_block();
  p.maxBlocksPerMultiProcessor = 1;
  return p;
}

}  // namespace

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return fail(cudaErrorInvalidValue);
  // A null pointer is refused before the call is counted. device_guard is not consulted, so a
  // device that has failed can still be described.
  const cudaError_t injected = consume_fault(fault_site::device_query);
  if (injected != cudaSuccess) return fail(injected);
  if (device < 0 || device >= device_count()) return fail(cudaErrorInvalidDevice);
  *prop = emulated_properties(device);
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  if (value == nullptr) return fail(cudaErrorInvalidValue);
  const cudaError_t injected = consume_fault(fault_site::device_query);
  if (injected != cudaSuccess) return fail(injected);
  if (device < 0 || device >= device_count()) return fail(cudaErrorInvalidDevice);
  // Reads from the same structure cudaGetDeviceProperties returns, so the two queries agree. A new
  // attribute needs its property set in emulated_properties as well as a case below.
  const cudaDeviceProp p = emulated_properties(device);
  switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock: *value = p.maxThreadsPerBlock; break;
    case cudaDevAttrMaxBlockDimX: *value = p.maxThreadsDim[0]; break;
    case cudaDevAttrMaxBlockDimY: *value = p.maxThreadsDim[1]; break;
    case cudaDevAttrMaxBlockDimZ: *value = p.maxThreadsDim[2]; break;
    case cudaDevAttrMaxGridDimX: *value = p.maxGridSize[0]; break;
    case cudaDevAttrMaxGridDimY: *value = p.maxGridSize[1]; break;
    case cudaDevAttrMaxGridDimZ: *value = p.maxGridSize[2]; break;
    case cudaDevAttrMaxSharedMemoryPerBlock: *value = static_cast<int>(p.sharedMemPerBlock); break;
    case cudaDevAttrTotalConstantMemory: *value = static_cast<int>(p.totalConstMem); break;
    case cudaDevAttrWarpSize: *value = p.warpSize; break;
    case cudaDevAttrMaxPitch: *value = static_cast<int>(p.memPitch); break;
    case cudaDevAttrMaxRegistersPerBlock: *value = p.regsPerBlock; break;
    case cudaDevAttrMultiProcessorCount: *value = p.multiProcessorCount; break;
    case cudaDevAttrIntegrated: *value = p.integrated; break;
    case cudaDevAttrCanMapHostMemory: *value = p.canMapHostMemory; break;
    case cudaDevAttrConcurrentKernels: *value = p.concurrentKernels; break;
    case cudaDevAttrL2CacheSize: *value = p.l2CacheSize; break;
    case cudaDevAttrMaxThreadsPerMultiProcessor: *value = p.maxThreadsPerMultiProcessor; break;
    case cudaDevAttrUnifiedAddressing: *value = p.unifiedAddressing; break;
    case cudaDevAttrComputeCapabilityMajor: *value = p.major; break;
    case cudaDevAttrComputeCapabilityMinor: *value = p.minor; break;
    case cudaDevAttrMaxSharedMemoryPerMultiprocessor: *value = static_cast<int>(p.sharedMemPerMultiprocessor); break;
    case cudaDevAttrManagedMemory: *value = p.managedMemory; break;
    case cudaDevAttrConcurrentManagedAccess: *value = p.concurrentManagedAccess; break;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin: *value = static_cast<int>(p.sharedMemPerBlockOptin); break;
    // An attribute without a case is refused, and the caller's value is left untouched.
    default: return fail(cudaErrorInvalidValue);
  }
  return cudaSuccess;
}
