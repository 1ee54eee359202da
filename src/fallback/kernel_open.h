// Opens the fallback kernel. It is baseline code: there is no instruction-set bracket.
namespace tarnwick {
namespace fallback {
