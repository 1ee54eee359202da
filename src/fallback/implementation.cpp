// Baseline half of the fallback kernel: descriptor, factory and setters.
#include "fallback/implementation.h"

namespace tarnwick {
namespace fallback {

#include "generic/kernel_common-inl.h"

}  // namespace fallback
}  // namespace tarnwick
