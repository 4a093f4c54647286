// What ivz-update-road.exe and its test agree on. The road reads its
// settings from the environment, so that its command line is only the
// arguments it hands on, read back by platform::own_arguments as the client
// reads its own.
#pragma once

namespace ivz::testing {

// Each name as the road reads it and as the test sets it.
#define IVZ_ROAD_VARIABLE(name, text)            \
  inline constexpr const char* name = text;      \
  inline constexpr const wchar_t* name##Wide = L"" text;

// The manifest the check asks for (the updater's one endpoint).
IVZ_ROAD_VARIABLE(kRoadManifestUrlVariable, "IVZ_ROAD_MANIFEST_URL")
// The Windows install mode: "passive", "quiet" or "basicUi".
IVZ_ROAD_VARIABLE(kRoadInstallModeVariable, "IVZ_ROAD_INSTALL_MODE")
// The JSON file the road writes its record to (road_record.h).
IVZ_ROAD_VARIABLE(kRoadRecordVariable, "IVZ_ROAD_RECORD")
#undef IVZ_ROAD_VARIABLE

// The road's exit statuses besides the installation's own 0.
inline constexpr int kRoadFailed = 1;      // recorded in the record's "error"
inline constexpr int kRoadMisconfigured = 2;

}  // namespace ivz::testing
