// Scalar minifier (placeholder).
error_code minify_kernel(const uint8_t*, size_t, uint8_t*, size_t&) noexcept { return UNINITIALIZED; }
