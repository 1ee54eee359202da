// `kernels`: what the library carries and what it chose.
#include "commands.h"
#include "tarnwick/implementation.h"

namespace tarnwick_cli {

int run_kernels(const cli_options&, output_sink& out) {
  const tarnwick::implementation* active = tarnwick::get_active_implementation().load();
  // The first call through the slot makes the library's choice; its name is
  // the chosen kernel's.
  const std::string active_name = active->name();
  const auto& list = tarnwick::get_available_implementations();
  size_t width = 4;
  for (const tarnwick::implementation* impl : list)
    if (impl->name().size() > width) width = impl->name().size();
  auto pad = [&out](const std::string& text, size_t to) {
    out.write(text);
    for (size_t n = text.size(); n < to + 2; ++n) out.put(' ');
  };
  out.write("  ");
  pad("NAME", width);
  pad("SUPPORTED", 9);
  out.write("DESCRIPTION\n");
  for (const tarnwick::implementation* impl : list) {
    const std::string name = impl->name();
    out.write(name == active_name ? "* " : "  ");
    pad(name, width);
    pad(impl->supported_by_runtime_system() ? "yes" : "no", 9);
    out.write(impl->description());
    out.put('\n');
  }
  return exit_ok;
}

}  // namespace tarnwick_cli
