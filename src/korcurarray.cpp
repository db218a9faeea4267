// Host side of curarray<T>: the device copy, the transfers and the self-check.
//
// Ownership rules that keep every failure recoverable:
//   * a->devarrays[j] is the host's record of sub-array j's device storage and
//     the only thing ever released through cudaFree for it; a failed release
//     keeps the record, so a later transfer or the destructor retries it;
//   * the device copy is one allocation holding the object and its two
//     tables, so removing it needs no read of device memory, and the tables
//     are always written together in one copy;
//   * device storage is released only while no device table refers to it.
#include "dovidad/korcurarray.hpp"
#include "dovidad/last_error.hpp"
#include "dovidad/detail/device_images.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace dovidad {
namespace {

// Where the parts of a device copy for n sub-arrays lie in its allocation:
// the object, its table of n device pointers, then its table of n lengths.
template <typename T>
struct copy_layout {
  std::size_t pointers;  // offset of the pointer table
  std::size_t lengths;   // offset of the length table
  std::size_t tables;    // bytes of both tables
  std::size_t total;     // bytes of the allocation
  explicit copy_layout(int n) {
    const std::size_t count = static_cast<std::size_t>(n);
    pointers = (sizeof(curarray<T>) + alignof(T*) - 1) / alignof(T*) * alignof(T*);
    lengths = pointers + count * sizeof(T*);
    tables = count * (sizeof(T*) + sizeof(int));
    total = pointers + tables;
  }
};

// A host image of a whole device copy, laid out as copy_layout says: the
// object's image, then the two tables.
template <typename T>
class copy_image {
  static_assert(detail::curarray_image_matches<T>(), "curarray_image must have the size and member offsets of curarray");

 public:
  explicit copy_image(const copy_layout<T>& layout)
      : layout_(layout), bytes_(new (std::nothrow) unsigned char[layout.total]) {}
  copy_image(const copy_image&) = delete;
  copy_image& operator=(const copy_image&) = delete;

  bool allocated() const { return bytes_ != nullptr; }
  detail::curarray_image<T>& object() { return object_; }
  T** pointers() { return reinterpret_cast<T**>(bytes_.get() + layout_.pointers); }
  int* lengths() { return reinterpret_cast<int*>(bytes_.get() + layout_.lengths); }

  // Fills in the object as the device copy of a: its own tables, no host
  // pointers.
  void set_object(const curarray<T>* a) {
    unsigned char* base = reinterpret_cast<unsigned char*>(a->devptr);
    object_.device = a->device;
    object_.devptr = nullptr;
    object_.N = a->N;
    object_.Narr = reinterpret_cast<int*>(base + layout_.lengths);
    object_.hostarrays = nullptr;
    object_.devarrays = reinterpret_cast<T**>(base + layout_.pointers);
  }

  bool read_object(const curarray<T>* a) {
    return cudaMemcpy(&object_, a->devptr, sizeof(curarray<T>), cudaMemcpyDeviceToHost) == cudaSuccess;
  }
  bool read_tables(const curarray<T>* a) {
    return cudaMemcpy(bytes_.get() + layout_.pointers, device_bytes(a) + layout_.pointers, layout_.tables,
                      cudaMemcpyDeviceToHost) == cudaSuccess;
  }
  bool write_tables(const curarray<T>* a) {
    return cudaMemcpy(device_bytes(a) + layout_.pointers, bytes_.get() + layout_.pointers, layout_.tables,
                      cudaMemcpyHostToDevice) == cudaSuccess;
  }
  // The object and both tables in one copy.
  bool write_all(const curarray<T>* a) {
    std::memcpy(bytes_.get(), &object_, sizeof object_);
    return cudaMemcpy(a->devptr, bytes_.get(), layout_.total, cudaMemcpyHostToDevice) == cudaSuccess;
  }

 private:
  static unsigned char* device_bytes(const curarray<T>* a) { return reinterpret_cast<unsigned char*>(a->devptr); }

