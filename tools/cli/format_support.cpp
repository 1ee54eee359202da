#include "format_support.h"

namespace tarnwick_cli {

struct formatter::state {};

formatter::formatter(const format_settings&) : state_(new state) {}
formatter::~formatter() = default;

void formatter::write(const tarnwick::dom::element&, output_sink&) const {}

}  // namespace tarnwick_cli
