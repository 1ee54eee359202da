// The number parser behind the parser object, for front ends that convert
// numbers one at a time instead of through stage 2 (the lazy reader). Generic
// body: no includes, no namespace; it needs number_parsing-inl.h before it,
// so every kernel's entry runs that kernel's own copy of the routine stage 2
// inlines, and the two can never give different values.

error_code dom_parser_implementation::parse_number(const uint8_t* src,
                                                   uint64_t* words) const noexcept {
  // Big integers are not kept here: with keep_big_integers off the routine
  // stops with BIGINT_ERROR before it would touch the string buffer.
  // The entry is out of line and holds nothing else live, so the larger
  // body with the short coordinate's own conversion (integer part of at
  // most three digits, at most fifteen fraction digits, no exponent) costs
  // no caller's registers; it gives the same words as the compact form.
  uint64_t* tape = words;
  uint8_t* no_strings = nullptr;
  return parse_number_value<true>(src, false, tape, no_strings, no_strings);
}
