// Baseline half of the icelake kernel: descriptor, factory and setters.
#include "icelake/implementation.h"

namespace tarnwick {
namespace icelake {

#include "generic/kernel_common-inl.h"

}  // namespace icelake
}  // namespace tarnwick