  copy_layout<T> layout_;
  std::unique_ptr<unsigned char[]> bytes_;
  detail::curarray_image<T> object_{-1, nullptr, 0, nullptr, nullptr, nullptr};
};

// Makes a GPU current for the scope's lifetime, then restores the caller's.
class device_scope {
 public:
  explicit device_scope(int target) {
    restore_ = cudaGetDevice(&saved_) == cudaSuccess;
    switched_ = cudaSetDevice(target) == cudaSuccess;
  }
  ~device_scope() { restore(); }
  device_scope(const device_scope&) = delete;
  device_scope& operator=(const device_scope&) = delete;
  bool switched() const { return switched_; }
  // Makes the caller's GPU current again (once); false if the runtime
  // refused, which leaves the caller on the array's GPU.
  bool restore() {
    if (!restore_) return true;
    restore_ = false;
    return cudaSetDevice(saved_) == cudaSuccess;
  }

 private:
  int saved_ = 0;
  bool restore_ = false;
  bool switched_ = false;
};

// Releases device storage; on failure the address is kept for a retry.
template <typename T>
bool release_device(T*& p) {
  if (p == nullptr) return true;
  if (cudaFree(p) != cudaSuccess) return false;
  p = nullptr;
  return true;
}

// Releases every sub-array's recorded device storage.
template <typename T>
bool release_recorded_storage(curarray<T>* a) {
  bool all = true;
  for (int j = 0; j < a->N; ++j) all = release_device(a->devarrays[j]) && all;
  return all;
}

template <typename T>
bool allocate_device(T** p, int n) {
  if (cudaMalloc(reinterpret_cast<void**>(p), sizeof(T) * static_cast<std::size_t>(n)) == cudaSuccess) return true;
  *p = nullptr;
  return false;
}

template <typename T>
bool copy_to_device(const curarray<T>* a, int j) {
  if (a->hostarrays[j] == nullptr) return true;
  return cudaMemcpy(a->devarrays[j], a->hostarrays[j], sizeof(T) * static_cast<std::size_t>(a->Narr[j]),
                    cudaMemcpyHostToDevice) == cudaSuccess;
}

}  // namespace

// --- The host object ----------------------------------------------------------

template <typename T>
void curarray<T>::release_host_object() {
  if (devptr != nullptr) curarray_device_delete(this);
  device = -1;
  devptr = nullptr;
  for (int j = 0; j < N; ++j) {
    if (devarrays != nullptr) release_device(devarrays[j]);  // storage a failed release left behind
    if (hostarrays != nullptr) delete[] hostarrays[j];
  }
  delete[] Narr;
  delete[] hostarrays;
  delete[] devarrays;
  Narr = nullptr;
  hostarrays = nullptr;
  devarrays = nullptr;
  N = 0;
}

template <typename T>
void curarray<T>::resize(int n) {
  if (n < 0) return;
  std::unique_ptr<int[]> lengths;
  std::unique_ptr<T*[]> host, dev;
  if (n > 0) {
    lengths.reset(new (std::nothrow) int[static_cast<std::size_t>(n)]());
    host.reset(new (std::nothrow) T*[static_cast<std::size_t>(n)]());
    dev.reset(new (std::nothrow) T*[static_cast<std::size_t>(n)]());
    if (!lengths || !host || !dev) return;
  }
  if (N > 0) {
    // The device copy's tables refer to the storage released below.
    if (devptr != nullptr && curarray_device_delete(this) != curarray_ok && devptr != nullptr) return;
    for (int j = 0; j < N; ++j) {
      release_device(devarrays[j]);
      delete[] hostarrays[j];
    }
  }
  delete[] Narr;
  delete[] hostarrays;
  delete[] devarrays;
  Narr = lengths.release();
  hostarrays = host.release();
  devarrays = dev.release();
  N = n;
}

