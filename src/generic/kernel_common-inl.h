// The parts of a kernel that need no vector instructions: the descriptor, the
// factory and the parser object's setters. Included inside the kernel's
// namespace by <kernel>/implementation.cpp, outside any target bracket, so
// that all of it is baseline code. No includes and no namespace here.

const tarnwick::implementation& get_implementation() noexcept {
  static const implementation instance;
  return instance;
}

error_code implementation::create_dom_parser_implementation(
    size_t capacity, size_t max_depth,
    std::unique_ptr<internal::dom_parser_implementation>& dst) const noexcept {
  // dst gives up its old object even when the new one cannot be made.
  dst.reset(internal::new_object<dom_parser_implementation>());
  if (!dst) return MEMALLOC;
  error_code error = dst->set_capacity(capacity);
  if (error != SUCCESS) return error;
  return dst->set_max_depth(max_depth);
}

error_code implementation::minify(const uint8_t* buf, size_t len, uint8_t* dst,
                                  size_t& dst_len) const noexcept {
  return minify_kernel(buf, len, dst, dst_len);
}

bool implementation::validate_utf8(const char* buf, size_t len) const noexcept {
  return validate_utf8_kernel(buf, len);
}

error_code dom_parser_implementation::parse(const uint8_t* buf, size_t len,
                                            dom::document& doc) noexcept {
  error_code error = stage1(buf, len, whole_input);
  if (error != SUCCESS) return error;
  return stage2(doc);
}

error_code dom_parser_implementation::set_capacity(size_t capacity) noexcept {
  if (capacity > 0xFFFFFFFFull) return CAPACITY;
  // Room for every index of an input of `capacity` bytes, with the slack the
  // vector kernels overwrite per block, plus the three trailing entries.
  const size_t entries = ((capacity + 63) / 64) * 64 + 9;
  uint32_t* positions = internal::new_array<uint32_t>(entries);
  delete[] structural_positions;
  structural_positions = positions;
  if (positions == nullptr) {
    byte_capacity = 0;
    return MEMALLOC;
  }
  positions[0] = 0;
  structural_count = 0;
  byte_capacity = capacity;
  return SUCCESS;
}

error_code dom_parser_implementation::set_max_depth(size_t max_depth) noexcept {
  internal::scope_record* stack = internal::new_array<internal::scope_record>(max_depth);
  delete[] scope_stack;
  scope_stack = stack;
  uint8_t* is_array = internal::new_array<uint8_t>(max_depth);
  delete[] scope_is_array;
  scope_is_array = is_array;
  if (stack == nullptr || is_array == nullptr) {
    depth_limit = 0;
    return MEMALLOC;
  }
  depth_limit = max_depth;
  return SUCCESS;
}

dom_parser_implementation::~dom_parser_implementation() {
  delete[] scope_is_array;
  scope_is_array = nullptr;
  delete[] scope_stack;
  scope_stack = nullptr;
  // The base destructor releases structural_positions.
}
