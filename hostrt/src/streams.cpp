// Streams and events of the host runtime.
//
// Handles are numbers that are never reused, so a destroyed stream or event
// is recognised as such. Each stream keeps a queue of work in issue order;
// one host thread at a time runs a stream's queue, front first. The default
// stream is the legacy one: queuing on it first runs what the device's
// blocking streams hold, and queuing on a blocking stream first runs what the
// default stream holds, so at most one side ever has work pending.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime_state.hpp"

namespace dovidad {
namespace hostrt {
namespace {

using clock_type = std::chrono::steady_clock;

struct work_item {
  std::uint64_t seq;
  std::function<cudaError_t()> run;
};

struct stream_state {
  int device = 0;
  bool blocking = true;
  bool is_default = false;
  std::recursive_mutex runner;  // held while the queue runs: keeps stream order
  // Guarded by the table lock:
  std::deque<work_item> queue;
  std::uint64_t next_seq = 1;
  cudaError_t pending_error = cudaSuccess;
};

struct event_state {
  int device = 0;
  unsigned flags = 0;
  // Guarded by the table lock:
  bool recorded = false;
  bool complete = true;
  std::uint64_t generation = 0;  // of the latest record
  std::shared_ptr<stream_state> stream;
  std::uint64_t seq = 0;  // of the marker in that stream
  clock_type::time_point when{};
};

struct stream_table {
  std::mutex lock;
  std::map<std::uintptr_t, std::shared_ptr<stream_state>> streams;
  std::map<std::uintptr_t, std::shared_ptr<event_state>> events;
  std::array<std::shared_ptr<stream_state>, max_devices> defaults;
  std::uintptr_t next_handle = 0x1000;  // above the special stream handles 1 and 2
  stream_table() {
    for (int d = 0; d < max_devices; ++d) {
      defaults[static_cast<std::size_t>(d)] = std::make_shared<stream_state>();
      defaults[static_cast<std::size_t>(d)]->device = d;
      defaults[static_cast<std::size_t>(d)]->is_default = true;
    }
  }
};

stream_table& table() {
  static stream_table* t = new stream_table;  // outlives static destructors
  return *t;
}

std::atomic<bool> deferral{false};
// Items queued on any stream and not yet complete: synchronous calls skip
// the stream tables entirely while it is zero.
std::atomic<long> queued_items{0};

std::uintptr_t new_handle(stream_table& t) {
  const std::uintptr_t h = t.next_handle;
  t.next_handle += 0x10;
  return h;
}

bool is_default_handle(cudaStream_t s) {
  const auto h = reinterpret_cast<std::uintptr_t>(s);
  return h == 0 || h == 1 || h == 2;  // 0, cudaStreamLegacy, cudaStreamPerThread
}

// The stream behind a handle, or null. Caller holds the table lock.
std::shared_ptr<stream_state> find_stream(stream_table& t, cudaStream_t s) {
  if (is_default_handle(s)) return t.defaults[static_cast<std::size_t>(detail::current_device())];
  auto it = t.streams.find(reinterpret_cast<std::uintptr_t>(s));
  return it == t.streams.end() ? nullptr : it->second;
}

std::shared_ptr<event_state> find_event(stream_table& t, cudaEvent_t e) {
  auto it = t.events.find(reinterpret_cast<std::uintptr_t>(e));
  return it == t.events.end() ? nullptr : it->second;
}

// Runs the stream's queued items up to and including sequence number `last`.
void run_stream(const std::shared_ptr<stream_state>& st, std::uint64_t last = UINT64_MAX) {
  auto& t = table();
  std::lock_guard<std::recursive_mutex> running(st->runner);
  for (;;) {
    work_item item;
    {
      std::lock_guard<std::mutex> g(t.lock);
      if (st->queue.empty() || st->queue.front().seq > last) return;
      item = std::move(st->queue.front());
      st->queue.pop_front();
    }
    cudaError_t e = cudaSuccess;
    {
      detail::device_scope on(st->device);  // a faulting kernel fails its own device
      e = item.run();
    }
    queued_items.fetch_sub(1, std::memory_order_acq_rel);
    if (e != cudaSuccess) {
      std::lock_guard<std::mutex> g(t.lock);
      if (st->pending_error == cudaSuccess) st->pending_error = e;
    }
  }
}

// The device's streams that pass `pick`, taken under the lock.
template <class Pick>
std::vector<std::shared_ptr<stream_state>> device_streams(int device, Pick pick) {
  auto& t = table();
  std::vector<std::shared_ptr<stream_state>> out;
  std::lock_guard<std::mutex> g(t.lock);
  auto& def = t.defaults[static_cast<std::size_t>(device)];
  if (pick(*def)) out.push_back(def);
  for (auto& [handle, st] : t.streams) {
    if (st->device == device && pick(*st)) out.push_back(st);
  }
  return out;
}

bool nothing_queued() { return queued_items.load(std::memory_order_acquire) == 0; }

void run_all(const std::vector<std::shared_ptr<stream_state>>& streams) {
  for (auto& st : streams) run_stream(st);
}

// Queues `work` on the stream after what it must wait for. `on_queued`, if
// given, learns the item's sequence number under the table lock.
void enqueue(const std::shared_ptr<stream_state>& st, std::function<cudaError_t()> work,
             const std::function<void(std::uint64_t)>& on_queued = nullptr) {
  if (nothing_queued()) {
    // No stream holds work: nothing to wait for.
  } else if (st->is_default) {
    run_all(device_streams(st->device, [](const stream_state& s) { return s.blocking && !s.is_default; }));
  } else if (st->blocking) {
    run_stream(table().defaults[static_cast<std::size_t>(st->device)]);
  }
  {
    std::lock_guard<std::mutex> g(table().lock);
    const std::uint64_t seq = st->next_seq++;
    st->queue.push_back(work_item{seq, std::move(work)});
    queued_items.fetch_add(1, std::memory_order_acq_rel);
    if (on_queued) on_queued(seq);
  }
  if (!deferral.load(std::memory_order_relaxed)) run_stream(st);
}

std::shared_ptr<stream_state> stream_of(cudaStream_t s) {
  std::lock_guard<std::mutex> g(table().lock);
  return find_stream(table(), s);
}

std::shared_ptr<event_state> event_of(cudaEvent_t e) {
  std::lock_guard<std::mutex> g(table().lock);
  return find_event(table(), e);
}

// Runs the stream work an event waits for.
void run_to_event(const std::shared_ptr<event_state>& ev) {
  std::shared_ptr<stream_state> st;
  std::uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> g(table().lock);
    if (!ev->recorded || ev->complete) return;
    st = ev->stream;
    seq = ev->seq;
  }
  run_stream(st, seq);
}

cudaError_t create_event(cudaEvent_t* event, unsigned int flags) {
  if (event == nullptr) return detail::fail(cudaErrorInvalidValue);
  if ((flags & ~0x7u) != 0) return detail::fail(cudaErrorInvalidValue);
  if (const cudaError_t e = detail::call_gate(fault_site::event)) return detail::fail(e);
  auto ev = std::make_shared<event_state>();
  ev->device = detail::current_device();
  ev->flags = flags;
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  const std::uintptr_t h = new_handle(t);
  t.events.emplace(h, std::move(ev));
  *event = reinterpret_cast<cudaEvent_t>(h);
  return cudaSuccess;
}

}  // namespace

void set_stream_deferral(bool on) {
  deferral.store(on);
  if (!on) {
    // Work queued while deferral was on runs now, as if synchronised.
    for (int d = 0; d < max_devices; ++d) run_all(device_streams(d, [](const stream_state&) { return true; }));
  }
}
bool stream_deferral() { return deferral.load(); }

namespace detail {

cudaError_t check_stream(cudaStream_t stream) {
  if (is_default_handle(stream)) return cudaSuccess;  // every device has one: no lookup on a launch's usual path
  return stream_of(stream) ? cudaSuccess : cudaErrorInvalidResourceHandle;
}

bool stream_defers(cudaStream_t) { return deferral.load(std::memory_order_relaxed); }

cudaError_t enqueue_checked(cudaStream_t stream, std::function<cudaError_t()> work) {
  auto st = stream_of(stream);
  if (!st) return fail(cudaErrorInvalidResourceHandle);
  // If the work runs before this returns, its failure is reported here as
  // well as at the next synchronisation.
  auto outcome = std::make_shared<std::atomic<int>>(cudaSuccess);
  enqueue(st, [w = std::move(work), outcome] {
    const cudaError_t e = w();
    outcome->store(e);
    return e;
  });
  const auto e = static_cast<cudaError_t>(outcome->load());
  return e == cudaSuccess ? e : fail(e);
}

void stream_enqueue(cudaStream_t stream, std::function<cudaError_t()> work) {
  enqueue_checked(stream, [w = std::move(work)] {
    const cudaError_t e = w();
    if (e != cudaSuccess) fail(e);  // also the last error of the thread that ran it
    return e;
  });
}

void wait_for_legacy_streams(int device) {
  if (nothing_queued()) return;
  run_all(device_streams(device, [](const stream_state& s) { return s.blocking; }));
}

void run_device_streams(int device) {
  if (nothing_queued()) return;
  run_all(device_streams(device, [](const stream_state&) { return true; }));
}

cudaError_t take_stream_errors(int device) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  cudaError_t first = cudaSuccess;
  auto take = [&first](stream_state& s) {
    if (first == cudaSuccess) first = s.pending_error;
    s.pending_error = cudaSuccess;
  };
  take(*t.defaults[static_cast<std::size_t>(device)]);
  for (auto& [handle, st] : t.streams) {
    if (st->device == device) take(*st);
  }
  return first;
}

void reset_streams(int device) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto& def = *t.defaults[static_cast<std::size_t>(device)];
  queued_items.fetch_sub(static_cast<long>(def.queue.size()), std::memory_order_acq_rel);
  def.queue.clear();
  def.pending_error = cudaSuccess;
  for (auto it = t.streams.begin(); it != t.streams.end();) {
    if (it->second->device == device) {
      queued_items.fetch_sub(static_cast<long>(it->second->queue.size()), std::memory_order_acq_rel);
      it->second->queue.clear();
      it = t.streams.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = t.events.begin(); it != t.events.end();) {
    it = it->second->device == device ? t.events.erase(it) : std::next(it);
  }
}

}  // namespace detail
}  // namespace hostrt
}  // namespace dovidad

