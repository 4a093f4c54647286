// The per-window table of host objects the page names by small integer
// resource ids (`rid`). One lock, held only while a resource id is added, looked up,
// taken or closed; a resource's own clean-up runs outside it.
#pragma once

#include <cstdint>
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
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable() { clear(); }

  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource under `rid` if it is a T; the shell's invalid-resource-id error
  // otherwise (unknown resource id, or one naming another kind of object).
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId rid) const;
  // Like get(), and removes the entry: the caller now owns the object.
  template <class T>
  Result<std::shared_ptr<T>> take(ResourceId rid);

  Result<void> close(ResourceId rid);
  // Closes every resource id (the window is going away).
  void clear();
  std::size_t size() const;

  static std::string invalid_rid_error(ResourceId rid);

 private:
  std::shared_ptr<Resource> find(ResourceId rid) const;
  std::shared_ptr<Resource> remove(ResourceId rid);

  mutable std::mutex mutex_;
  ResourceId next_id_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
};

template <class T>
Result<std::shared_ptr<T>> ResourceTable::get(ResourceId rid) const {
  auto typed = std::dynamic_pointer_cast<T>(find(rid));
  if (!typed) return make_error(invalid_rid_error(rid));
  return typed;
}

template <class T>
Result<std::shared_ptr<T>> ResourceTable::take(ResourceId rid) {
  std::shared_ptr<Resource> taken;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || !std::dynamic_pointer_cast<T>(it->second)) {
      return make_error(invalid_rid_error(rid));
    }
    taken = std::move(it->second);
    entries_.erase(it);
  }
  return std::static_pointer_cast<T>(std::move(taken));
}

}  // namespace ivz
