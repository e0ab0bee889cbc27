// SPDX-License-Identifier: MIT
#include "advice.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace parport {

namespace {
// Debian gives the parport devices to group lp; name whatever group owns this one.
std::string owninggroup(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) == 0) {
    if (const group* g = getgrgid(info.st_gid)) return g->gr_name;
  }
  return "lp";
}
}  // namespace

std::string advice(int error, const std::string& subject) {
  switch (error) {
    case EACCES:
      // The usual case on a desktop: the device exists and the user is not in its group.
      return "no permission on " + subject + ", add the user to group " + owninggroup(subject);
    case EPERM:
      // ioperm wants a capability; a locked-down kernel refuses it even to root.
      return "no permission for " + subject + ", run as root (CAP_SYS_RAWIO) on a kernel that is not locked down";
    case ENOENT:
      // No device node: ppdev is not loaded (or udev has not made the node).
      return subject + " does not exist, load the ppdev module (modprobe ppdev)";
    case ENODEV:
    case ENXIO:
      // A node without a port behind it, or a port that refuses the claim.
      return subject + " has no usable port behind it (is parport_pc loaded and the port enabled?)";
    case ENOSYS:
      // Kernels built without CONFIG_X86_IOPL_IOPERM have no ioperm at all.
      return subject + " cannot be reached, this kernel has no ioperm (use ZEB_BUS=parport)";
    case EBUSY:
      return subject + " is held by another driver (lp?), free it and try again";
    default:
      return subject + ": " + std::strerror(error);
  }
}

}  // namespace parport