template <typename T>
void curarray<T>::resize_subarray(int j, int n) {
  if (j < 0 || j >= N || n < 0 || n == Narr[j]) return;
  if (n == 0) {
    delete[] hostarrays[j];
    hostarrays[j] = nullptr;
    Narr[j] = 0;
    return;
  }
  T* grown = new (std::nothrow) T[static_cast<std::size_t>(n)];
  if (grown == nullptr) return;
  const int keep = Narr[j] < n ? Narr[j] : n;
  for (int k = 0; k < keep; ++k) grown[k] = hostarrays[j][k];
  for (int k = keep; k < n; ++k) grown[k] = T(0);
  delete[] hostarrays[j];
  hostarrays[j] = grown;
  Narr[j] = n;
}

template class curarray<float>;
template class curarray<double>;
template class curarray<int>;

// --- Transfers ----------------------------------------------------------------

template <typename T>
int curarray_device_delete(curarray<T>* a) {
  if (a == nullptr || a->devptr == nullptr) return curarray_nothing_to_do;
  device_scope scope(a->device);
  // The copy goes first, with its tables, so that no device table refers to
  // storage released after it. If it cannot be released it is kept whole.
  if (cudaFree(a->devptr) != cudaSuccess) return curarray_runtime_error;
  a->devptr = nullptr;
  a->device = -1;
  const bool released = release_recorded_storage(a);
  return scope.restore() && released ? curarray_ok : curarray_runtime_error;
}

template <typename T>
int curarray_device_new(curarray<T>* a) {
  if (a == nullptr) return curarray_nothing_to_do;
  if (a->devptr != nullptr) {
    curarray_device_delete(a);
    if (a->devptr != nullptr) return curarray_runtime_error;
  }
  int current = 0;
  cudaGetDevice(&current);
  const copy_layout<T> layout(a->N);
  copy_image<T> image(layout);
  if (!image.allocated()) return curarray_host_alloc_failed;
  if (cudaMalloc(reinterpret_cast<void**>(&a->devptr), layout.total) != cudaSuccess) {
    a->devptr = nullptr;
    return curarray_runtime_error;
  }
  a->device = current;

  bool all = true;
  for (int j = 0; j < a->N; ++j) {
    image.pointers()[j] = nullptr;
    image.lengths()[j] = 0;
    if (!release_device(a->devarrays[j])) {
      all = false;  // left recorded; a push retries it
      continue;
    }
    if (a->Narr[j] <= 0) continue;
    if (!allocate_device(&a->devarrays[j], a->Narr[j])) {
      all = false;
      continue;
    }
    image.pointers()[j] = a->devarrays[j];
    image.lengths()[j] = a->Narr[j];
    all = copy_to_device(a, j) && all;
  }
  image.set_object(a);
  if (!image.write_all(a)) {
    // An unwritten copy is of no use: take it all back.
    release_recorded_storage(a);
    if (cudaFree(a->devptr) == cudaSuccess) {
      a->devptr = nullptr;
      a->device = -1;
    }
    return curarray_runtime_error;
  }
  return all ? curarray_ok : curarray_runtime_error;
}

