// Declarations of one kernel's descriptor and parser object. Included inside
// the kernel's namespace (tarnwick::<kernel>) by <kernel>/implementation.h,
// after that header has defined kernel_name_text, kernel_description_text
// and kernel_mask_bits. No includes and no namespace here.

class implementation final : public tarnwick::implementation {
 public:
  constexpr implementation() noexcept
      : tarnwick::implementation(kernel_name_text, kernel_description_text, kernel_mask_bits) {}
  error_code create_dom_parser_implementation(
      size_t capacity, size_t max_depth,
      std::unique_ptr<internal::dom_parser_implementation>& dst) const noexcept final;
  error_code minify(const uint8_t* buf, size_t len, uint8_t* dst,
                    size_t& dst_len) const noexcept final;
  bool validate_utf8(const char* buf, size_t len) const noexcept final;
};

class dom_parser_implementation final : public internal::dom_parser_implementation {
 public:
  dom_parser_implementation() noexcept = default;
  error_code parse(const uint8_t* buf, size_t len, dom::document& doc) noexcept final;
  error_code stage1(const uint8_t* buf, size_t len, stage1_mode mode) noexcept final;
  error_code stage2(dom::document& doc) noexcept final;
  error_code stage2_next(dom::document& doc) noexcept final;
  uint8_t* parse_string(const uint8_t* src, uint8_t* dst,
                        bool replace_invalid_surrogates) const noexcept final;
  uint8_t* parse_wobbly_string(const uint8_t* src, uint8_t* dst) const noexcept final;
  error_code set_capacity(size_t capacity) noexcept final;
  error_code set_max_depth(size_t max_depth) noexcept final;
  ~dom_parser_implementation() final;
  error_code parse_number(const uint8_t* src, uint64_t* words) const noexcept final;

  internal::scope_record* scope_stack{nullptr};
  uint8_t* scope_is_array{nullptr};
  const uint8_t* input_bytes{nullptr};
  size_t input_length{0};
  dom::document* target_document{nullptr};
};

// The kernel's own routines behind the descriptor, compiled with the
// kernel's instruction sets (defined in <kernel>/kernel.cpp).
error_code minify_kernel(const uint8_t* buf, size_t len, uint8_t* dst, size_t& dst_len) noexcept;
bool validate_utf8_kernel(const char* buf, size_t len) noexcept;
