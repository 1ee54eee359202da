// The haswell string block: copy and backslash/quote masks for the unescaper (placeholder).