using namespace dovidad::hostrt;
using dovidad::hostrt::detail::call_gate;
using dovidad::hostrt::detail::consume_fault;
using dovidad::hostrt::detail::device_guard;
using dovidad::hostrt::detail::fail;

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  if (stream == nullptr) return fail(cudaErrorInvalidValue);
  if (flags != cudaStreamDefault && flags != cudaStreamNonBlocking) return fail(cudaErrorInvalidValue);
  if (const cudaError_t e = call_gate(fault_site::stream)) return fail(e);
  auto st = std::make_shared<stream_state>();
  st->device = detail::current_device();
  st->blocking = flags == cudaStreamDefault;
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  const std::uintptr_t h = new_handle(t);
  t.streams.emplace(h, std::move(st));
  *stream = reinterpret_cast<cudaStream_t>(h);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (const cudaError_t e = call_gate(fault_site::stream)) return fail(e);
  if (is_default_handle(stream)) return fail(cudaErrorInvalidResourceHandle);
  std::shared_ptr<stream_state> st;
  {
    auto& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.streams.find(reinterpret_cast<std::uintptr_t>(stream));
    if (it == t.streams.end()) return fail(cudaErrorInvalidResourceHandle);
    st = std::move(it->second);
    t.streams.erase(it);
  }
  run_stream(st);  // work already queued still completes, as on a GPU
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (const cudaError_t e = call_gate(fault_site::synchronize)) return fail(e);
  auto st = stream_of(stream);
  if (!st) return fail(cudaErrorInvalidResourceHandle);
  run_stream(st);
  if (const cudaError_t s = device_guard()) return fail(s);
  cudaError_t e = cudaSuccess;
  {
    std::lock_guard<std::mutex> g(table().lock);
    e = st->pending_error;
    st->pending_error = cudaSuccess;
  }
  return e == cudaSuccess ? e : fail(e);
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
  if (const cudaError_t e = call_gate(fault_site::stream)) return fail(e);
  auto st = stream_of(stream);
  if (!st) return fail(cudaErrorInvalidResourceHandle);
  std::lock_guard<std::mutex> g(table().lock);
  return st->queue.empty() ? cudaSuccess : cudaErrorNotReady;  // not ready is no error
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  if (const cudaError_t injected = consume_fault(fault_site::stream)) return fail(injected);
  if (flags != 0) return fail(cudaErrorInvalidValue);
  if (const cudaError_t s = device_guard()) return fail(s);
  if (!stream_of(stream)) return fail(cudaErrorInvalidResourceHandle);
  auto ev = event_of(event);
  if (!ev) return fail(cudaErrorInvalidResourceHandle);
  // Later work on the stream must follow the event: run what it waits for.
  run_to_event(ev);
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return create_event(event, cudaEventDefault); }
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) { return create_event(event, flags); }

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  if (const cudaError_t e = call_gate(fault_site::event)) return fail(e);
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.events.find(reinterpret_cast<std::uintptr_t>(event));
  if (it == t.events.end()) return fail(cudaErrorInvalidResourceHandle);
  t.events.erase(it);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (const cudaError_t e = call_gate(fault_site::event)) return fail(e);
  auto ev = event_of(event);
  auto st = stream_of(stream);
  if (!ev || !st) return fail(cudaErrorInvalidResourceHandle);
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> g(table().lock);
    generation = ++ev->generation;
  }
  // The marker completes the event when the stream reaches it, unless the
  // event was recorded again meanwhile.
  enqueue(st, [ev, generation] {
    const auto now = clock_type::now();
    std::lock_guard<std::mutex> g(table().lock);
    if (ev->generation == generation) {
      ev->when = now;
      ev->complete = true;
    }
    return cudaSuccess;
  }, [&ev, &st](std::uint64_t seq) {  // the record takes effect when queued
    ev->recorded = true;
    ev->complete = false;
    ev->stream = st;
    ev->seq = seq;
  });
  return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  if (const cudaError_t e = call_gate(fault_site::synchronize)) return fail(e);
  auto ev = event_of(event);
  if (!ev) return fail(cudaErrorInvalidResourceHandle);
  run_to_event(ev);
  if (const cudaError_t s = device_guard()) return fail(s);
  return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
  if (const cudaError_t e = call_gate(fault_site::event)) return fail(e);
  auto ev = event_of(event);
  if (!ev) return fail(cudaErrorInvalidResourceHandle);
  std::lock_guard<std::mutex> g(table().lock);
  return !ev->recorded || ev->complete ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (const cudaError_t injected = consume_fault(fault_site::event)) return fail(injected);
  if (ms == nullptr) return fail(cudaErrorInvalidValue);
  if (const cudaError_t s = device_guard()) return fail(s);
  auto a = event_of(start);
  auto b = event_of(end);
  if (!a || !b) return fail(cudaErrorInvalidResourceHandle);
  std::lock_guard<std::mutex> g(table().lock);
  if (((a->flags | b->flags) & cudaEventDisableTiming) != 0 || !a->recorded || !b->recorded) {
    return fail(cudaErrorInvalidResourceHandle);
  }
  if (!a->complete || !b->complete) return fail(cudaErrorNotReady);
  *ms = std::chrono::duration<float, std::milli>(b->when - a->when).count();
  return cudaSuccess;
}