namespace {

// The body of curarray_push, run with the array's GPU current.
template <typename T>
int push_with_device(curarray<T>* a, bool switched) {
  // Allocations on another GPU than the array's would break it.
  if (!switched) return curarray_runtime_error;
  const copy_layout<T> layout(a->N);
  copy_image<T> image(layout);
  std::unique_ptr<unsigned char[]> changed(new (std::nothrow) unsigned char[static_cast<std::size_t>(a->N) + 1]());
  std::unique_ptr<T*[]> old_pointers(new (std::nothrow) T*[static_cast<std::size_t>(a->N) + 1]);
  std::unique_ptr<int[]> old_lengths(new (std::nothrow) int[static_cast<std::size_t>(a->N) + 1]);
  if (!image.allocated() || !changed || !old_pointers || !old_lengths) return curarray_host_alloc_failed;
  if (!image.read_object(a)) return curarray_runtime_error;
  if (image.object().N != a->N) return curarray_stale_device_copy;
  if (!image.read_tables(a)) return curarray_runtime_error;

  T** dP = image.pointers();
  int* dN = image.lengths();
  // Sub-arrays whose device storage must be replaced are first detached from
  // the device tables, so that nothing on the device refers to storage while
  // it is released.
  bool any_changed = false;
  for (int j = 0; j < a->N; ++j) {
    if (a->Narr[j] == dN[j] && a->devarrays[j] == dP[j]) continue;
    changed[j] = 1;
    any_changed = true;
    old_pointers[j] = dP[j];
    old_lengths[j] = dN[j];
    dP[j] = nullptr;
    dN[j] = 0;
  }
  if (any_changed && !image.write_tables(a)) return curarray_runtime_error;

  bool all = true;
  for (int j = 0; j < a->N; ++j) {
    if (changed[j]) {
      if (!release_device(a->devarrays[j])) {
        dP[j] = old_pointers[j];  // still there: the device keeps seeing it
        dN[j] = old_lengths[j];
        changed[j] = 0;
        all = false;
        continue;
      }
      if (a->Narr[j] > 0) {
        if (allocate_device(&a->devarrays[j], a->Narr[j])) {
          dP[j] = a->devarrays[j];
          dN[j] = a->Narr[j];
        } else {
          all = false;
        }
      }
    }
    if (a->Narr[j] > 0 && dN[j] == a->Narr[j] && a->devarrays[j] != nullptr) all = copy_to_device(a, j) && all;
  }
  image.set_object(a);
  if (!image.write_all(a)) {
    // The device tables still show the changed sub-arrays detached: release
    // their new storage so that host and device agree they have none.
    for (int j = 0; j < a->N; ++j) {
      if (changed[j]) release_device(a->devarrays[j]);
    }
    return curarray_runtime_error;
  }
  return all ? curarray_ok : curarray_runtime_error;
}

// The body of curarray_pull after the "dbg1" report.
template <typename T>
int pull_with_device(curarray<T>* a) {
  const copy_layout<T> layout(a->N);
  copy_image<T> image(layout);
  const bool object_read = image.allocated() && image.read_object(a);
  cuda_errortrap("dbg2");
  if (!image.allocated()) return curarray_host_alloc_failed;
  if (!object_read) return curarray_runtime_error;
  if (image.object().N != a->N) return curarray_stale_device_copy;
  const bool tables_read = image.read_tables(a);
  cuda_errortrap("dbg3");
  // Adopting a table that was not read would lose every sub-array's storage.
  if (!tables_read) return curarray_runtime_error;

  T** dP = image.pointers();
  int* dN = image.lengths();
  int status = curarray_ok;
  for (int j = 0; j < a->N; ++j) {
    if (a->devarrays[j] != dP[j]) a->devarrays[j] = dP[j];
    if (a->Narr[j] != dN[j]) {
      delete[] a->hostarrays[j];
      a->hostarrays[j] = nullptr;
      a->Narr[j] = 0;
      if (dN[j] <= 0) continue;
      a->hostarrays[j] = new (std::nothrow) T[static_cast<std::size_t>(dN[j])]();
      if (a->hostarrays[j] == nullptr) {
        status = curarray_host_alloc_failed;
        continue;
      }
      a->Narr[j] = dN[j];
    }
    if (a->hostarrays[j] != nullptr && a->devarrays[j] != nullptr) {
      if (cudaMemcpy(a->hostarrays[j], a->devarrays[j], sizeof(T) * static_cast<std::size_t>(dN[j]),
                     cudaMemcpyDeviceToHost) != cudaSuccess) {
        status = curarray_runtime_error;
      }
      char text[48];
      std::snprintf(text, sizeof text, "%d dbg %d", j, a->Narr[j]);
      cuda_errortrap(text);
    }
  }
  return status;
}

}  // namespace

