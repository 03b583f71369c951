#include "connections/os/setupdi_devices.h"

#include <windows.h>
// After windows.h, which they need.
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace kolt2::os {

namespace {

// The system's class of USB printing interfaces, {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}. MinGW's
// headers do not declare it.
constexpr GUID kUsbPrintInterfaceClass = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

// The size fields the setup interface checks: the structures as 32-bit and 64-bit Windows lay
// them out.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void*) == 8 ? 32 : 28));
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void*) == 8 ? 8 : 5));

// Error codes MinGW's headers do not name.
constexpr DWORD kErrorNoSuchDevice = 433;       // ERROR_NO_SUCH_DEVICE
constexpr DWORD kErrorElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

// A detail larger than this is no interface path we can use.
constexpr DWORD kMaxDetailSize = 64 * 1024;

HANDLE ToHandle(const DeviceHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

// Releases the set of interfaces however the enumeration ends.
struct InfoSetCloser {
  void operator()(void* set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using InfoSet = std::unique_ptr<void, InfoSetCloser>;

struct KeyCloser {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// The interface path of one interface of the set; nullopt when its detail cannot be read.
std::optional<std::string> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  DWORD required = 0;
  // Asked without a buffer, the call fails and says how large the detail is.
  ::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || required > kMaxDetailSize)
    return std::nullopt;
  // Whole structures, so the detail sits aligned at the start of the buffer.
  std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_A> buffer(
      required / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 1);
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  auto* detail = buffer.data();
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
    return std::nullopt;
  const std::size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const char* path = detail->DevicePath;
  return std::string(path, std::find(path, path + room, '\0'));
}

// The low byte of the interface key's "Port Number" value; nullopt when it cannot be read.
std::optional<std::uint8_t> PortNumber(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  const HKEY opened = ::SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_READ);
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) return std::nullopt;
  const Key key(opened);
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (::RegQueryValueExA(key.get(), "Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
      size == 0)
    return std::nullopt;
  return static_cast<std::uint8_t>(value & 0xFFu);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

DeviceError MapWin32Error(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return DeviceError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case kErrorNoSuchDevice:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    // The device answers no request: switched off, or going away.
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return DeviceError::NotFound;
    // The printer class is open to every user; what refuses access is another open that holds
    // the device (another program's exclusive open, or the spooler printing on it).
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
      return DeviceError::Busy;
    case ERROR_PRIVILEGE_NOT_HELD:
    case kErrorElevationRequired:
      return DeviceError::PermissionDenied;
    default:
      return DeviceError::Other;
  }
}

PathIds IdsFromInterfacePath(std::string_view path) {
  const auto idAfter = [path](std::string_view marker) -> std::string {
    const std::size_t at = path.find(marker);
    if (at == std::string_view::npos) return {};
    // "vid" and one separator, then the 4 characters of the id.
    const std::size_t start = at + marker.size() + 1;
    if (path.size() < start + 4) return {};
    return std::string(path.substr(start, 4));
  };
  return PathIds{idAfter("vid"), idAfter("pid")};
}

Message DescribeWin32Error(DeviceError error, std::string_view devicePath, NodeKind kind) {
  const Message path(devicePath);
  const bool port = kind == NodeKind::SerialPort;
  switch (error) {
    case DeviceError::None:
      return {};
    case DeviceError::NotFound:
      if (port)
        return Message(Translatable("%s is not there: check the port's name in the Device "
                                    "Manager, or plug the adapter in again."),
                       {path});
      return Message(Translatable("%s is not there: the cutter was unplugged or switched off; plug "
                                  "it in, switch it on and choose it again."),
                     {path});
    case DeviceError::PermissionDenied:
      if (port)
        return Message(Translatable("Windows refused access to %s: ask an administrator to give "
                                    "your account access to the serial port, or run KOLT2 as an "
                                    "administrator."),
                       {path});
      return Message(Translatable("Windows refused access to %s: ask an administrator to give your "
                                  "account access to the cutter, or run KOLT2 as an "
                                  "administrator."),
                     {path});
    case DeviceError::Busy:
      if (port)
        return Message(Translatable("%s is in use by another program: close the program that uses "
                                    "the serial port (another KOLT2, the maker's software, a print "
                                    "job) and try again."),
                       {path});
      return Message(Translatable("%s is in use by another program: close the program that uses "
                                  "the cutter (another KOLT2, the maker's software, a print job) "
                                  "and try again."),
                     {path});
    case DeviceError::NotSerialPort:
      return Message(Translatable("%s is not a serial port."), {path});
    case DeviceError::Other:
      break;
  }
  return Message(Translatable("%s could not be opened."), {path});
}

std::string DeviceNamespaceName(std::string_view text) {
  if (StartsWith(text, kDeviceNamespace)) return std::string(text);
  return std::string(kDeviceNamespace) + std::string(text);
}

SetupDiDevices::SetupDiDevices(std::string serialKey) : serialKey_(std::move(serialKey)) {}

std::optional<std::vector<PrinterInterface>> SetupDiDevices::PrinterInterfaces() const {
  const HDEVINFO opened = ::SetupDiGetClassDevsA(&kUsbPrintInterfaceClass, nullptr, nullptr,
                                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const InfoSet set(opened);

  std::vector<PrinterInterface> interfaces;
  for (DWORD index = 0; index < static_cast<DWORD>(kMaxPrinterInterfaces); ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kUsbPrintInterfaceClass, index,
                                       &data)) {
      if (::GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    std::optional<std::string> path = InterfacePath(set.get(), data);
    if (!path) continue;
    PrinterInterface& printer = interfaces.emplace_back();
    PathIds ids = IdsFromInterfacePath(*path);
    printer.path = std::move(*path);
    printer.vendorId = std::move(ids.vendorId);
    printer.productId = std::move(ids.productId);
    printer.portNumber = PortNumber(set.get(), data);
  }
  return interfaces;
}

std::vector<std::string> SetupDiDevices::SerialPorts() const {
  std::vector<std::string> ports;
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, serialKey_.c_str(), 0, KEY_READ, &opened) !=
      ERROR_SUCCESS)
    return ports;
  const Key key(opened);
  DWORD values = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
    return ports;
  // Value names may be up to 16383 characters; data beyond the bound is no port name. The sizes
  // handed to RegEnumValueA bound what it writes: a value that grew meanwhile fails with
  // ERROR_MORE_DATA and is left out.
  std::vector<char> name(std::min<DWORD>(longestName, 16383) + 1);
  std::vector<BYTE> data(std::min<DWORD>(longestData, kMaxSerialNameData) + 1);
  for (DWORD index = 0; index < values; ++index) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueA(key.get(), index, name.data(), &nameSize, nullptr, &type, data.data(),
                        &dataSize) != ERROR_SUCCESS)
      continue;
    const char* text = reinterpret_cast<const char*>(data.data());
    const std::size_t size = std::min<std::size_t>(dataSize, data.size());
    ports.emplace_back(text, std::find(text, text + size, '\0'));
  }
  return ports;
}

