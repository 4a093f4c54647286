// The per-window table of host objects the page names by small integer
// resource ids (`rid`). One lock, held only while a resource id is added, looked up,
// taken or closed; a resource's own clean-up runs outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

namespace ivz {

using ResourceId = std::uint32_t;

// A host object kept for the page between commands (a found release, a
// pending request, a response body).
class Resource {
 public:
  virtual ~Resource() = default;
  // Releases what the object holds when the page closes its resource id or the
  // window goes; copies still held by running commands stay valid.
  virtual void close() {}
  // A resource id that exists only for this one (a request's abort signal):
  // closing this one closes it too. 0 for none.
  virtual ResourceId companion() const { return 0; }
};

// A kind of resource a window keeps a bounded number of, because each may
// hold what the process has little of (a connection, a file descriptor):
// adding one more closes the one used least recently (added or looked up).
// A later use of a resource id closed so gets "resource id N was closed: "
// followed by `reason`.
struct ResourceBound {
  std::size_t limit;
  std::string reason;
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable() { clear(); }

  ResourceId add(std::shared_ptr<Resource> resource);
  // Under `bound`, which must outlive the table (a constant of the owner).
  ResourceId add(std::shared_ptr<Resource> resource, const ResourceBound& bound);

  // The resource under `rid` if it is a T; the shell's invalid-resource-id error
  // otherwise (unknown resource id, or one naming another kind of object).
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId rid);
  // Like get(), and removes the entry: the caller now owns the object.
  template <class T>
  Result<std::shared_ptr<T>> take(ResourceId rid);

  // Closes the resource and its companion.
  Result<void> close(ResourceId rid);
  // Closes every resource id (the window is going away).
  void clear();
  std::size_t size() const;

  static std::string invalid_rid_error(ResourceId rid);

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    const ResourceBound* bound = nullptr;
    std::list<ResourceId>::iterator use;  // in uses_[bound], when bounded
  };

  // The entry under `rid` if it holds a T, counted as used; null otherwise.
  template <class T>
  Entry* find_locked(ResourceId rid);
  std::shared_ptr<Resource> remove_locked(ResourceId rid);
  void touch_locked(Entry& entry);
  // Removes the least recently used resource under `bound`; it is closed by
  // the caller, outside the lock.
  std::shared_ptr<Resource> evict_locked(const ResourceBound& bound);
  std::string error_for_locked(ResourceId rid) const;

  mutable std::mutex mutex_;
  ResourceId next_id_ = 1;
  std::map<ResourceId, Entry> entries_;
  // Per bound, its resource ids from the least to the most recently used.
  std::map<const ResourceBound*, std::list<ResourceId>> uses_;
  // The resource ids a bound closed lately, for their error: only the last
  // kRememberedEvictions, so a page that never closes anything cannot grow it.
  static constexpr std::size_t kRememberedEvictions = 1024;
  std::map<ResourceId, const ResourceBound*> evicted_;
  std::deque<ResourceId> eviction_order_;
};

template <class T>
ResourceTable::Entry* ResourceTable::find_locked(ResourceId rid) {
  const auto it = entries_.find(rid);
  if (it == entries_.end() || !std::dynamic_pointer_cast<T>(it->second.resource)) return nullptr;
  touch_locked(it->second);
  return &it->second;
}

template <class T>
Result<std::shared_ptr<T>> ResourceTable::get(ResourceId rid) {
  std::lock_guard lock(mutex_);
  Entry* entry = find_locked<T>(rid);
  if (!entry) return make_error(error_for_locked(rid));
  return std::static_pointer_cast<T>(entry->resource);
}

template <class T>
Result<std::shared_ptr<T>> ResourceTable::take(ResourceId rid) {
  std::lock_guard lock(mutex_);
  if (!find_locked<T>(rid)) return make_error(error_for_locked(rid));
  return std::static_pointer_cast<T>(remove_locked(rid));
}

}  // namespace ivz
