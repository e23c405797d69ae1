// The local machine's identity, from the hardware identity library
// libfernhold-hardware.so.3. The library is loaded with dlopen the first time
// an identity is asked for, so commands that never ask run without it.
// QUILLMERE_HARDWARE_LIB names another file to load instead (our own build of
// the library in tests and in the sandbox).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "robot-libs/protobuf/uuid.h"

namespace hardware_info {

inline constexpr const char* kLibraryName = "libfernhold-hardware.so.3";
inline constexpr const char* kLibraryEnv = "QUILLMERE_HARDWARE_LIB";

// One loaded copy of the library and its six functions.
class HardwareLibrary {
 public:
  using Handle = void*;

  // Loads the file (a name is searched the way the dynamic loader searches).
  // A missing file or function is an base::Error naming the library.
  static std::shared_ptr<const HardwareLibrary> Open(const std::string& path);

  // The library named by QUILLMERE_HARDWARE_LIB, else libfernhold-hardware.so.3;
  // loaded on the first call and kept while the name stays the same.
  static std::shared_ptr<const HardwareLibrary> Default();

  ~HardwareLibrary();
  HardwareLibrary(const HardwareLibrary&) = delete;
  HardwareLibrary& operator=(const HardwareLibrary&) = delete;

  const std::string& path() const { return path_; }

  Handle (*create)() = nullptr;
  void (*destroy)(Handle) = nullptr;
  const char* (*getUuid)(Handle) = nullptr;
  const char* (*getMachineId)(Handle) = nullptr;
  const char* (*getCpuSerialNumber)(Handle) = nullptr;
  const char* (*getHardwareInfo)(Handle, const char*) = nullptr;

 private:
  HardwareLibrary() = default;

  std::string path_;
  void* dl_ = nullptr;
};

// A handle of the library; destroyed exactly once, with this object.
class HardwareInfo {
 public:
  // Creates the handle; throws base::Error when the library gives none.
  explicit HardwareInfo(std::shared_ptr<const HardwareLibrary> library);
  ~HardwareInfo();
  HardwareInfo(const HardwareInfo&) = delete;
  HardwareInfo& operator=(const HardwareInfo&) = delete;

  // The machine's UUID (get_uuid through hexToUuid); throws base::Error.
  robotlibs::Uuid GetUuid() const;
  // The machine id read the same way; throws base::Error.
  robotlibs::Uuid GetMachineId() const;
  std::string GetCpuSerialNumber() const;
  // The value under a key, e.g. "robot_status".
  std::string GetHardwareInfo(const std::string& key) const;

 private:
  std::shared_ptr<const HardwareLibrary> library_;
  HardwareLibrary::Handle handle_;
};

// A HardwareInfo of the default library (loading it if need be).
std::unique_ptr<HardwareInfo> NewHardwareInfo();
std::unique_ptr<HardwareInfo> NewHardwareInfo(std::shared_ptr<const HardwareLibrary> library);

// A UUID, or the nil UUID and the error.
struct UuidResult {
  robotlibs::Uuid uuid;
  std::optional<base::Error> error;
};

// Decodes pairs of hexadecimal digits (either case); the 16 bytes are the
// UUID. Errors: "encoding/hex: invalid byte: U+0067 'g'", "encoding/hex: odd
// length hex string", "invalid UUID (got 15 bytes)".
UuidResult hexToUuid(std::string_view text);

}  // namespace hardware_info