template <typename T>
int curarray_push(curarray<T>* a) {
  detail::begin_operation();
  if (a == nullptr) return curarray_nothing_to_do;
  if (a->devptr == nullptr) return curarray_no_device_copy;
  device_scope scope(a->device);
  int status = push_with_device(a, scope.switched());
  // The caller's GPU comes back before the report, so the report covers a
  // refused switch back too.
  if (!scope.restore()) status = curarray_runtime_error;
  cuda_errortrap("curarray_push cuda error:");
  return status;
}

template <typename T>
int curarray_pull(curarray<T>* a) {
  detail::begin_operation();
  if (a == nullptr) return curarray_nothing_to_do;
  if (a->devptr == nullptr) return curarray_no_device_copy;
  // Pull allocates only host memory and its copies follow the device
  // addresses, so it carries on even if the switch failed.
  device_scope scope(a->device);
  cuda_errortrap("dbg1");
  const int status = pull_with_device(a);
  return scope.restore() ? status : curarray_runtime_error;
}

template int curarray_device_new<float>(curarray<float>*);
template int curarray_push<float>(curarray<float>*);
template int curarray_pull<float>(curarray<float>*);
template int curarray_device_delete<float>(curarray<float>*);
template int curarray_device_new<double>(curarray<double>*);
template int curarray_push<double>(curarray<double>*);
template int curarray_pull<double>(curarray<double>*);
template int curarray_device_delete<double>(curarray<double>*);
template int curarray_device_new<int>(curarray<int>*);
template int curarray_push<int>(curarray<int>*);
template int curarray_pull<int>(curarray<int>*);
template int curarray_device_delete<int>(curarray<int>*);

// --- Self-check ---------------------------------------------------------------

namespace detail {

// Thread I fills sub-arrays I, I + S, ... of the device copy with 0, 1, ...
struct fill_indices_body {
  struct state_type {};
  curarray<int>* d;
  DOVIDAD_HOSTDEVICE int count() const { return d->N; }
  DOVIDAD_HOSTDEVICE state_type start(int) const { return state_type{}; }
  DOVIDAD_HOSTDEVICE void visit(state_type&, int i) const {
    int* values = d->devarrays[i];
    for (int k = 0; k < d->Narr[i]; ++k) values[k] = k;
  }
  DOVIDAD_HOSTDEVICE void finish(state_type&, int) const {}
};

}  // namespace detail

DOVIDAD_KERNEL void test_korcurarray1_kf1(curarray<int>* d) { grid_stride_thread(detail::fill_indices_body{d}); }

int test_korcurarray1() {
  std::printf("test_korcurarray1:\n");
  curarray<int>* q = new (std::nothrow) curarray<int>;
  if (q == nullptr) return cuda_errortrap("debug: error trap 3");
  q->resize(100);
  curarray_device_new(q);
  const cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) print_runtime_error("debug error trap 1: %s\n", cudaGetErrorString(err));

  auto print_sizes = [q] {
    for (int j = 0; j < 5 && j < q->N; ++j) std::printf("array[%d], size %d\n", j, q->Narr[j]);
  };
  for (int j = 0; j < 100; ++j) q->resize_subarray(j, 5);
  curarray_push(q);
  curarray_pull(q);
  cuda_errortrap("debug: error trap 2");
  print_sizes();

  for (int j = 0; j < 100; ++j) {
    q->resize_subarray(j, j % 5);
    cuda_errortrap("debug: error trap resize2");
  }
  curarray_push(q);
  curarray_pull(q);
  // Without a device copy the kernel would only dereference null.
  if (q->devptr != nullptr) DOVIDAD_LAUNCH(test_korcurarray1_kf1, 128, 1)(q->devptr);
  cuda_errortrap("debug: error trap kf1");
  curarray_pull(q);
  cuda_errortrap("debug: error trap pull2");
  print_sizes();

  int saved = 0;
  const bool have_saved = cudaGetDevice(&saved) == cudaSuccess;
  if (q->device >= 0) cudaSetDevice(q->device);
  delete q;
  if (have_saved) cudaSetDevice(saved);
  return cuda_errortrap("debug: error trap 3");
}

}  // namespace dovidad
