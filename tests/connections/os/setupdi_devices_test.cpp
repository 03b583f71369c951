// The Windows device system: the parts that need no device (path parsing, error mapping and
// texts, names), the setup interface and the registry as the system (or wine) has them.
#include "connections/os/setupdi_devices.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace kolt2::os {
namespace {

using Texts = std::vector<std::string>;

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(SetupDiDevices, IdsComeFromTheFirstVidAndPidOfThePath) {
  struct Case {
    const char* path;
    PathIds ids;
  };
  const Case cases[] = {
      {"\\\\?\\usb#vid_7c2a&pid_0001#5&1a2b3c&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
       {"7c2a", "0001"}},
      {"\\\\?\\usb#vid_04b8&pid_0e28#x#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", {"04b8", "0e28"}},
      // Exact case: upper-case markers are no markers; the characters are taken as they stand.
      {"\\\\?\\USB#VID_7C2A&PID_0001#x", {"", ""}},
      {"\\\\?\\usb#vid_7C2A&pid_00AB#x", {"7C2A", "00AB"}},
      // The first occurrence counts, wherever it stands.
      {"\\\\?\\usb#vid_1111&pid_2222#vid_3333", {"1111", "2222"}},
      {"\\\\?\\root#printer#0000#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", {"", ""}},
      {"\\\\?\\usb#vid_7c2a#nopid", {"7c2a", ""}},
      // Fewer than 4 characters after the separator.
      {"x#vid_7c2", {"", ""}},
      {"vid_7c2a&pid_", {"7c2a", ""}},
      {"vid", {"", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(IdsFromInterfacePath(c.path), c.ids) << c.path;
}

TEST(SetupDiDevices, OpenErrorsMapToTheirReasons) {
  struct Case {
    std::uint32_t error;
    DeviceError reason;
  };
  const Case cases[] = {
      {ERROR_SUCCESS, DeviceError::None},
      {ERROR_FILE_NOT_FOUND, DeviceError::NotFound},
      {ERROR_PATH_NOT_FOUND, DeviceError::NotFound},
      {ERROR_INVALID_NAME, DeviceError::NotFound},
      {ERROR_DEVICE_NOT_CONNECTED, DeviceError::NotFound},
      {ERROR_GEN_FAILURE, DeviceError::NotFound},
      {433, DeviceError::NotFound},  // ERROR_NO_SUCH_DEVICE
      {ERROR_ACCESS_DENIED, DeviceError::Busy},
      {ERROR_SHARING_VIOLATION, DeviceError::Busy},
      {ERROR_PIPE_BUSY, DeviceError::Busy},
      {ERROR_BUSY, DeviceError::Busy},
      {ERROR_PRIVILEGE_NOT_HELD, DeviceError::PermissionDenied},
      {740, DeviceError::PermissionDenied},  // ERROR_ELEVATION_REQUIRED
      {ERROR_NOT_ENOUGH_MEMORY, DeviceError::Other},
      {ERROR_INVALID_PARAMETER, DeviceError::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(MapWin32Error(c.error), c.reason) << c.error;
}

TEST(SetupDiDevices, EachOpenErrorIsOneLineThatNamesTheDeviceAndWhatToDo) {
  const SetupDiDevices devices;
  const std::string path = "\\\\?\\usb#vid_7c2a&pid_0001#x#{guid}";
  struct Case {
    DeviceError error;
    NodeKind kind;
    const char* remedy;  // a part of the line that tells the user what to do
  };
  const Case cases[] = {
      {DeviceError::NotFound, NodeKind::UsbPrinter, "plug it in"},
      {DeviceError::NotFound, NodeKind::SerialPort, "Device Manager"},
      {DeviceError::PermissionDenied, NodeKind::UsbPrinter, "ask an administrator"},
      {DeviceError::Busy, NodeKind::UsbPrinter, "close the program that uses the cutter"},
      {DeviceError::Busy, NodeKind::SerialPort, "close the program that uses the serial port"},
      {DeviceError::NotSerialPort, NodeKind::SerialPort, "not a serial port"},
      {DeviceError::Other, NodeKind::UsbPrinter, "could not be opened"},
  };
  for (const Case& c : cases) {
    const std::string line = devices.DescribeOpenError(c.error, path, c.kind).English();
    EXPECT_NE(line.find(path), std::string::npos) << line;
    EXPECT_NE(line.find(c.remedy), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
  EXPECT_EQ(devices.DescribeOpenError(DeviceError::None, path, NodeKind::UsbPrinter), "");
}

TEST(SetupDiDevices, SerialNamesOpenInTheDeviceNamespace) {
  const SetupDiDevices devices;
  struct Case {
    const char* text;
    const char* device;
    bool isPath;
  };
  const Case cases[] = {
      {"COM1", "\\\\.\\COM1", false},
      {"COM12", "\\\\.\\COM12", false},
      {"\\\\.\\COM12", "\\\\.\\COM12", true},
      {"\\\\.\\pipe\\sim", "\\\\.\\pipe\\sim", true},
      {"\\\\?\\usb#vid", "\\\\.\\\\\\?\\usb#vid", false},
      {"", "\\\\.\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devices.SerialDeviceName(c.text), c.device) << c.text;
    EXPECT_EQ(devices.IsSerialDevicePath(c.text), c.isPath) << c.text;
  }
}

TEST(SetupDiDevices, TheSameDeviceIsTheSameInterfacePathWhateverItsCase) {
  const SetupDiDevices devices;
  const DeviceHandle held(
      reinterpret_cast<NativeHandle>(::CreateEventA(nullptr, TRUE, FALSE, nullptr)));
  ASSERT_TRUE(held);
  const std::string path = "\\\\?\\usb#vid_7c2a&pid_0001#5&1a2b&0&2#{28d78fad}";
  EXPECT_TRUE(devices.IsSameDevice(held, path, path));
  EXPECT_TRUE(
      devices.IsSameDevice(held, path, "\\\\?\\USB#VID_7C2A&PID_0001#5&1A2B&0&2#{28D78FAD}"));
  // Plugged in again, the device has another instance, and so another path.
  EXPECT_FALSE(
      devices.IsSameDevice(held, path, "\\\\?\\usb#vid_7c2a&pid_0001#5&1a2b&0&3#{28d78fad}"));
  EXPECT_FALSE(devices.IsSameDevice(held, path, path + "x"));
  EXPECT_FALSE(devices.IsSameDevice(DeviceHandle(), path, path));
}

TEST(SetupDiDevices, PrinterClassEnumerates) {
  const SetupDiDevices devices;
  const auto printers = devices.PrinterInterfaces();
  ASSERT_TRUE(printers.has_value());
  // Wine presents no USB printing interfaces: the set is there, and empty.
  if (UnderWine()) {
    EXPECT_EQ(printers->size(), 0u);
  }
  for (const PrinterInterface& printer : *printers) EXPECT_FALSE(printer.path.empty());
}

TEST(SetupDiDevices, OpenOfAMissingDeviceIsNotFound) {
  const SetupDiDevices devices;
  const auto opened = devices.Open("\\\\.\\pipe\\kolt2-no-such-device");
  EXPECT_FALSE(opened.handle);
  EXPECT_EQ(opened.error, DeviceError::NotFound);
  EXPECT_EQ(devices.SecondHandle(DeviceHandle(), "x").error, DeviceError::NotFound);
}

// A key of the test's own under HKEY_LOCAL_MACHINE, removed again when the test ends.
class RegistryKey {
 public:
  explicit RegistryKey(std::string path) : path_(std::move(path)) {
    ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~RegistryKey() {
    if (key_ == nullptr) return;
    for (const std::string& name : names_) ::RegDeleteValueA(key_, name.c_str());
    ::RegCloseKey(key_);
    if (owned_) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool Created() const { return key_ != nullptr; }
  void KeepKey() { owned_ = false; }  // the key was there before: remove only our values
  const std::string& Path() const { return path_; }

  bool Set(const std::string& name, DWORD type, const std::string& data) {
    names_.push_back(name);
    return ::RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }
  // A text value with its terminating zero, as the system writes port names.
  bool SetText(const std::string& name, const std::string& text) {
    return Set(name, REG_SZ, text + '\0');
  }

 private:
  std::string path_;
  HKEY key_ = nullptr;
  std::vector<std::string> names_;
  bool owned_ = true;
};

TEST(SetupDiDevices, SerialPortsAreTheKeysValuesInTheRegistrysOrderAndBounded) {
  RegistryKey key("SOFTWARE\\KOLT2 tests\\SERIALCOMM " + std::to_string(::GetCurrentProcessId()));
  ASSERT_TRUE(key.Created());
  const SetupDiDevices devices(key.Path());
  EXPECT_EQ(devices.SerialPorts(), Texts{});  // a key with no values

  ASSERT_TRUE(key.SetText("\\Device\\Serial2", "COM3"));
  ASSERT_TRUE(key.SetText("\\Device\\Serial0", "COM1"));
  // Longer than any port name: left out, and nothing past the bound is read.
  ASSERT_TRUE(key.SetText("\\Device\\Strange", std::string(kMaxSerialNameData + 40, 'C')));
  ASSERT_TRUE(key.Set("\\Device\\NoZero", REG_BINARY, "COM7"));  // data without its zero
  ASSERT_TRUE(key.SetText("\\Device\\VCP0", "COM12"));
  // Windows enumerates values in the order they were made, wine by their names.
  const Texts expected =
      UnderWine() ? Texts{"COM7", "COM1", "COM3", "COM12"} : Texts{"COM3", "COM1", "COM7", "COM12"};
  EXPECT_EQ(devices.SerialPorts(), expected);

  EXPECT_EQ(SetupDiDevices("SOFTWARE\\KOLT2 tests\\no such key").SerialPorts(), Texts{});
}

// The system's own key, where wine lists its mapped ports (scripts/wine.sh map adds one): a port
// registered there is listed by the device system the tool makes.
TEST(SetupDiDevices, SerialPortsOfTheSystemKey) {
  RegistryKey key{std::string(kSerialCommKey)};
  ASSERT_TRUE(key.Created());
  key.KeepKey();
  const std::string port = "COM" + std::to_string(200 + ::GetCurrentProcessId() % 50);
  ASSERT_TRUE(key.SetText("\\Device\\KOLT2Test" + std::to_string(::GetCurrentProcessId()), port));
  const Texts ports = SetupDiDevices().SerialPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), port), ports.end());
}

}  // namespace
}  // namespace kolt2::os
