// String unescaping (placeholder).
uint8_t* dom_parser_implementation::parse_string(const uint8_t*, uint8_t*, bool) const noexcept {
  return nullptr;
}
uint8_t* dom_parser_implementation::parse_wobbly_string(const uint8_t*, uint8_t*) const noexcept {
  return nullptr;
}
