#include "busprobe.h"

namespace busprobe {

void exercise(std::uint8_t family, std::FILE* out) {
  (void)family;
  (void)out;
}

}  // namespace busprobe
