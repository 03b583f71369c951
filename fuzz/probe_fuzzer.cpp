// The connection list's model-name probe on arbitrary reply bytes, and the status display plan
// built from the identity such a reply stores: bounded, and no text is ever taken for markup by
// this code (the window shows it as plain text).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/commands.h"
#include "exchange/machine_status.h"
#include "exchange/number_text.h"
#include "exchange/reply.h"
#include "exchange/status_display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string_view model = kolt2::ProbeModelName(reply);
  if (model.size() > reply.size()) __builtin_trap();
  if (!model.empty() && (static_cast<unsigned char>(model.front()) < 33 ||
                         static_cast<unsigned char>(model.back()) < 33))
    __builtin_trap();

  kolt2::MachineStatus status;
  kolt2::ParseReply(reply, kolt2::IdentityQuery, status);
  const auto plan = kolt2::PlanStatusDisplay(status);
  (void)plan;
  (void)kolt2::IsLowForceModel(status.ModelName);
  return 0;
}
