/*
 * Turns the answers of a C library loaded at run time into C++ values and exceptions.
 * HardwareLibrary resolves the function pointers, and HardwareInfo calls them with its handle
 * while sharing ownership of the library, so the code behind the pointers stays loaded as long as
 * a handle needs it. The UUID and the machine id are copied and decoded by hexToUuid, whose error
 * is then thrown; the other answers are returned as plain strings.
 */
#include "hardware_info/hardware_info.h"

#include <dlfcn.h>

#include <cstdlib>

#include "robot-libs/log/sprintf.h"

namespace hardware_info {

namespace {

// The library owns its strings; a null one counts as empty.
std::string Copy(const char* s) { return s ? std::string(s) : std::string(); }

// F comes from the member passed in, so the symbol is cast to the signature declared there.
// Nothing checks that signature against the library.
template <class F>
void Bind(void* dl, const std::string& path, const char* name, F& fn) {
  dlerror();
  void* sym = dlsym(dl, name);
  if (sym == nullptr) {
    throw base::Error("hardware identity library " + path + " has no function " + name);
  }
  fn = reinterpret_cast<F>(sym);
}

robotlibs::Uuid UuidOrThrow(const std::string& text) {
  UuidResult r = hexToUuid(text);
  if (r.error) throw *r.error;
  return r.uuid;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The + 0 makes the byte an int, so it is formatted as a code point: 0x67 gives U+0067 'g'.
base::Error InvalidByte(unsigned char c) {
  // The byte is shown as the character of the same number, as Go does.
  return base::Error(robotlibs::log::Sprintf("encoding/hex: invalid byte: %#U", c + 0));
}

}  // namespace

std::shared_ptr<const HardwareLibrary> HardwareLibrary::Open(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
  // library's names out of other libraries' lookups.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::string reason = dlerror();
    // dlerror starts with the file's name, which the message already names.
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    throw base::Error("hardware identity library " + path + " not available: " + reason);
  }
  std::shared_ptr<HardwareLibrary> lib(new HardwareLibrary);
  lib->path_ = path;
  // Set before the first Bind, so that the destructor closes the library if a missing function
  // throws.
  lib->dl_ = dl;
  Bind(dl, path, "FernholdHardwareInformation_create", lib->create);
  Bind(dl, path, "FernholdHardwareInformation_destroy", lib->destroy);
  Bind(dl, path, "FernholdHardwareInformation_get_uuid", lib->getUuid);
  Bind(dl, path, "FernholdHardwareInformation_get_machine_id", lib->getMachineId);
  Bind(dl, path, "FernholdHardwareInformation_get_cpu_serial_number", lib->getCpuSerialNumber);
  Bind(dl, path, "FernholdHardwareInformation_get_hardware_info", lib->getHardwareInfo);
  return lib;
}

std::shared_ptr<const HardwareLibrary> HardwareLibrary::Default() {
  static std::mutex mu;
  static std::shared_ptr<const HardwareLibrary> loaded;
  const char* env = std::getenv(kLibraryEnv);
  std::string path = env && *env ? env : kLibraryName;
  std::lock_guard lock(mu);
  // If Open throws, loaded is unchanged and the next call tries again. Replacing it drops one
  // reference only; existing HardwareInfo objects keep the old library open.
  if (!loaded || loaded->path() != path) loaded = Open(path);
  return loaded;
}

HardwareLibrary::~HardwareLibrary() {
  if (dl_) dlclose(dl_);
}

HardwareInfo::HardwareInfo(std::shared_ptr<const HardwareLibrary> library)
    : library_(std::move(library)), handle_(library_->create()) {
  // A throwing constructor runs no destructor, so destroy is not called with the null handle.
  if (handle_ == nullptr) {
    throw base::Error("hardware identity library " + library_->path() + " gave no handle");
  }
}

HardwareInfo::~HardwareInfo() { library_->destroy(handle_); }

robotlibs::Uuid HardwareInfo::GetUuid() const {
  return UuidOrThrow(Copy(library_->getUuid(handle_)));
}

robotlibs::Uuid HardwareInfo::GetMachineId() const {
  return UuidOrThrow(Copy(library_->getMachineId(handle_)));
}

std::string HardwareInfo::GetCpuSerialNumber() const {
  return Copy(library_->getCpuSerialNumber(handle_));
}

std::string HardwareInfo::GetHardwareInfo(const std::string& key) const {
  return Copy(library_->getHardwareInfo(handle_, key.c_str()));
}

std::unique_ptr<HardwareInfo> NewHardwareInfo() {
  return NewHardwareInfo(HardwareLibrary::Default());
}

std::unique_ptr<HardwareInfo> NewHardwareInfo(std::shared_ptr<const HardwareLibrary> library) {
  return std::make_unique<HardwareInfo>(std::move(library));
}

UuidResult hexToUuid(std::string_view text) {
  std::string bytes;
  // j is the second digit of a pair, so the loop ends before an unpaired last character. For "abc"
  // it stops at 3, and text[j - 1] below is the c.
  size_t j = 1;
  for (; j < text.size(); j += 2) {
    auto p = static_cast<unsigned char>(text[j - 1]), q = static_cast<unsigned char>(text[j]);
    int a = HexValue(p), b = HexValue(q);
    if (a < 0) return {{}, InvalidByte(p)};
    if (b < 0) return {{}, InvalidByte(q)};
    bytes += static_cast<char>(a << 4 | b);
  }
  if (text.size() % 2 == 1) {
    // A bad last character is reported before the odd length.
    auto last = static_cast<unsigned char>(text[j - 1]);
    if (HexValue(last) < 0) return {{}, InvalidByte(last)};
    return {{}, base::Error("encoding/hex: odd length hex string")};
  }
  // Checked after the digits, so a UUID written with hyphens fails on its first hyphen and not on
  // its length.
  if (bytes.size() != 16) {
    return {{}, base::Error("invalid UUID (got " + std::to_string(bytes.size()) + " bytes)")};
  }
  robotlibs::Uuid u;
  for (size_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return {u, std::nullopt};
}

}  // namespace hardware_info
