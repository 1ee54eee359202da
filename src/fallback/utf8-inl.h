// Scalar UTF-8 validation (placeholder).
bool validate_utf8_kernel(const char*, size_t) noexcept { return false; }
