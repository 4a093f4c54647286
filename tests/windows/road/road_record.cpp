#include "tests/windows/road/road_record.h"

#include <iostream>

#include "platform/files.h"

namespace ivz::testing {

void RoadRecord::save(const std::string& error) const {
  nlohmann::ordered_json record = {{"events", events_}};
  if (!error.empty()) record["error"] = error;
  const auto saved = platform::replace_file_atomically(file_, record.dump(), platform::kOwnerReadWrite);
  // The test then finds no record and says so; the text helps whoever reads the log.
  if (!saved) std::cerr << "ivz-update-road: the record was not written: " << saved.error() << "\n";
}

}  // namespace ivz::testing