std::string SetupDiDevices::SerialDeviceName(std::string_view text) const {
  return DeviceNamespaceName(text);
}

bool SetupDiDevices::IsSerialDevicePath(std::string_view text) const {
  return StartsWith(text, kDeviceNamespace);
}

SetupDiDevices::Opened SetupDiDevices::Open(const std::string& path,
                                            std::string_view suffix) const {
  std::string name = path;
  if (!suffix.empty()) {
    name += '\\';
    name += suffix;
  }
  Opened result;
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = MapWin32Error(::GetLastError());
    // A failure the system did not explain is still a failure.
    if (result.error == DeviceError::None) result.error = DeviceError::Other;
    return result;
  }
  result.handle = DeviceHandle(reinterpret_cast<NativeHandle>(handle));
  return result;
}

SetupDiDevices::Opened SetupDiDevices::SecondHandle(const DeviceHandle& first,
                                                    const std::string& /*path*/) const {
  Opened result;
  if (!first) {
    result.error = DeviceError::NotFound;
    return result;
  }
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ToHandle(first), ::GetCurrentProcess(), &duplicate,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    result.error = MapWin32Error(::GetLastError());
    if (result.error == DeviceError::None) result.error = DeviceError::Other;
    return result;
  }
  result.handle = DeviceHandle(reinterpret_cast<NativeHandle>(duplicate));
  return result;
}

bool SetupDiDevices::IsSameDevice(const DeviceHandle& held, const std::string& heldPath,
                                  const std::string& path) const {
  return held.valid() && heldPath.size() == path.size() &&
         std::equal(heldPath.begin(), heldPath.end(), path.begin(),
                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

Message SetupDiDevices::DescribeOpenError(DeviceError error, const std::string& path,
                                          NodeKind kind) const {
  return DescribeWin32Error(error, path, kind);
}

}  // namespace kolt2::os
