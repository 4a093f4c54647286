/*
 * Hands out ids for shared host objects and closes them on request, on eviction or when the window
 * goes. Ids under a bound also stand in that bound's use list: a successful lookup moves the id to
 * the back, and adding to a full list evicts the front. The _locked methods need mutex_ held by
 * the caller; objects are taken out under the lock and closed after it is released.
 */
#include "shell/resource_table.h"

#include <vector>

namespace ivz {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  IVZ_CHECK(resource != nullptr, "a null resource cannot get a resource id");
  std::lock_guard lock(mutex_);
  // Resource ids are never reused within a window, so a stale resource id cannot reach
  // a newer object.
  const ResourceId rid = next_id_++;
  // The 32-bit counter wraps to 0 after 4294967295, and 0 already means "no companion".
  IVZ_CHECK(rid != 0, "resource ids exhausted");
  entries_.emplace(rid, Entry{std::move(resource), nullptr, {}});
  return rid;
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource, const ResourceBound& bound) {
  IVZ_CHECK(resource != nullptr, "a null resource cannot get a resource id");
  IVZ_CHECK(bound.limit > 0, "a resource bound keeps at least one");
  std::shared_ptr<Resource> evicted;
  ResourceId rid = 0;
  {
    std::lock_guard lock(mutex_);
    rid = next_id_++;
    IVZ_CHECK(rid != 0, "resource ids exhausted");
    auto& uses = uses_[&bound];
    // Runs before the new id is listed, so that id cannot be the one evicted. With limit 2 and
    // uses [4, 7], adding 9 evicts 4 and leaves [7, 9].
    if (uses.size() >= bound.limit) evicted = evict_locked(bound);
    uses.push_back(rid);
    entries_.emplace(rid, Entry{std::move(resource), &bound, std::prev(uses.end())});
  }
  if (evicted) evicted->close();
  return rid;
}

Result<void> ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> resource;
  std::shared_ptr<Resource> companion;
  {
    std::lock_guard lock(mutex_);
    resource = remove_locked(rid);
    if (!resource) return make_error(error_for_locked(rid));
    // A companion that was closed earlier gives null here, which is no error.
    if (const ResourceId other = resource->companion()) companion = remove_locked(other);
  }
  resource->close();
  if (companion) companion->close();
  return {};
}

void ResourceTable::clear() {
  std::map<ResourceId, Entry> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(entries_);
    uses_.clear();
  }
  for (auto& [rid, entry] : closing) entry.resource->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string ResourceTable::invalid_rid_error(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

std::shared_ptr<Resource> ResourceTable::remove_locked(ResourceId rid) {
  const auto it = entries_.find(rid);
  if (it == entries_.end()) return nullptr;
  if (it->second.bound) uses_[it->second.bound].erase(it->second.use);
  auto resource = std::move(it->second.resource);
  entries_.erase(it);
  return resource;
}

void ResourceTable::touch_locked(Entry& entry) {
  if (!entry.bound) return;
  auto& uses = uses_[entry.bound];
  // splice relinks the node without copying it, so entry.use stays valid.
  uses.splice(uses.end(), uses, entry.use);
}

std::shared_ptr<Resource> ResourceTable::evict_locked(const ResourceBound& bound) {
  const ResourceId oldest = uses_[&bound].front();
  evicted_.emplace(oldest, &bound);
  eviction_order_.push_back(oldest);
  // The 1025th eviction forgets the first, whose id is then reported as invalid instead of closed.
  if (eviction_order_.size() > kRememberedEvictions) {
    evicted_.erase(eviction_order_.front());
    eviction_order_.pop_front();
  }
  return remove_locked(oldest);
}

std::string ResourceTable::error_for_locked(ResourceId rid) const {
  const auto evicted = evicted_.find(rid);
  if (evicted == evicted_.end()) return invalid_rid_error(rid);
  return "resource id " + std::to_string(rid) + " was closed: " + evicted->second->reason;
}

}  // namespace ivz
