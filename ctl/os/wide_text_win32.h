// UTF-8, the text of kolt2ctl everywhere, and UTF-16, the text of the system's W functions, for
// the Windows back-ends of kolt2ctl. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolt2::ctl_os {

// Nothing when text is not valid UTF-8 (ERROR_NO_UNICODE_TRANSLATION is then the reason).
bool ToWide(std::string_view text, std::wstring& wide);
// An unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view wide);

// The system's text for a GetLastError code, in UTF-8, without the ".\r\n" it ends with
// ("The system cannot find the path specified"); "error N" when the system has none.
std::string SystemReason(std::uint32_t code);

}  // namespace kolt2::ctl_os
