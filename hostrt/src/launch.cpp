// The checks every kernel launch makes before it runs anything, and the
// dynamic shared memory of its blocks.
#include <cstdlib>
#include <new>
#include <vector>

#include "dovidad/hostrt/cuda_runtime.hpp"
#include "runtime_state.hpp"

namespace dovidad {
namespace hostrt {
namespace detail {
namespace {

bool shape_ok(const dim3& grid, const dim3& block) {
  using limits = launch_limits;
  // The leading 1ULL makes the whole product 64-bit. A block must pass both the per-axis limits
  // and the limit on this product.
  const unsigned long long threads = 1ULL * block.x * block.y * block.z;
  return block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= limits::block_x && block.y <= limits::block_y &&
         block.z <= limits::block_z && threads <= limits::block_threads && grid.x >= 1 && grid.y >= 1 &&
         grid.z >= 1 && grid.x <= limits::grid_x && grid.y <= limits::grid_y && grid.z <= limits::grid_z;
}

struct shared_buffer {
  void* memory = nullptr;
  std::size_t bytes = 0;
  shared_buffer() = default;
  // The source gives up its pointer, or its destructor would free the block when the vector grows.
  // The block itself does not move, so outer leases stay valid.
  shared_buffer(shared_buffer&& other) noexcept : memory(other.memory), bytes(other.bytes) {
    other.memory = nullptr;
    other.bytes = 0;
  }
  shared_buffer(const shared_buffer&) = delete;
  ~shared_buffer() { std::free(memory); }
};

// One buffer per nesting level of launches on this OS thread.
thread_local std::vector<shared_buffer> shared_buffers;
thread_local std::size_t shared_depth = 0;

}  // namespace

// Keeps the first error found, so a launch refused by an earlier check does not count as a launch
// call for injected faults.
bool begin_kernel_launch(const dim3& grid, const dim3& block, std::size_t shared_bytes, cudaStream_t stream) {
  cudaError_t e = launch_precondition();
  if (e == cudaSuccess && !shape_ok(grid, block)) e = cudaErrorInvalidConfiguration;
  if (e == cudaSuccess && shared_bytes > shared_memory_per_block()) e = cudaErrorInvalidValue;
  if (e == cudaSuccess) e = check_stream(stream);
  if (e == cudaSuccess) e = consume_fault(fault_site::launch);
  if (e != cudaSuccess) {
    fail(e);
    return false;
  }
  return true;
}

dynamic_shared_lease::dynamic_shared_lease(std::size_t bytes) {
  if (bytes == 0) return;
  try {
    if (shared_depth == shared_buffers.size()) shared_buffers.emplace_back();
  } catch (const std::bad_alloc&) {
    return;
  }
  shared_buffer& buf = shared_buffers[shared_depth];
  if (buf.bytes < bytes) {
    std::free(buf.memory);
    // Zeroed first, so that a failed allocation leaves an empty buffer rather than one claiming
    // its old size.
    buf.bytes = 0;
    // aligned_alloc takes a multiple of the alignment: 20 bytes give 35 / 16 * 16 = 32.
    const std::size_t rounded = (bytes + 15) / 16 * 16;
    buf.memory = std::aligned_alloc(16, rounded);
    if (buf.memory == nullptr) return;
    buf.bytes = rounded;
  }
  memory_ = buf.memory;
  leased_ = true;
  ++shared_depth;
}

dynamic_shared_lease::~dynamic_shared_lease() {
  // A lease that got no buffer did not raise the depth, so it must not lower it.
  if (leased_) --shared_depth;
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad
