// Real refusals of access for tests that run as root, as the suite does in CI.
//
// Root opens any node: the kernel skips the permission check for a thread holding
// CAP_DAC_OVERRIDE. Capabilities belong to a thread, so the test thread can give up the
// override for a while and then meets the same EACCES an ordinary user does, from the same
// open() call the tool makes, while every other thread keeps its capabilities. Run as an
// ordinary user, nothing needs giving up: the node is simply made unreadable to its owner.
#pragma once

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kolt2::testing {

// For as long as it lives, the constructing thread is subject to file permissions. Must be
// destroyed on the thread that made it.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (!Get(saved_)) throw std::runtime_error("capget failed");
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (!Set(reduced)) throw std::runtime_error("capset failed");
  }
  ~WithoutPermissionOverride() { Set(saved_); }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  static bool Get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool Set(const __user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }
  __user_cap_data_struct saved_[2]{};
};

// Makes the node at path (links followed) one that a thread without the permission override
// cannot open: as root, owner nobody, the given group and mode 0660 (root is in no such group);
// as an ordinary user, mode 0 on a node the user owns. Returns the name of the group that owns
// the node afterwards, which is what a refusal's remedy should name.
inline std::string RestrictNode(const std::string& path, const std::string& group) {
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const struct group* owner = ::getgrnam(group.c_str());
    if (nobody == nullptr || owner == nullptr) throw std::runtime_error("no nobody or " + group);
    if (::chown(path.c_str(), nobody->pw_uid, owner->gr_gid) != 0 ||
        ::chmod(path.c_str(), 0660) != 0)
      throw std::runtime_error("cannot restrict " + path);
    return group;
  }
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0 || ::chmod(path.c_str(), 0) != 0)
    throw std::runtime_error("cannot restrict " + path);
  const struct group* owner = ::getgrgid(node.st_gid);
  return owner != nullptr && node.st_gid != 0 ? owner->gr_name : std::string();
}

}  // namespace kolt2::testing
