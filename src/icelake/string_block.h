// The icelake string block: copy and backslash/quote masks for the unescaper (placeholder).
