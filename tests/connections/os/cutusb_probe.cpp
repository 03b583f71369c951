// cutusb_probe: what the connection list and a Connect make of the maker's USB library that this
// program finds, as a user of the window would meet it. The folder tests copy it into folders of
// their own, beside the CUTUSB.DLL they choose, and start it from another folder.
//
// Lists the vendor USB entries through the system's own library (MakeSystemVendorUsb), then
// connects to "ORV USB0" and, when that opens, asks the cutter for its identity. With the argument
// --without-search-flags the library is loaded as on a Windows 7 without the loader update, which
// refuses LoadLibraryExA's search flags. Prints, one line each:
//   entries: <entry>, <entry>...   (nothing after the colon when there are none)
//   outcome: opened | not opened
//   detail: <the line shown under "No Machine Connected">
//   model: <the model the cutter reported>     (only when opened)
// Exits with 0 when it got this far, 1 on an error it did not expect.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "connections/connection_list.h"
#include "connections/open_connection.h"
#include "connections/os/cutusb_library.h"
#include "connections/system_devices.h"
#include "exchange/commands.h"
#include "serial/comm.h"

namespace {

// LoadLibraryExA as a Windows 7 without the loader update answers the search flags.
void* RefuseSearchFlags(const char* /*fileName*/, std::uint32_t /*searchFlags*/) {
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolt2;
  try {
    const bool withoutSearchFlags =
        argc == 2 && std::string_view(argv[1]) == "--without-search-flags";
    const std::unique_ptr<os::DeviceSystem> devices = MakeSystemDevices();
    const std::unique_ptr<VendorUsb> vendor =
        withoutSearchFlags ? std::make_unique<CutusbLibrary>(RefuseSearchFlags)
                           : MakeSystemVendorUsb();
    CUsbIF usbIf(*devices);
    TComm comm;
    CommandExchange exchange;

    std::string listed;
    for (const ConnectionEntry& entry : VendorUsbEntries(*vendor))
      listed += (listed.empty() ? "" : ", ") + entry.text;
    std::printf("entries: %s\n", listed.c_str());

    const ConnectionChoice choice{std::string(kVendorEntryPrefix) + "0", -1};
    OpenedConnection opened =
        OpenConnection({comm, exchange, usbIf, *vendor}, ConnectionKind::VendorUsb, choice, {});
    std::printf("outcome: %s\n", opened.outcome == OpenOutcome::Opened ? "opened" : "not opened");
    std::printf("detail: %s\n", opened.detail.English().c_str());
    exchange.Attach(std::move(opened.transport));
    if (opened.outcome == OpenOutcome::Opened) {
      exchange.SendCommand(IdentityQuery);
      exchange.AwaitReply();
      std::printf("model: %s\n", exchange.Status().ModelName.c_str());
    }
    // The transport goes before the library it calls.
    exchange.Attach(nullptr);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& error) {
    std::printf("error: %s\n", error.what());
    return 1;
  }
}
