// The Linux back-end of the user's languages: the session's environment.
#include <cstdlib>

#include "window/os/user_languages.h"
#include "window/translation.h"

namespace kolt2::window_os {

std::vector<std::string> UserLanguages() {
  return window::PreferencesFromEnvironment([](const char* name) -> const char* {
    // Read only, and the program sets no variable: nothing changes the environment under it.
    return std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  });
}

}  // namespace kolt2::window_os
