// Stage 2 (placeholder).
error_code dom_parser_implementation::stage2(dom::document&) noexcept { return UNINITIALIZED; }
error_code dom_parser_implementation::stage2_next(dom::document&) noexcept { return UNINITIALIZED; }
