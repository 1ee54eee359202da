// Vector UTF-8 validation (placeholder until the vector layer lands).
bool validate_utf8_kernel(const char*, size_t) noexcept { return false; }
