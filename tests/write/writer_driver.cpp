// Runs call sequences through tarnwick::writer for writer_model.py. Input:
// one call per line, a blank line after each sequence; operands in hex
// (strings and keys as their UTF-8 bytes, doubles as their bits). Output:
// one line per sequence, "ok <hex of the text>" or "error <code>".
// Sequences alternate between the writer's own buffer and a caller's
// string that is reused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tarnwick/writer.h"

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void run_call(tarnwick::writer& w, const std::string& line) {
  const size_t space = line.find(' ');
  const std::string op = line.substr(0, space);
  const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
  if (op == "so") {
    w.start_object();
  } else if (op == "eo") {
    w.end_object();
  } else if (op == "sa") {
    w.start_array();
  } else if (op == "ea") {
    w.end_array();
  } else if (op == "k") {
    w.key(unhex(arg));
  } else if (op == "s") {
    w.value(unhex(arg));
  } else if (op == "i") {
    w.value(static_cast<int64_t>(std::stoll(arg)));
  } else if (op == "u") {
    w.value(static_cast<uint64_t>(std::stoull(arg)));
  } else if (op == "d") {
    const uint64_t bits = std::stoull(arg, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    w.value(d);
  } else if (op == "b") {
    w.value(arg == "1");
  } else if (op == "n") {
    w.value(nullptr);
  } else if (op == "r") {
    w.raw_json(unhex(arg));
  } else {
    std::fprintf(stderr, "unknown call %s\n", op.c_str());
    std::exit(2);
  }
}

}  // namespace

int main() {
  std::string reused;
  tarnwick::writer own;
  size_t sequence = 0;
  std::string line;
  bool pending = false;
  auto finish = [&](tarnwick::writer& w) {
    const tarnwick::error_code e = w.complete();
    if (e != tarnwick::SUCCESS) {
      std::cout << "error " << static_cast<int>(e) << "\n";
    } else {
      std::cout << "ok " << hex(std::string(w.view())) << "\n";
    }
  };
  tarnwick::writer borrowed(reused);
  while (std::getline(std::cin, line)) {
    tarnwick::writer& w = sequence % 2 == 0 ? own : borrowed;
    if (line.empty()) {
      finish(w);
      if (sequence % 2 == 1) reused.clear();
      ++sequence;
      pending = false;
      continue;
    }
    run_call(w, line);
    pending = true;
  }
  if (pending) finish(sequence % 2 == 0 ? own : borrowed);
  return 0;
}
