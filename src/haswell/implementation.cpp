// Baseline half of the haswell kernel: descriptor, factory and setters.
#include "haswell/implementation.h"

namespace tarnwick {
namespace haswell {

#include "generic/kernel_common-inl.h"

}  // namespace haswell
}  // namespace tarnwick
