// The record ivz-update-road.exe leaves for its test: every download event
// as the page would receive it, in order, and the failure that ended the
// road, if one did. Written whole (a replacement), before the installer
// starts and again on failure, since a successful road ends the process.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace ivz::testing {

class RoadRecord {
 public:
  explicit RoadRecord(std::filesystem::path file) : file_(std::move(file)) {}

  void add_event(const nlohmann::ordered_json& event) { events_.push_back(event); }
  // Writes the events; `error` when the road failed.
  void save(const std::string& error = {}) const;

 private:
  std::filesystem::path file_;
  nlohmann::ordered_json events_ = nlohmann::ordered_json::array();
};

}  // namespace ivz::testing
