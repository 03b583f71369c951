// The languages the user prefers, as the system states them, most preferred first. One back-end
// per system, chosen by the build:
//  * Linux: the session's environment: LANGUAGE's list, otherwise LC_ALL, LC_MESSAGES or LANG
//    (window::PreferencesFromEnvironment).
//  * Windows: LANGUAGE's list when the variable is set, as on Linux; otherwise the user's
//    preferred display languages (GetUserPreferredUILanguages: "de-DE", ...).
// Empty when the system states none. Reads only; callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace kolt2::window_os {

std::vector<std::string> UserLanguages();

}  // namespace kolt2::window_os
