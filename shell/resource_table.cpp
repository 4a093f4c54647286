#include "shell/resource_table.h"

#include <vector>

namespace ivz {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  IVZ_CHECK(resource != nullptr, "a null resource cannot get a resource id");
  std::lock_guard lock(mutex_);
  // Resource ids are never reused within a window, so a stale resource id cannot reach
  // a newer object.
  const ResourceId rid = next_id_++;
  IVZ_CHECK(rid != 0, "resource ids exhausted");
  entries_.emplace(rid, std::move(resource));
  return rid;
}

Result<void> ResourceTable::close(ResourceId rid) {
  auto resource = remove(rid);
  if (!resource) return make_error(invalid_rid_error(rid));
  resource->close();
  return {};
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<Resource>> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(entries_);
  }
  for (auto& [rid, resource] : closing) resource->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string ResourceTable::invalid_rid_error(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::remove(ResourceId rid) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(rid);
  if (it == entries_.end()) return nullptr;
  auto resource = std::move(it->second);
  entries_.erase(it);
  return resource;
}

}  // namespace ivz
