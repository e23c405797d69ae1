// Our libfernhold-hardware.so.3: the machine's identity from a small key=value
// file, falling back to the operating system's machine id. See README.md.
#include "fernhold_hardware.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <string_view>

#define FERNHOLD_EXPORT __attribute__((visibility("default")))

struct FernholdHardwareInformation {
  std::map<std::string, std::string> values;  // the file's keys
  std::string uuid;
  std::string machineId;
  std::string cpuSerial;
};

namespace {

constexpr const char* kInfoEnv = "FERNHOLD_HARDWARE_INFO";
constexpr const char* kInfoDefault = "/etc/fernhold/hardware-info";
constexpr const char* kMachineIdFile = "/etc/machine-id";
constexpr const char* kCpuInfo = "/proc/cpuinfo";
constexpr const char* kUnset = "null";

std::string_view Trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// key=value lines; blank lines and lines starting with '#' are skipped, a
// later line wins over an earlier one with the same key.
std::map<std::string, std::string> ReadInfoFile(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    if (l.empty() || l[0] == '#') continue;
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(Trim(l.substr(0, eq)))] = std::string(Trim(l.substr(eq + 1)));
  }
  return values;
}

std::string ReadMachineId() {
  std::ifstream in(kMachineIdFile);
  std::string id;
  std::getline(in, id);
  return std::string(Trim(id));
}

// The "Serial" line of /proc/cpuinfo, which ARM boards fill in.
std::string ReadCpuSerial() {
  std::ifstream in(kCpuInfo);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    size_t colon = l.find(':');
    if (colon != std::string_view::npos && Trim(l.substr(0, colon)) == "Serial") {
      return std::string(Trim(l.substr(colon + 1)));
    }
  }
  return {};
}

const std::string* Find(const FernholdHardwareInformation* info, const std::string& key) {
  auto it = info->values.find(key);
  return it == info->values.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {

FERNHOLD_EXPORT FernholdHardwareInformation* FernholdHardwareInformation_create(void) {
  try {
    auto* info = new FernholdHardwareInformation;
    const char* path = std::getenv(kInfoEnv);
    info->values = ReadInfoFile(path && *path ? path : kInfoDefault);
    const std::string* machineId = Find(info, "machine_id");
    info->machineId = machineId ? *machineId : ReadMachineId();
    const std::string* uuid = Find(info, "uuid");
    info->uuid = uuid ? *uuid : info->machineId;
    std::erase(info->uuid, '-');
    const std::string* serial = Find(info, "cpu_serial_number");
    info->cpuSerial = serial ? *serial : ReadCpuSerial();
    return info;
  } catch (...) {
    return nullptr;
  }
}

FERNHOLD_EXPORT void FernholdHardwareInformation_destroy(FernholdHardwareInformation* info) {
  delete info;
}

FERNHOLD_EXPORT const char* FernholdHardwareInformation_get_uuid(
    FernholdHardwareInformation* info) {
  return info ? info->uuid.c_str() : nullptr;
}

FERNHOLD_EXPORT const char* FernholdHardwareInformation_get_machine_id(
    FernholdHardwareInformation* info) {
  return info ? info->machineId.c_str() : nullptr;
}

FERNHOLD_EXPORT const char* FernholdHardwareInformation_get_cpu_serial_number(
    FernholdHardwareInformation* info) {
  return info ? info->cpuSerial.c_str() : nullptr;
}

FERNHOLD_EXPORT const char* FernholdHardwareInformation_get_hardware_info(
    FernholdHardwareInformation* info, const char* key) {
  if (!info || !key) return nullptr;
  const std::string* value = Find(info, key);
  return value ? value->c_str() : kUnset;
}

}  // extern "C"
