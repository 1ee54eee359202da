// Number parsing (placeholder).
