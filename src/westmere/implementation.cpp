// Baseline half of the westmere kernel: descriptor, factory and setters.
#include "westmere/implementation.h"

namespace tarnwick {
namespace westmere {

#include "generic/kernel_common-inl.h"

}  // namespace westmere
}  // namespace tarnwick
